// The same front layout checked on the real component classes rather than on a model of them: the
// table pointer, the 32-bit reference count and the parameter block, in that order, each class as
// its own compiler lays it out. (Each class's constructor checks this too; this file states it
// where the layout checks live.)
#include <cstddef>

#include "components/hinge/joint_link.h"
#include "components/kettle/teapot_model.h"
#include "components/skyfill/gradient_background.h"

namespace norv {
namespace {

static_assert(GradientBackground::HasHostLayout());
static_assert(JointLink::HasHostLayout());
static_assert(TeapotModel::HasHostLayout());

}  // namespace
}  // namespace norv

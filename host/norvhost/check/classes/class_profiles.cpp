// The one table of the classes `norvhost check` recognises. A class is added by giving it a file
// of its own beside this one, defining its profile (class_profile.h), and naming it here.
#include "host/norvhost/check/class_profile.h"

namespace norv::tool {

extern const ClassProfile kGradientBackgroundProfile;
extern const ClassProfile kJointLinkProfile;
extern const ClassProfile kTeapotModelProfile;

namespace {

constexpr const ClassProfile* kProfiles[] = {&kGradientBackgroundProfile, &kJointLinkProfile,
                                             &kTeapotModelProfile};

}  // namespace

std::span<const ClassProfile* const> ClassProfiles() { return kProfiles; }

}  // namespace norv::tool

// One component class, written right (case 0) or with one thing wrong (cases 1 and up). Every wrong
// case must stop the build with the frame's own message; case 0 must build, so that it is the one
// mistake that does it. The tests compile this file once per case.
#include <cstdint>

#include <norv/component.h>

#include <norv/frame/component_model.h>

#ifndef COMPONENT_CASE
#define COMPONENT_CASE 0
#endif

namespace strictness {

using norv::Guid;

inline constexpr Guid kSampleId = {0x6E6F7276, 0x00AA, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 1}};
inline constexpr Guid kSampleIid = {0x6E6F7276, 0x00AB, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 2}};

struct ISample : norv::IComponent {
 protected:
  ~ISample() = default;
};

#if COMPONENT_CASE == 6
// A block that cannot start right after the 32-bit count.
struct alignas(8) SampleBlock {
  std::int32_t value;
};
#else
struct SampleBlock {
  std::int32_t value;
};
#endif

class Sample final : public norv::Component<Sample, ISample, SampleBlock> {
 public:
  static constexpr Guid kClassId = kSampleId;
  static constexpr Guid kPrimaryIid = kSampleIid;
#if COMPONENT_CASE == 4
  static constexpr std::int16_t kClasCode = 5;
#elif COMPONENT_CASE == 5
  static constexpr int kClassCode = 5;
#else
  static constexpr std::int16_t kClassCode = 5;
#endif

  Sample() : Component(SampleBlock{1}) {}

#if COMPONENT_CASE == 1
  void Recompte() { twice_ = 2 * Parameters().value; }
#else
  void Recompute() { twice_ = 2 * Parameters().value; }
#endif
#if COMPONENT_CASE == 2
  void CopyStateForm(const Sample& source) { twice_ = source.twice_; }
#elif COMPONENT_CASE == 3
  void CopyStateFrom(Sample& source) { twice_ = source.twice_; }
#else
  void CopyStateFrom(const Sample& source) { twice_ = source.twice_; }
#endif

 private:
  std::int32_t twice_ = 2;
};

}  // namespace strictness

NORV_SERVER_CLASS(strictness::Sample);

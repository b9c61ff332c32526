// Mistakes with the SDK's helpers that must not compile, one per case (MISUSE_CASE), and the same
// uses written right (case 0), which compile without a warning. Each refused line carries the
// marker the test looks for in the compiler's message.
#if MISUSE_CASE == 0
#define NORV_REQUIRED_SDK_VERSION NORV_MAKE_VERSION(0, 1, 0)
#elif MISUSE_CASE == 9
#define NORV_REQUIRED_SDK_VERSION NORV_MAKE_VERSION(0, 2, 0)  // newer than these headers
#endif
#include <norv/helpers.h>

#include <utility>

namespace misuse {

norv::IJointLink* Raw();
void Keep(norv::IJointLink* link);
void Take(norv::Ref<norv::IJointLink> link);

void Use() {
#if MISUSE_CASE == 0
  auto link = norv::Ref<norv::IJointLink>::Adopt(Raw());
  norv::Ref<norv::IUnknown> unknown = link;
  norv::Ref<norv::IJointLink> other = norv::Ref<norv::IJointLink>::Share(Raw());
  other = std::move(link);
  other = nullptr;
  Keep(unknown ? link.Get() : nullptr);
  Take(std::move(other));
  norv::Ref<norv::IClassFactory> factory;
  norv::GetClassObject(norv::DllGetClassObjectFunction{}, norv::CLSID_JointLink, factory.Put());
  norv::Ref<norv::IJointLink> created;
  norv::CreateInstance(factory.Get(), &created);
  norv::CreateInstance(factory, &created);
  norv::Ref<norv::IComponent> component;
  norv::QueryInterface(created, &component);
  if (created->GetDegreeCount() == 1) created.Reset();
#elif MISUSE_CASE == 1
  norv::Ref<norv::IJointLink> link = Raw();  // MISUSE: a raw pointer is adopted or shared
#elif MISUSE_CASE == 2
  norv::Ref<norv::IJointLink> link;
  link = Raw();  // MISUSE: a raw pointer is adopted or shared
#elif MISUSE_CASE == 3
  norv::Ref<norv::IUnknown> unknown;
  norv::Ref<norv::IJointLink> link = unknown;  // MISUSE: a base is no derived interface
#elif MISUSE_CASE == 4
  auto link = norv::Ref<norv::IJointLink>::Adopt(Raw());
  Keep(link);  // MISUSE: a Ref lends its pointer only through Get
#elif MISUSE_CASE == 5
  Take(Raw());  // MISUSE: a raw pointer is adopted or shared
#elif MISUSE_CASE == 6
  norv::Ref<norv::Colour> colour;
#elif MISUSE_CASE == 7
  norv::Ref<norv::IJointLink> link;
  norv::GetClassObject(norv::DllGetClassObjectFunction{}, norv::CLSID_JointLink, link.Put());
#elif MISUSE_CASE == 8
  auto link = norv::Ref<norv::IJointLink>::Adopt(Raw());
  link.Detach();  // MISUSE: the detached reference is dropped
#elif MISUSE_CASE == 10
  auto link = norv::Ref<norv::IJointLink>::Adopt(Raw());
  link->Release();  // MISUSE: the Ref's reference is released behind its back
#elif MISUSE_CASE == 11
  auto link = norv::Ref<norv::IJointLink>::Adopt(Raw());
  link->AddRef();  // MISUSE: a reference no Ref owns
#endif
}

}  // namespace misuse

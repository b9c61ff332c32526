// A Windows host's translation unit: the platform's headers and norv's side by side (the include
// order is chosen by NORV_PLATFORM_FIRST), with the names both define used together.
#if NORV_PLATFORM_FIRST
#include <objbase.h>
#include <windows.h>
#endif

#include <norv/component.h>
#include <norv/hinge.h>
#include <norv/kettle.h>
#include <norv/skyfill.h>

#if !NORV_PLATFORM_FIRST
#include <objbase.h>
#include <windows.h>
#endif

#include <cstring>

// The status values are the platform's, bit for bit, and convert both ways without a cast.
static_assert(NORV_S_OK == S_OK && NORV_S_FALSE == S_FALSE && NORV_E_NOTIMPL == E_NOTIMPL &&
              NORV_E_NOINTERFACE == E_NOINTERFACE && NORV_E_POINTER == E_POINTER &&
              NORV_E_FAIL == E_FAIL && NORV_E_OUTOFMEMORY == E_OUTOFMEMORY &&
              NORV_E_INVALIDARG == E_INVALIDARG);
static_assert(sizeof(HRESULT) == sizeof(norv::Status));
static_assert(sizeof(GUID) == sizeof(norv::Guid) &&
              offsetof(GUID, Data2) == offsetof(norv::Guid, data2) &&
              offsetof(GUID, Data3) == offsetof(norv::Guid, data3) &&
              offsetof(GUID, Data4) == offsetof(norv::Guid, data4));

HRESULT AsPlatformStatus(norv::Status status) { return status; }
norv::Status AsNorvStatus(HRESULT result) { return result; }

// Both IUnknowns, both identifiers of IUnknown and both comparisons are usable by their
// qualified names.
bool SameUnknownIdentifier() {
  static_assert(sizeof(::IUnknown*) == sizeof(norv::IUnknown*));
  return std::memcmp(&::IID_IUnknown, &norv::IID_IUnknown, sizeof(GUID)) == 0 &&
         norv::IsEqualGUID(norv::IID_IUnknown, norv_IID_IUnknown) &&
         ::IsEqualGUID(::IID_IUnknown, ::IID_IUnknown) &&
         norv_IsEqualGuid(&norv_IID_IClassFactory, &norv::IID_IClassFactory);
}

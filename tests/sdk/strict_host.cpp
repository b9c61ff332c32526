// A C++ host's translation unit compiled with the strictest warnings a host may use (the build
// adds them): every SDK header, and every name that expands to a constant, used once.
// The loader of norv/helpers.h needs <windows.h> first on Windows.
#ifdef _WIN32
#include <windows.h>
#endif
#include <norv/helpers.h>

namespace strict_host {

int UseEveryConstant(norv::Status status, std::int32_t report, std::int16_t classCode) {
  int seen = 0;
  switch (status) {
    case NORV_S_OK:
    case NORV_S_FALSE:
    case NORV_E_NOTIMPL:
    case NORV_E_NOINTERFACE:
    case NORV_E_POINTER:
    case NORV_E_FAIL:
    case NORV_E_OUTOFMEMORY:
    case NORV_E_INVALIDARG:
      ++seen;
      break;
    default:
      break;
  }
  switch (report) {
    case NORV_REPORT_REAL_OUT_OF_RANGE:
    case NORV_REPORT_VERIFY_FAILED:
    case NORV_REPORT_ARRAY_COUNT_INVALID:
    case NORV_REPORT_BLOCKS_OUTSTANDING:
      ++seen;
      break;
    default:
      break;
  }
  switch (classCode) {
    case NORV_CLASS_CODE_GRADIENT_BACKGROUND:
    case NORV_CLASS_CODE_JOINT_LINK:
    case NORV_CLASS_CODE_TEAPOT_MODEL:
      ++seen;
      break;
    default:
      break;
  }
  return seen + NORV_FIXED_ONE + NORV_SDK_VERSION + NORV_DLL_CAN_UNLOAD_NOW_ORDINAL +
         norv_FixedFromDouble(norv_FixedToDouble(report)) +
         (norv_StatusName(status) != nullptr ? 1 : 0);
}

// The C view and its macros, as a C++ host that mixes them would use them.
std::uint32_t ReleaseThroughTheCView(norv_IJointLink* link) {
  norv_IUnknown* unknown = NORV_AS_IUNKNOWN(link);
  return norv_IUnknown_AddRef(unknown) + norv_IJointLink_Release(link);
}

class Host final : public norv::HostServicesBase {
 public:
  void NORV_CALL ReportError(std::int32_t, std::uint32_t) noexcept override {}
  std::uint32_t NORV_CALL GetHostValue() noexcept override { return 0; }
  void* NORV_CALL Allocate(std::uint32_t) noexcept override { return nullptr; }
  void NORV_CALL Free(void*) noexcept override {}
};

norv::Status CreateThroughTheHelpers(void* symbol) {
  Host host;
  const auto initNorvCom = norv::EntryPointCast<norv::DllInitNorvComFunction>(symbol);
  initNorvCom(&host);
  const auto entry = norv::EntryPointCast<norv::DllGetClassObjectFunction>(symbol);
  norv::Ref<norv::IJointLink> link;
  const norv::Status status = norv::CreateObject(entry, norv::CLSID_JointLink, link.Put());
  const norv::Ref<norv::IUnknown> unknown = link;
  initNorvCom(nullptr);
  return unknown ? status : NORV_E_FAIL;
}

}  // namespace strict_host

namespace strict_host {

// The owning library, the counting host, Ref's out-pointer overloads and typed parameters.
long LoadThroughTheHelpers(const char* path) {
  norv::CountingHost host;
  norv::Status status = NORV_S_OK;
  norv::Library library = norv::Library::Load(path, &status);
  if (!library) return status;
  library.Bind(&host);
  norv::Ref<norv::IJointLink> link;
  library.CreateObject(norv::CLSID_JointLink, &link);
  if (link) {
    norv::Parameters(link)->value = norv_Point3FromDoubles(0.25, 0, 0).x;
    link->ParametersChanged();
  }
  norv::Ref<norv::IUnknown> unknown;
  norv::QueryInterface(link.Get(), &unknown);
  link.Reset();
  unknown.Reset();
  return library.Unload() + host.Counts().liveBlocks + host.Counts().badFrees;
}

}  // namespace strict_host

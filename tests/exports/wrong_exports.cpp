// A library that looks like a server but breaks the export rules (see CMakeLists.txt).
#include <norv/abi.h>

#if NORV_WINDOWS
#define WRONG_EXPORT
#else
#define WRONG_EXPORT __attribute__((visibility("default")))
#endif

#ifdef WRONG_IMPORT
int WrongDependency();
#endif

extern "C" {
WRONG_EXPORT norv::Status NORV_CALL DllCanUnloadNow() { return NORV_S_OK; }
WRONG_EXPORT norv::Status NORV_CALL DllGetClassObject(const norv::Guid*, const norv::Guid*,
                                                      void** object) {
  *object = nullptr;
  return NORV_E_FAIL;
}
WRONG_EXPORT norv::Status NORV_CALL DllInitNorvCom(void*) { return NORV_S_OK; }
WRONG_EXPORT norv::Status NORV_CALL DllRegisterServer() {
#ifdef WRONG_IMPORT
  return WrongDependency();
#else
  return NORV_S_OK;
#endif
}
}

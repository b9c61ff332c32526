// A library with exactly the entry points of a server that takes a block from the global operator
// new instead of its host: the export check must refuse it (see CMakeLists.txt).
#include <norv/abi.h>

#if NORV_WINDOWS
#define SERVER_EXPORT
#else
#define SERVER_EXPORT __attribute__((visibility("default")))
#endif

namespace {
struct Block {
  int value;
};
// Kept in a global, so that the allocation is really made.
Block* kept = nullptr;
}  // namespace

extern "C" {
SERVER_EXPORT norv::Status NORV_CALL DllCanUnloadNow() {
  delete kept;
  kept = nullptr;
  return NORV_S_OK;
}
SERVER_EXPORT norv::Status NORV_CALL DllGetClassObject(const norv::Guid&, const norv::Guid&,
                                                       void** object) {
  *object = kept;
  return NORV_E_FAIL;
}
SERVER_EXPORT norv::Status NORV_CALL DllInitNorvCom(void*) {
  kept = new Block{1};
  return NORV_S_OK;
}
}

// The Windows loader resolves the exports by ordinal and checks each name: a library with the
// right names at the wrong ordinals is refused, although every name is there.
#include <gtest/gtest.h>

#include <string>

#include "host/loaded_library.h"

namespace norv {
namespace {

TEST(WindowsLoader, RefusesNamesAtTheWrongOrdinals) {
  std::string error;
  EXPECT_EQ(devhost::LoadedLibrary::Open(WRONG_EXPORTS_PATH, &error), nullptr);
  EXPECT_EQ(error, std::string(WRONG_EXPORTS_PATH) +
                       ": not a norv server (no export DllCanUnloadNow at ordinal 1)");
}

}  // namespace
}  // namespace norv

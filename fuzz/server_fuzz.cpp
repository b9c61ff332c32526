// Fuzz target for one server library, loaded from its file as a host loads it: every input is a
// whole conversation (see server_conversation.h). The build makes one program per server, naming
// its traits in NORV_FUZZ_TRAITS; the library is the build's file of the server the traits name.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz/server_conversation.h"
#include "host/loaded_library.h"
#include "server_files.h"

namespace {

std::unique_ptr<norv::devhost::LoadedLibrary>& Library() {
  static std::unique_ptr<norv::devhost::LoadedLibrary> library;
  return library;
}

}  // namespace

// Loads the library once, before the first input, so that the fuzzer sees its coverage from the
// start and no input pays for loading it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string error;
  const char* const path = norv::build::ServerPath(norv::fuzz::NORV_FUZZ_TRAITS.name);
  if (path == nullptr) {
    std::fprintf(stderr, "no library for server %s\n", norv::fuzz::NORV_FUZZ_TRAITS.name);
    std::exit(1);
  }
  Library() = norv::devhost::LoadedLibrary::Open(path, &error);
  if (Library() == nullptr) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::exit(1);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  norv::fuzz::ByteReader in(data, size);
  norv::fuzz::FuzzedConversation conversation(*Library(), norv::fuzz::NORV_FUZZ_TRAITS);
  while (!in.empty()) conversation.Step(in);
  conversation.Finish();
  return 0;
}

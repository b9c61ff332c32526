// A host's conversation with one server library, driven by fuzzer bytes and checked at every step
// against what the interface documents: the answer of each call, the out pointers on failure, the
// reference counts, the blocks the recording host has handed out, and DllCanUnloadNow. At the end
// every object is released and the library must hold no block, answer NORV_S_OK to DllCanUnloadNow
// and have made no bad free, no report and no call of an unused host slot.
//
// The conversation never calls an object it no longer holds a reference on, never releases more
// references than it holds, and releases nothing while the library is unbound (that would leak by
// design): everything else a host can do is fair game.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <norv/component.h>

#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_report.h"
#include "host/loaded_library.h"
#include "host/recording_host.h"
#include "host/shipped_classes.h"

namespace norv::fuzz {

class FuzzedConversation;

// What the conversation needs to know of one server: its class from the shared table, and how to
// call one of the class's own slots (10 and up) on `object`, with arguments from `in`, checking the
// answer; `block` is the object's parameter block (or null).
struct ServerTraits : devhost::ServerClass {
  void (*ownSlot)(FuzzedConversation& conversation, void* object, void* block, ByteReader& in);
};

extern const ServerTraits kSkyfillTraits;
extern const ServerTraits kHingeTraits;
extern const ServerTraits kKettleTraits;

class FuzzedConversation {
 public:
  FuzzedConversation(const devhost::LoadedLibrary& library, const ServerTraits& traits);
  FuzzedConversation(const FuzzedConversation&) = delete;
  FuzzedConversation& operator=(const FuzzedConversation&) = delete;

  // Decodes and performs one host action.
  void Step(ByteReader& in);
  // Releases everything, balances the locks and checks that the library is back where it began.
  void Finish();

  devhost::RecordingHost& host() { return host_; }
  // Aborts with the server's name and the action under way.
  [[noreturn]] void Fail(const std::string& what, const std::string& got,
                         const std::string& want) const;
  template <class T>
  void Expect(const char* what, const T& got, const T& want) const;

 private:
  struct Handle {
    void* pointer;
    bool factory;
    std::uint32_t references;
  };

  // An identifier for a query: the interfaces of the chain, the class factory, every server's
  // class and primary interface, near misses of this server's, or any 16 bytes.
  Guid PickGuid(ByteReader& in) const;
  Handle* PickHandle(ByteReader& in, bool factory);
  bool Answers(const Handle& handle, const Guid& iid) const;

  void GetClassObject(ByteReader& in);
  void QueryInterface(ByteReader& in);
  void AddRef(ByteReader& in);
  void Release(ByteReader& in);
  void CreateInstance(ByteReader& in);
  void LockServer(ByteReader& in);
  void Clone(ByteReader& in);
  void SharedSlots(ByteReader& in);
  void WriteBlock(ByteReader& in);
  void OwnSlot(ByteReader& in);
  void Rebind(ByteReader& in);
  void UnboundWindow(ByteReader& in);

  void Adopt(void* pointer, bool factory);
  void ReleaseOnce(std::size_t index);
  // The documented invariants, after every action.
  void CheckState(const char* action);
  Status Bind(IHostServices* host, ByteReader* in);

  const devhost::LoadedLibrary& library_;
  const ServerTraits& traits_;
  devhost::RecordingHost host_;
  std::vector<Handle> handles_;
  std::int64_t locks_ = 0;
  std::uint32_t bindings_ = 0;
  const char* action_ = "start";
};

template <class T>
void FuzzedConversation::Expect(const char* what, const T& got, const T& want) const {
  if (!(got == want)) Fail(what, Show(got), Show(want));
}

}  // namespace norv::fuzz

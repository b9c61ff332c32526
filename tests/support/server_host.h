// The host every server test starts from: the library loaded from its file, bound to a recording
// host, and the class factory asked for; at the end the factory's is the last reference, the
// library may be unloaded and is unbound, and no block or report is left.
// The free functions serve tests that load several libraries at once.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/recording_host.h"
#include "host/shipped_classes.h"
#include "host/loaded_library.h"
#include "host/interface_calls.h"

namespace norv::devhost {

// The library at `path`, or null with the loader's reason reported through gtest.
inline std::unique_ptr<LoadedLibrary> LoadServer(const char* path) {
  std::string error;
  auto library = LoadedLibrary::Open(path, &error);
  EXPECT_NE(library, nullptr) << error;
  return library;
}

// The class factory for `classId`, or null with the answer reported through gtest.
inline void* GetFactory(const LoadedLibrary& library, const Guid& classId) {
  void* factory = nullptr;
  EXPECT_EQ(library.GetClassObject(classId, IID_IClassFactory, &factory), NORV_S_OK);
  return factory;
}

// A new object with one reference, asked for `iid`, or null with the answer reported.
inline void* CreateObject(void* factory, const Guid& iid) {
  void* object = nullptr;
  EXPECT_EQ(slots::CreateInstance(factory, nullptr, iid, &object), NORV_S_OK);
  return object;
}

// A test fixture for one class of one server. A derived fixture calls Open from its SetUp.
class ServerHost : public ::testing::Test {
 protected:
  void Open(const char* path, const ServerClass& serverClass) {
    library = LoadServer(path);
    ASSERT_NE(library, nullptr);
    ASSERT_EQ(library->InitNorvCom(&host), NORV_S_OK);
    factory = GetFactory(*library, serverClass.classId);
    ASSERT_NE(factory, nullptr);
  }

  void TearDown() override {
    if (factory != nullptr) {
      EXPECT_EQ(slots::Release(factory), 0u);
    }
    if (library != nullptr) {
      EXPECT_EQ(library->CanUnloadNow(), NORV_S_OK);
      library->InitNorvCom(nullptr);
    }
    EXPECT_EQ(host.liveBlocks(), 0u);
    EXPECT_EQ(host.badFrees(), 0u);
    EXPECT_TRUE(host.reports().empty());
  }

  RecordingHost host;
  std::unique_ptr<LoadedLibrary> library;
  void* factory = nullptr;
};

}  // namespace norv::devhost

#pragma once
// Test code: the machine the agent-state tests run on: a storage folder of its own with
// its data folder, the program file beside it, a settings root of its own, and the two
// evaluation contexts over them (state_test_contexts.h). Made by a test environment's
// SetUp after the process-wide start-up the test needs, removed in its TearDown.
//
// Example:
//   void SetUp() override { machine = std::make_unique<state_test::Machine>(); }

#include <memory>

#include "foundation/files/storage_path.h"
#include "testing/inspectors/state_test_contexts.h"
#include "testing/foundation/test_support.h"
#include "testing/foundation/settings_test_support.h"

namespace state_test {

class Machine {
 public:
  Machine() : settings_(std::make_unique<TemporarySettingsRoot>()) {
    orv::files::StoragePath::StoragePathMemManager::Release();
    orv::files::StoragePath::SetStorageLocation(LocationAt(root_.Path()));
    orv::files::StoragePath::CreateDataLocation();
    WriteFile(root_.File("ORVClient"), "program");
    orv::files::StoragePath::SetExecutableLocation(LocationAt(root_.File("ORVClient")));
  }
  // The contexts are made last, over the settings the test wrote.
  void MakeContexts() { Current() = new StateContexts; }
  ~Machine() {
    delete Current();
    Current() = nullptr;
    orv::files::StoragePath::StoragePathMemManager::Release();
  }

 private:
  TempFolder root_;
  std::unique_ptr<TemporarySettingsRoot> settings_;
};

}  // namespace state_test

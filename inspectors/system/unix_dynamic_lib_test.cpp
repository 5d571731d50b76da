#include "inspectors/system/unix_dynamic_lib.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "inspectors/system/libxml2_api.h"
#include "inspectors/system/zone_config.h"
#include "inspectors/system/zone_index.h"
#include "testing/foundation/test_support.h"

namespace orv::system {

using namespace orv::base;

namespace {

// A binding whose paths and names the test chooses, counting its specify calls.
class TestLib : public UNIXDynamicLib {
 public:
  std::vector<std::string> paths;
  std::vector<std::pair<const char*, SymRequired>> names;
  int modeCalls = 0, pathCalls = 0, nameCalls = 0;

 protected:
  int specifyOpenMode() override {
    ++modeCalls;
    return RTLD_LAZY;
  }
  void specifyLibPaths() override {
    ++pathCalls;
    for (const std::string& path : paths)
      nextLibPath(path);
  }
  void specifySymNames() override {
    ++nameCalls;
    for (const auto& [name, required] : names)
      nextSymName(name, required);
  }
};

TEST(UNIXDynamicLib, NoPathsResolvesInTheRunningProcess) {
  TestLib lib;
  lib.names = {{"getpid", UNIXDynamicLib::kRequired}};
  lib.open();
  const auto call = reinterpret_cast<pid_t (*)()>(lib.getSym(0));
  EXPECT_EQ(call(), getpid());
}

TEST(UNIXDynamicLib, FallsThroughToTheFirstPathThatLoadsAndOpensOnce) {
  TempFolder dir;
  const std::string notALibrary = dir.File("libnot.so");
  WriteFile(notALibrary, "not an object file\n");
  TestLib lib;
  lib.paths = {notALibrary, dir.File("absent.so"), "libz.so.1", "libxml2.so.2"};
  lib.names = {{"zlibVersion", UNIXDynamicLib::kRequired}};
  lib.open();
  lib.open();
  EXPECT_EQ(lib.modeCalls, 1);
  EXPECT_EQ(lib.pathCalls, 1);
  EXPECT_EQ(lib.nameCalls, 1);
  const auto version = reinterpret_cast<const char* (*)()>(lib.getSym(0));
  EXPECT_STREQ(version(), zlibVersion());
}

TEST(UNIXDynamicLib, MissingRequiredNameLeavesItClosedAndNamesIt) {
  TestLib lib;
  lib.paths = {"libz.so.1"};
  lib.names = {{"zlibVersion", UNIXDynamicLib::kRequired},
               {"no_such_function_here", UNIXDynamicLib::kRequired}};
  try {
    lib.open();
    FAIL() << "open succeeded";
  } catch (const UNIXDynamicLib::SymError& error) {
    EXPECT_EQ(error.name(), "no_such_function_here");
  }
  EXPECT_FALSE(lib.isOpen());
  EXPECT_THROW(lib.getSym(0), UNIXDynamicLib::Uninitialized);
  // Tried again from the start at the next open.
  lib.names.pop_back();
  lib.open();
  EXPECT_EQ(lib.pathCalls, 2);
  EXPECT_NE(lib.getSym(0), nullptr);
}

TEST(UNIXDynamicLib, IndexChecksAndOptionalNames) {
  TestLib lib;
  lib.paths = {"libz.so.1"};
  lib.names = {{"zlibVersion", UNIXDynamicLib::kRequired},
               {"no_such_function_here", UNIXDynamicLib::kOptional}};
  EXPECT_THROW(lib.foundSym(0), UNIXDynamicLib::Uninitialized);
  lib.open();
  EXPECT_TRUE(lib.foundSym(0));
  EXPECT_FALSE(lib.foundSym(1));
  EXPECT_THROW(lib.getSym(1), UNIXDynamicLib::SymNotFound);
  EXPECT_THROW(lib.getSym(-1), UNIXDynamicLib::Invalid);
  EXPECT_THROW(lib.getSym(2), UNIXDynamicLib::Invalid);
}

TEST(UNIXDynamicLib, CloseAndOpenAgain) {
  TestLib lib;
  lib.paths = {"libz.so.1"};
  lib.names = {{"zlibVersion", UNIXDynamicLib::kRequired}};
  lib.close(UNIXDynamicLib::kThrowOnFailure);  // closed: nothing
  lib.open();
  lib.close(UNIXDynamicLib::kThrowOnFailure);
  EXPECT_THROW(lib.getSym(0), UNIXDynamicLib::Uninitialized);
  lib.open();
  EXPECT_EQ(lib.pathCalls, 2);
  EXPECT_NE(lib.getSym(0), nullptr);
}

TEST(UNIXDynamicLib, NoPathLoadsIsAnOpenError) {
  TempFolder dir;
  TestLib lib;
  lib.paths = {dir.File("absent.so")};
  EXPECT_THROW(lib.open(), UNIXDynamicLib::OpenError);
  EXPECT_FALSE(lib.isOpen());
}

// The zone configuration reader over the run-time libxml2: a machine without the library
// ends the read with the binding's own text, and the next read after it is back works.
TEST(LibXML2API, ZoneConfigurationWithoutAndWithTheLibrary) {
  TempFolder dir;
  SetZoneFilesFolder(dir.Path());
  WriteFile(dir.File("web.xml"), "<zone name=\"web\" zonepath=\"/zones/web\" brand=\"b\"/>");
  LibXML2API::CloseForTests();
  LibXML2API::SetLibraryPaths({dir.File("absent.so")});
  ZoneConfigFile config;
  try {
    config.read("web", "");
    FAIL() << "read without libxml2 succeeded";
  } catch (const LibXML2APIOpenError& error) {
    const ConstData text = error.Message();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.Start()), text.Length()),
              "Can not open libxml2 library");
  }
  LibXML2API::SetLibraryPaths({"libxml2.so.2"});
  ASSERT_FALSE(config.read("web", ""));
  EXPECT_EQ(config.getBrand(), "b");
  SetZoneFilesFolder("");
}

}  // namespace

}  // namespace orv::system

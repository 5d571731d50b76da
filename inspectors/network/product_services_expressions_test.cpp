// The product's services through the engine: packages in a package database of the test's
// own, and real processes of the services' names (copies of sleep(1) started by the test).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "inspectors/network/product_services.h"
#include "testing/foundation/test_support.h"
#include "testing/relevance/expression_table.h"

namespace orv::network {

namespace {

using namespace expression_table;  // Evaluate, Row, kNone

// The process folder the evaluations read: entries of this test's own processes alone, so
// that an agent running elsewhere on the machine (another test's, say) never answers here.
class OwnProcesses : public ::testing::Environment {
 public:
  static OwnProcesses& The() {
    static OwnProcesses* own = [] {
      auto* made = new OwnProcesses;
      ::testing::AddGlobalTestEnvironment(made);  // owned by the framework from here
      return made;
    }();
    return *own;
  }
  void SetUp() override { SetServiceProcessFolder(dir_.Path()); }
  void TearDown() override { SetServiceProcessFolder(""); }
  // An entry named by the process id: only the name is read.
  void Add(pid_t pid) { WriteFile(Entry(pid), ""); }
  void Remove(pid_t pid) { std::filesystem::remove(Entry(pid)); }

 private:
  std::string Entry(pid_t pid) const { return dir_.File(std::to_string(pid)); }
  TempFolder dir_;
};
[[maybe_unused]] const OwnProcesses& kOwnProcesses = OwnProcesses::The();

// A package database and installation folders: the agent installed with a version and its
// program in place, the relay installed without a version, the root server with one and
// its program a folder, the hexport server with a link as its program.
const std::string& Root() {
  static TempFolder dir;
  static const std::string root = [] {
    namespace fs = std::filesystem;
    std::string r = dir.Path();
    auto package = [&](const std::string& name, const std::string& pkginfo) {
      fs::create_directories(r + "/var/sadm/pkg/" + name);
      WriteFile(r + "/var/sadm/pkg/" + name + "/pkginfo", pkginfo);
    };
    package("ORVagent", "PKG=ORVagent\nNAME=agent\nVERSION=10.0.7.52\nARCH=i386\n");
    package("ORVRelay", "PKG=ORVRelay\nNAME=relay\n");
    package("ORVRootServer", "PKG=ORVRootServer\nVERSION=9.5\n");
    package("ORVHexport", "VERSION=3.1-beta\n");
    package("ORVQuorbelServer", "VERSION=2.0\n");
    fs::create_directories(r + "/opt/ORVClient");
    WriteFile(r + "/opt/ORVClient/ORVClient", "program");
    fs::create_directories(r + "/opt/ORVServer/ORVRootServer");
    fs::create_directories(r + "/opt/ORVHexport");
    WriteFile(r + "/opt/ORVHexport/real", "program");
    fs::create_symlink("real", r + "/opt/ORVHexport/ORVHexport");
    fs::create_directories(r + "/opt/ORVQuorbelServer");
    fs::create_symlink("missing", r + "/opt/ORVQuorbelServer/ORVQuorbelServer");
    return r;
  }();
  return root;
}

std::string InRoot(const std::string& text, const std::vector<std::size_t>& cuts) {
  SetServiceSystemRoot(Root());
  std::string answer = Evaluate(text, cuts);
  SetServiceSystemRoot("/");
  return answer;
}

// No process of these names runs on the test machine.
const Row kInstalledRows[] = {
    {"agent-1", "exists service \"ORVClient\"", "boolean: True"},
    {"agent-2", "version of service \"ORVClient\"", "version: 10.0.7.52"},
    {"agent-3", "image path of service \"ORVClient\"", "string: /opt/ORVClient/ORVClient"},
    {"agent-4", "state of service \"ORVClient\"", "string: Stopped"},
    {"agent-5", "running of service \"ORVClient\"", "boolean: False"},
    {"agent-6", "exists running service \"ORVClient\"", "boolean: False"},
    {"agent-7", "service \"ORVClient\" as string",
     "string: \"ORVClient\" \"ORVClient\" \"Stopped\""},
    {"agent-8", "exists file of service \"ORVClient\"", "boolean: True"},
    {"agent-9", "exists folder of service \"ORVClient\"", "boolean: True"},
    {"case-1", "exists service \"orvclient\"", "boolean: False"},
    {"case-2", "exists service \"sshd\"", "boolean: False"},
    {"case-3", "exists service \"ORVagent\"", "boolean: False"},
    {"relay-1", "exists relay service", "boolean: False"},
    {"relay-2", "exists service \"ORVRelay\"", "boolean: False"},
    {"root-1", "exists main gather service", "boolean: True"},
    {"root-2", "image paths of (service \"Tendrel\"; service \"Morvel\")",
     "plural string: /opt/ORVServer/ORVTendrel | /opt/ORVServer/ORVMorvel"},
    {"root-3", "versions of (service \"Tendrel\"; service \"Morvel\")",
     "plural version: 9.5 | 9.5"},
    // The root server's program is a folder: no file.
    {"root-4", "exists file of main gather service", "boolean: False"},
    {"root-5", "exists file of service \"Tendrel\"", "boolean: False"},
    {"hexport-1", "version of hexport service", "version: 3.1-beta"},
    {"hexport-2", "exists file of hexport service", "boolean: True"},
    {"hexport-3", "exists folder of hexport service", "boolean: True"},
    {"quorbel-1", "exists quorbel service", "boolean: True"},
    {"quorbel-2", "exists file of quorbel service", "boolean: False"},
    {"stelvane-1", "exists stelvane service", "boolean: False"},
    {"proxy-1", "exists proxy agent service", "boolean: False"},
};
ORV_EXPRESSION_TABLE_WITH(ProductServicesInstalled, kInstalledRows, &InRoot);

// On this Linux machine no product package is installed.
TEST(ProductServices, NoneOnAPlainMachine) {
  SetServiceSystemRoot("/");
  EXPECT_EQ(Evaluate("exists service \"ORVClient\"", {}), "boolean: False");
  EXPECT_EQ(Evaluate("exists relay service", {}), "boolean: False");
  EXPECT_EQ(Evaluate("version of service \"ORVClient\"", {}), kNone);
}

// A copy of sleep(1) under the name, started; its short name is the name cut at 15 bytes.
class NamedProcess {
 public:
  explicit NamedProcess(const std::string& name) {
    std::string program = dir_.File(name);
    std::filesystem::copy_file("/bin/sleep", program);
    chmod(program.c_str(), 0755);
    pid_ = fork();
    if (pid_ == 0) {
      execl(program.c_str(), program.c_str(), "600", static_cast<char*>(nullptr));
      _exit(127);
    }
    std::string expected = name.substr(0, 15) + "\n";
    for (int i = 0; i < 2000 && Comm() != expected; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (Comm() != expected)
      throw std::runtime_error("the process never took its name");
    OwnProcesses::The().Add(pid_);
  }
  ~NamedProcess() {
    OwnProcesses::The().Remove(pid_);
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }

 private:
  std::string Comm() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/comm");
    std::string text;
    std::getline(in, text);
    return in || !text.empty() ? text + "\n" : "";
  }
  TempFolder dir_;
  pid_t pid_ = -1;
};

TEST(ProductServices, StateFollowsTheProcessTable) {
  ORV_REQUIRE_TOOL("sleep");
  SetServiceSystemRoot(Root());
  {
    NamedProcess agent("ORVClient");
    EXPECT_EQ(Evaluate("state of service \"ORVClient\"", {}), "string: Running");
    EXPECT_EQ(Evaluate("running of service \"ORVClient\"", {}), "boolean: True");
    EXPECT_EQ(Evaluate("service \"ORVClient\" as string", {}),
              "string: \"ORVClient\" \"ORVClient\" \"Running\"");
    EXPECT_EQ(Evaluate("version of running service \"ORVClient\"", {}), "version: 10.0.7.52");
    // A process of that name does not make an uninstalled service.
    NamedProcess relay("ORVRelay");
    EXPECT_EQ(Evaluate("exists running service \"ORVRelay\"", {}), "boolean: False");
  }
  EXPECT_EQ(Evaluate("exists running service \"ORVClient\"", {}), "boolean: False");
  {
    // Sixteen bytes: the short name is cut, the executable's name tells.
    NamedProcess quorbel("ORVQuorbelServer");
    EXPECT_EQ(Evaluate("state of quorbel service", {}), "string: Running");
  }
  {
    // The same first 15 bytes, another program.
    NamedProcess other("ORVQuorbelServerX");
    EXPECT_EQ(Evaluate("state of quorbel service", {}), "string: Stopped");
  }
  SetServiceSystemRoot("/");
}

// The version is the package database's: its last "VERSION=" line, as "pkgdb" reads it.
TEST(ProductServices, VersionFromThePackageDatabase) {
  TempFolder root;
  std::filesystem::create_directories(root.File("var/sadm/pkg/ORVagent"));
  WriteFile(root.File("var/sadm/pkg/ORVagent/pkginfo"), "VERSION=1.0\nVERSION=2.5\n");
  SetServiceSystemRoot(root.Path());
  EXPECT_EQ(Evaluate("version of service \"ORVClient\"", {}), "version: 2.5");
  EXPECT_EQ(Evaluate("version of pkginfo \"ORVagent\" of pkgdb", {}), "string: 2.5");
  SetServiceSystemRoot("/");
  EXPECT_EQ(Evaluate("exists service \"ORVClient\"", {}), "boolean: False");
}

TEST(ProductServices, TableLookups) {
  EXPECT_TRUE(IsORVService("Tendrel"));
  EXPECT_FALSE(IsORVService("tendrel"));
  EXPECT_EQ(GetORVServicePrintableName("orvrelay"), "ORVRelay");
  EXPECT_EQ(GetORVServicePackageName("MORVEL"), "ORVRootServer");
  EXPECT_EQ(GetORVServiceFolderName("morvel"), "/opt/ORVServer");
  EXPECT_EQ(GetORVServiceProcessName("nothing"), "");
  EXPECT_EQ(GetServiceScriptName("ORVQuorbelServer"), "orvquorbel");
  EXPECT_EQ(GetServiceScriptName("orvclient"), "orvclient");
}

}  // namespace

}  // namespace orv::network

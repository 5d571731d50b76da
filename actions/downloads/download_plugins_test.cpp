#include "actions/downloads/download_plugins.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "foundation/files/json_serialize.h"
#include "foundation/files/json_value.h"
#include "testing/foundation/test_support.h"

using namespace orv::commands;
using namespace orv::base;
using namespace orv::files;

namespace orv::downloads {

namespace {

// The test plug-in: its first parameter says how it behaves; it records what it was given
// in "seen.json" beside its result file.
const char kPlugin[] = R"(#!/usr/bin/env python3
import json, os, signal, sys, time
mode = sys.argv[1] if len(sys.argv) > 1 else 'succeed'
arg = [a for a in sys.argv if a.startswith('--download=')][-1][len('--download='):]
args = json.load(open(arg))
folder = os.path.dirname(args['result_path'])
with open(os.path.join(folder, 'seen.json'), 'w') as f:
    json.dump({'argv': sys.argv, 'args': args}, f)
def result(obj):
    with open(args['result_path'], 'w') as f:
        f.write(json.dumps(obj))
if mode == 'succeed':
    with open(args['target_path'], 'w') as f:
        f.write('plugin content')
    result({'success': True})
elif mode == 'fail':
    result({'success': False, 'retryable_failure': None, 'failure': 'no such file upstream'})
elif mode == 'retry':
    result({'success': False, 'retryable_failure': 'upstream busy'})
elif mode == 'inconsistent':
    result({'success': False, 'retryable_failure': None, 'failure': None})
elif mode == 'garbage':
    with open(args['result_path'], 'wb') as f:
        f.write(b'\x00{"success": tru')
elif mode == 'silent':
    pass
elif mode == 'obedient':
    line = sys.stdin.readline()
    with open(os.path.join(folder, 'told'), 'w') as f:
        f.write(line)
elif mode == 'deaf':
    signal.signal(signal.SIGTERM, signal.SIG_IGN)
    with open(os.path.join(folder, 'deaf'), 'w') as f:
        f.write('x')
    time.sleep(600)
)";

struct Lines {
  std::vector<std::string> lines;
  DownloadPluginLog Log() {
    return [this](const UStringRef<UTF8>& text) { lines.push_back(StringOf(text)); };
  }
  bool Has(const std::string& text) const {
    for (const auto& line : lines)
      if (line.find(text) != std::string::npos)
        return true;
    return false;
  }
};

class PluginFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("python3");
    if (::geteuid() != 0)
      GTEST_SKIP() << "plug-in files must be owned by root";
    plugins_ = dir_.File("__Plugins");
    job_ = dir_.File("job");
    ASSERT_EQ(::mkdir(plugins_.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(job_.c_str(), 0700), 0);
    program_ = dir_.File("fetcher");
    WriteFile(program_, kPlugin);
    ::chmod(program_.c_str(), 0755);
  }

  std::string Descriptor(const std::string& name, const std::string& json, mode_t mode = 0644) {
    std::string path = plugins_ + "/" + name;
    WriteFile(path, json);
    ::chmod(path.c_str(), mode);
    return path;
  }

  std::string Plain(const std::string& scheme, const std::string& pars) {
    return R"({"managed_scheme":")" + scheme + R"(","check_type":"none","download_cmd":")" +
           program_ + R"(","download_cmd_pars":)" + pars + "}";
  }

  void Load(ClientDownloadPluginManager& manager) {
    manager.Initialize(LocationAt(plugins_), log_.Log());
  }

  std::vector<std::string> JobFiles(const std::string& prefix) {
    std::vector<std::string> out;
    DIR* d = ::opendir(job_.c_str());
    while (struct dirent* e = d ? ::readdir(d) : nullptr)
      if (std::string(e->d_name).compare(0, prefix.size(), prefix) == 0)
        out.push_back(e->d_name);
    if (d)
      ::closedir(d);
    return out;
  }

  TempFolder dir_;
  std::string plugins_, job_, program_;
  Lines log_;
};

DownloadFileInfo File(const std::string& url) {
  return DownloadFileInfo(TextRef(url), TextRef("size:14"), TextRef("sha256:ABCD"),
                          TextRef("setup.bin"), true, false, 0, false);
}

void RunDownload(const ClientDownloadPluginManager& manager, const std::string& job,
                 const std::string& url, Lines& log,
                 std::atomic<DownloadPluginBaseProcess::ClientDownloadPluginStatus>& status) {
  DownloadFileInfo file = File(url);
  manager.Download(file, orv::files::URL(TextRef("http://relay:52311/sha256/abcd")),
                   LocationAt(job), FileName(AutoUString<UTF8>(file.GetDownloadWorkName())), status,
                   log.Log(), DownloadPluginTransferLimits(), false);
}

TEST_F(PluginFixture, DescriptorsAreCheckedBeforeTheyAreKept) {
  struct Case {
    const char* id;
    std::string json;
    mode_t mode;
    uid_t owner;
    bool accepted;
    const char* logged;
    gid_t group = 0;
  };
  std::string other = dir_.File("other-owned");
  WriteFile(other, "#!/bin/sh\n");
  ::chmod(other.c_str(), 0755);
  ASSERT_EQ(::chown(other.c_str(), 65534, 65534), 0);
  std::string writable = dir_.File("writable");
  WriteFile(writable, "#!/bin/sh\n");
  ::chmod(writable.c_str(), 0757);
  const std::string none = R"("check_type":"none",)";
  const Case cases[] = {
      {"good", Plain("p1", "null"), 0644, 0, true, "Plugin file successfully processed"},
      {"owner", Plain("p2", "null"), 0644, 65534, false, "not owned by root or writable"},
      {"group-writable", Plain("p3", "null"), 0664, 0, false, "not owned by root or writable", 1},
      {"other-writable", Plain("p4", "null"), 0646, 0, false, "not owned by root or writable"},
      {"command-owner",
       R"({"managed_scheme":"p5",)" + none + R"("download_cmd":")" + other +
           R"(","download_cmd_pars":null})",
       0644, 0, false, "Executable command not owned by root"},
      {"command-writable",
       R"({"managed_scheme":"p6",)" + none + R"("download_cmd":")" + writable +
           R"(","download_cmd_pars":null})",
       0644, 0, false, "Executable command not owned by root"},
      {"command-relative",
       R"({"managed_scheme":"p7",)" + none +
           R"("download_cmd":"fetcher","download_cmd_pars":null})",
       0644, 0, false, "Executable command not existing: fetcher"},
      {"command-missing",
       R"({"managed_scheme":"p8",)" + none +
           R"("download_cmd":"/nonexistent/x","download_cmd_pars":null})",
       0644, 0, false, "Executable command not existing: /nonexistent/x"},
      {"bad-check-type",
       R"({"managed_scheme":"p9","check_type":"Relay","download_cmd":")" + program_ +
           R"(","download_cmd_pars":null})",
       0644, 0, false, "Invalid download check type: Relay"},
      {"command-without-check-cmd",
       R"({"managed_scheme":"pa","check_type":"command","download_cmd":")" + program_ +
           R"(","download_cmd_pars":null})",
       0644, 0, false, "Failed to process plugin_* file: NoSuchJSONValue"},
      {"relay-without-check-cmd",
       R"({"managed_scheme":"pb","check_type":"relay","download_cmd":")" + program_ +
           R"(","download_cmd_pars":"-x"})",
       0644, 0, true, "Plugin file successfully processed"},
      {"pars-key-absent",
       R"({"managed_scheme":"pc","check_type":"none","download_cmd":")" + program_ + R"("})", 0644,
       0, false, "NoSuchJSONValue"},
      {"not-json", "{\"managed_scheme\":", 0644, 0, false, "Failed to process plugin_* file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    TempFolder fresh;
    plugins_ = fresh.Path();
    std::string path = Descriptor(std::string("plugin_") + c.id, c.json, c.mode);
    ASSERT_EQ(::chown(path.c_str(), c.owner, c.group), 0);
    ClientDownloadPluginManager manager;
    log_.lines.clear();
    Load(manager);
    EXPECT_EQ(manager.Count(), c.accepted ? 1u : 0u);
    EXPECT_TRUE(log_.Has(c.logged));
    EXPECT_TRUE(log_.Has("Processing plugin file: " + path));
    if (!c.accepted) {
      EXPECT_TRUE(log_.Has("Failed to process plugin_* file: "));
    }
  }
}

TEST_F(PluginFixture, LinksAndOtherNamesAreNotRead) {
  std::string real = dir_.File("real");
  WriteFile(real, Plain("lnk", "null"));
  ::chmod(real.c_str(), 0644);
  ASSERT_EQ(::symlink(real.c_str(), (plugins_ + "/plugin_link").c_str()), 0);
  Descriptor("other_file", Plain("oth", "null"));
  ClientDownloadPluginManager manager;
  Load(manager);
  EXPECT_EQ(manager.Count(), 0u);
  EXPECT_EQ(log_.lines, std::vector<std::string>{"Processing Download plugins"});
}

TEST_F(PluginFixture, LaterNameWinsAndSchemesAreCaseSensitive) {
  Descriptor("plugin_a", Plain("vault", "\"first\""));
  Descriptor("plugin_b", Plain("vault", "\"second\""));
  Descriptor("plugin_c", Plain("*", "\"fallback\""));
  ClientDownloadPluginManager manager;
  Load(manager);
  auto params = [&](const std::string& url) {
    NullOr<ClientDownloadPluginDescriptor> d = manager.PluginFor(orv::files::URL(TextRef(url)));
    return d.IsNull() ? std::string("none") : StringOf(d->DownloadParameters());
  };
  EXPECT_EQ(params("vault://store/a"), "second");
  EXPECT_EQ(params("Vault://store/a"), "fallback");
  EXPECT_EQ(params("https://relay/a"), "fallback");
  EXPECT_EQ(params("no scheme here"), "fallback");

  TempFolder empty;
  ClientDownloadPluginManager none;
  none.Initialize(LocationAt(empty.File("missing")), log_.Log());
  EXPECT_FALSE(none.HasPluginFor(orv::files::URL(TextRef("vault://store/a"))));
}

TEST_F(PluginFixture, SuccessfulPluginGetsItsArgumentsAndLeavesNoRunFiles) {
  Descriptor("plugin_v", Plain("vault", "\"succeed\""));
  ClientDownloadPluginManager manager;
  Load(manager);
  std::atomic<DownloadPluginBaseProcess::ClientDownloadPluginStatus> status{0};
  RunDownload(manager, job_, "vault://store/setup.bin", log_, status);
  EXPECT_TRUE(log_.Has("The plugin successfully completed the file download"));
  EXPECT_TRUE(
      log_.Has("DownloadPluginProcess: About to download file \"setup.bin\" running plugin " +
               program_ + " with argument succeed --download=\""));
  EXPECT_EQ(ReadFile(job_ + "/__dsha256_abcd"), "plugin content");
  EXPECT_TRUE(JobFiles("velkor").empty());

  SharingPtr<JSONValue> seen = ParseJSONToTree(TextRef(ReadFile(job_ + "/seen.json")));
  std::vector<CopiedUString<UTF8>> argv;
  JSONSerialize(seen, "argv", argv);
  ASSERT_EQ(argv.size(), 3u);
  EXPECT_EQ(StringOf(argv[0]), program_);
  EXPECT_EQ(StringOf(argv[1]), "succeed");
  EXPECT_EQ(StringOf(argv[2]).rfind("--download=" + job_ + "/velkor", 0), 0u);
  const JSONObject& args =
      Get<JSONObject>(*Get<JSONObject>(*seen).members.find(U8("args"))->second);
  auto member = [&](const char* key) {
    return StringOf(Get<JSONString>(*args.members.find(TextRef(key))->second).text.Ref());
  };
  EXPECT_EQ(member("name"), "setup.bin");
  EXPECT_EQ(member("url"), "vault://store/setup.bin");
  EXPECT_EQ(member("hash"), "abcd");
  EXPECT_EQ(member("size"), "14");
  EXPECT_EQ(member("relay_url"), "http://relay:52311/sha256/abcd");
  EXPECT_EQ(member("target_path"), job_ + "/__dsha256_abcd");
  EXPECT_EQ(member("result_path").rfind(job_ + "/velkor", 0), 0u);
}

TEST_F(PluginFixture, FailuresAreTheirOwnKinds) {
  struct Case {
    const char* mode;
    int kind;  // 1 failure, 2 retryable
    const char* text;
  };
  const Case cases[] = {
      {"fail", 1, "no such file upstream"},
      {"inconsistent", 1, "Insconsistent result file content"},
      {"retry", 2, "upstream busy"},
      {"garbage", 2, "The plugin failed to write the response file or wrote an invalid one: "},
      {"silent", 2, "The plugin failed to write the response file or wrote an invalid one: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    TempFolder fresh;
    plugins_ = fresh.Path();
    Descriptor("plugin_v", Plain("vault", std::string("\"") + c.mode + "\""));
    ClientDownloadPluginManager manager;
    Load(manager);
    std::atomic<DownloadPluginBaseProcess::ClientDownloadPluginStatus> status{0};
    int kind = 0;
    std::string text;
    try {
      RunDownload(manager, job_, "vault://store/setup.bin", log_, status);
    } catch (const DownloadPluginRetryableFailure& e) {
      kind = 2;
      text = StringOf(e.uwhat());
    } catch (const DownloadPluginFailure& e) {
      kind = 1;
      text = StringOf(e.uwhat());
    }
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(text.rfind(c.text, 0), 0u) << text;
    EXPECT_TRUE(JobFiles("velkor").empty());
  }
}

TEST_F(PluginFixture, ProgramThatCannotStartIsAFailure) {
  std::string broken = dir_.File("broken");
  WriteFile(broken, "#!/nonexistent/interpreter\n");
  ::chmod(broken.c_str(), 0755);
  Descriptor("plugin_v", R"({"managed_scheme":"vault","check_type":"none","download_cmd":")" +
                             broken + R"(","download_cmd_pars":null})");
  ClientDownloadPluginManager manager;
  Load(manager);
  std::atomic<DownloadPluginBaseProcess::ClientDownloadPluginStatus> status{0};
  try {
    RunDownload(manager, job_, "vault://store/setup.bin", log_, status);
    FAIL() << "no exception";
  } catch (const DownloadPluginFailure& e) {
    EXPECT_EQ(StringOf(e.uwhat()).rfind("Failed to launch download plugin: ", 0), 0u);
  }
  EXPECT_TRUE(JobFiles("velkor").empty());
}

TEST_F(PluginFixture, NoPluginForTheUrl) {
  Descriptor("plugin_v", Plain("vault", "null"));
  ClientDownloadPluginManager manager;
  Load(manager);
  std::atomic<DownloadPluginBaseProcess::ClientDownloadPluginStatus> status{0};
  EXPECT_THROW(RunDownload(manager, job_, "safe://x/setup.bin", log_, status),
               DownloadPluginException);
}

TEST_F(PluginFixture, PauseAndCancelAreSentAndObeyed) {
  for (int value : {1, 2}) {
    SCOPED_TRACE(value);
    TempFolder fresh;
    plugins_ = fresh.Path();
    ::unlink((job_ + "/told").c_str());
    Descriptor("plugin_v", Plain("vault", "\"obedient\""));
    ClientDownloadPluginManager manager;
    Load(manager);
    manager.SetGraceSeconds(30);
    std::atomic<DownloadPluginBaseProcess::ClientDownloadPluginStatus> status{0};
    ::unlink((job_ + "/seen.json").c_str());
    std::thread asker([&] {
      // The plug-in records its start before it reads its input.
      for (int i = 0; i < 1000 && ::access((job_ + "/seen.json").c_str(), F_OK) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      status = value;
    });
    EXPECT_THROW(RunDownload(manager, job_, "vault://store/setup.bin", log_, status),
                 DownloadPluginCanceled);
    asker.join();
    EXPECT_EQ(ReadFile(job_ + "/told"), value == 2 ? "CancelAndExit\n" : "PauseAndExit\n");
    EXPECT_FALSE(log_.Has("Killing it"));
    EXPECT_TRUE(JobFiles("velkor").empty());
  }
}

TEST_F(PluginFixture, PluginThatHangsPastItsLimitIsKilled) {
  Descriptor("plugin_v", Plain("vault", "\"deaf\""));
  ClientDownloadPluginManager manager;
  Load(manager);
  manager.SetWaitLimitSeconds(1);
  manager.SetGraceSeconds(0);
  std::atomic<DownloadPluginBaseProcess::ClientDownloadPluginStatus> status{0};
  auto start = std::chrono::steady_clock::now();
  try {
    RunDownload(manager, job_, "vault://store/setup.bin", log_, status);
    FAIL() << "no exception";
  } catch (const DownloadPluginRetryableFailure& e) {
    EXPECT_EQ(StringOf(e.uwhat()), "The plugin did not finish within 1 seconds");
  }
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 60.0);
  EXPECT_TRUE(log_.Has("Notifying to the plug-in that it must cancel processing"));
  EXPECT_TRUE(log_.Has("The plugin didn't exit as requested. Killing it"));
  EXPECT_TRUE(JobFiles("velkor").empty());
}

}  // namespace

}  // namespace orv::downloads

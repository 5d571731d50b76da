#include "actions/engine/client_mirror_download_action_parser.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "foundation/base/threads/main_thread.h"
#include "testing/actions/fake_evaluation_context.h"
#include "testing/agent/client_log_fixture.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/relevance/expression_table.h"

using namespace orv::downloads;
using namespace orv::commands;
using namespace orv::script;
using namespace orv::control;
using namespace orv::evaluation;
using namespace orv::http;
using namespace orv::base;
using namespace orv::files;

namespace orv::action_engine {

namespace {

using Strings = std::vector<std::string>;

UStringRef<UTF8> R(const std::string& s) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}
std::string S(const UStringRef<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

const std::string sha1A = "0123456789abcdef0123456789abcdef01234567";
const std::string sha1B = "89abcdef0123456789abcdef0123456789abcdef";

class Parameters : public ActionParameterTarget {
 public:
  AddResult answer = kAdded;
  Strings added;
  AddResult Add(const UStringRef<UTF8>& text, bool replace) override {
    EXPECT_FALSE(replace);
    added.push_back(S(text));
    return answer;
  }
};

// What is already in the download folder, as the relations report it.
class Relations : public DownloadRelations {
 public:
  struct Entry {
    bool folded = false;
    bool hasHash = true;
    bool hashMatches = true;
    bool pushes = true;
  };
  std::map<uint32_t, Entry> entries;
  Strings calls;
  bool boosted = false;

  void Relate(const DownloadList& list) override {
    calls.push_back("relate " + std::to_string(list.GetCount()));
  }
  bool Folded(uint32_t i) const override { return At(i).folded; }
  AutoUString<UTF8> WorkName(uint32_t i) const override {
    return MakeUString(R(std::to_string(i + 1)));
  }
  bool HasHash(uint32_t i) const override { return At(i).hasHash; }
  bool VerifyHash(uint32_t i, const FileLocation& file, int mode,
                  AutoUString<UTF8>& computed) override {
    calls.push_back("verify " + std::to_string(i) + " " + S(file.Name().NameURef()) + " " +
                    std::to_string(mode));
    boosted = true;
    computed = MakeUString(R("sha1:bad" + std::to_string(i)));
    return At(i).hashMatches;
  }
  bool PushTargetFilesIntoPlace(uint32_t i, const FileLocation&, const FileLocation& named,
                                const FileLocation* source, bool first, bool second) override {
    calls.push_back("push " + std::to_string(i) + (source ? " from work" : " from cache") +
                    (first ? " t" : " f") + (second ? "t" : "f") + " " +
                    S(named.Name().NameURef()));
    return At(i).pushes;
  }
  bool EndBoost() override { return boosted; }

 private:
  Entry At(uint32_t i) const {
    auto it = entries.find(i);
    return it == entries.end() ? Entry() : it->second;
  }
};

// The peer download cache: each hand-off noted as "<site> <action id> <names of the list>",
// and whether the plug-in had already run then (it leaves the file ran).
class Peers : public PeerCacheHandOff {
 public:
  std::string ranMark;
  Strings calls;
  void AddListToPeerCache(const UStringRef<UTF8>& siteName, uint64_t actionId,
                          const DownloadList& list) override {
    std::string call = S(siteName) + " " + std::to_string(actionId);
    for (uint32_t i = 0; i < list.GetCount(); ++i)
      call += " " + S(list.GetDownloadFileInfo(i).GetName().Ref());
    struct stat s;
    if (!ranMark.empty() && ::stat(ranMark.c_str(), &s) == 0)
      call += " (after a plug-in ran)";
    calls.push_back(call);
  }
};

class Walker : public ClientMirrorDownloadActionParser {
 public:
  using ClientMirrorDownloadActionParser::ClientMirrorDownloadActionParser;
  uint32_t timeout = 60;

 protected:
  uint32_t PrefetchPlugInTimeoutSeconds() const override { return timeout; }
};

struct Outcome {
  bool result = false;
  std::string error;  // the syntax error's text, or "mismatch {digests} | {positions}"
  DownloadList list;
};

class ClientExtractionTest : public ClientLogFixture {
 protected:
  void SetUp() override {
    ClientLogFixture::SetUp();
    RequireMainThread();
    StartCryptoForTests();
    prefetch_plugins_internal::ClearBlackListForTesting();
    downloads = root.Path() + "/dl";
    ::mkdir(downloads.c_str(), 0777);
    ::mkdir((downloads + "/named").c_str(), 0777);
  }
  void TearDown() override {
    prefetch_plugins_internal::ClearBlackListForTesting();
    ClientLogFixture::TearDown();
  }

  Outcome Walk(const std::string& script, uint32_t timeout = 60, bool withRelations = true) {
    client_log_internal::ResetForTesting();
    ::unlink(DayFile("20261215").c_str());
    Walker walker(context, &parameters, withRelations ? &relations : nullptr, &peers,
                  LocationAt(downloads), LocationAt(downloads + "/named"));
    walker.timeout = timeout;
    Outcome out;
    WinVersion minimum;
    bool hasDownloads = false;
    try {
      out.result = walker.BuildMirrorDownloadList(R(script), out.list, minimum, hasDownloads,
                                                  {.actionId = 42,
                                                   .syntaxCheck = false,
                                                   .needToDownloadArgument = 5,
                                                   .siteName = U8("site")});
    } catch (const ActionSyntaxError& e) {
      out.error = e.MessageText();
    } catch (const DownloadHashMismatchErrorInfo& e) {
      out.error = "mismatch " + S(e.Digests().Ref()) + " | " + S(e.Positions().Ref());
    }
    return out;
  }
  std::string Plugin(const std::string& name, const std::string& body) {
    std::string path = root.Path() + "/" + name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), 0755);
    return path;
  }

  std::string downloads;
  FakeEvaluationContext context;
  Parameters parameters;
  Relations relations;
  Peers peers;
};

struct ConditionCase {
  const char* name;
  std::string script;
  std::string error;
  Strings parameters;
};

TEST_F(ClientExtractionTest, ConditionsAndParameterLines) {
  const ConditionCase cases[] = {
      {"true in capitals with blanks",
       "if {\" TRUE \"}\nparameter \"a\"=\"1\"\nendif\n",
       "",
       {"\"a\"=\"1\""}},
      {"false skips the branch",
       "if {\"False\"}\nparameter \"a\"=\"1\"\nelse\n"
       "parameter \"b\"=\"{\"x\" & \"}}\"}\"\nendif\n",
       "",
       {"\"b\"=\"x}\""}},
      {"a digit is no boolean", "if {\"1\"}\nendif\n", "If result is not 'true' or 'false'.", {}},
      {"a broken expression", "if {1 +}\nendif\n", "Relevance substitution error.", {}},
      {"a broken parameter", "parameter \"a\"=\"{1 +}\"\n", "Relevance substitution error.", {}},
  };
  for (const ConditionCase& c : cases) {
    SCOPED_TRACE(c.name);
    parameters.added.clear();
    Outcome out = Walk(c.script);
    EXPECT_EQ(out.error, c.error);
    EXPECT_EQ(parameters.added, c.parameters);
  }
}

TEST_F(ClientExtractionTest, WhatTheParameterTableRefuses) {
  const struct {
    ActionParameterTarget::AddResult answer;
    const char* error;
  } cases[] = {
      {ActionParameterTarget::kAdded, ""},
      {ActionParameterTarget::kSyntaxFault,
       "Parameter command error.  Syntax should be 'parameter \"n\"=\"v\"' and parameter may "
       "not already be defined."},
      {ActionParameterTarget::kAlreadyDefined,
       "Parameter command error.  Parameter may not already be defined."},
      {ActionParameterTarget::kTranscodeFault,
       "Parameter command error.  Parameter failed transcoding."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    parameters.answer = c.answer;
    EXPECT_EQ(Walk("parameter \"n\"=\"v\"\n").error, c.error);
  }
}

struct PlugInCase {
  const char* name;
  std::string body;
  std::string error;
  Strings log;            // after the "Starting" line; "{s}": the seconds, "{p}": the line
  unsigned fewest, most;  // the seconds a busy machine may show
};

// Replaces "{s}" by the seconds the text gives at that place, when they lie in range.
std::string TakeSeconds(std::string expected, const std::string& actual, unsigned fewest,
                        unsigned most) {
  size_t at = expected.find("{s}");
  if (at == std::string::npos || actual.compare(0, at, expected, 0, at) != 0)
    return expected;
  unsigned seconds = static_cast<unsigned>(std::atoi(actual.c_str() + at));
  if (seconds < fewest || seconds > most)
    return expected;
  return expected.replace(at, 3, std::to_string(seconds));
}

TEST_F(ClientExtractionTest, PrefetchPlugInLines) {
  const PlugInCase cases[] = {
      {"a quick success",
       "exit 0",
       "",
       {"execute prefetch plug-in command completed.  It took {s} seconds."},
       0,
       2},
      {"a hard failure",
       "exit 2",
       "Execute prefetch plug-in returned non-zero exit code.",
       {"execute prefetch plug-in command completed.  It took {s} seconds.",
        "Hard failure exit code 'execute prefetch plug-in' {p} (action 42) Exited with exit "
        "code of 2"},
       0,
       2},
      {"a slow success",
       "sleep 3",
       "",
       {"Warning: execute prefetch plug-in command taking more than 2 seconds to complete.  "
        "It took {s} seconds."},
       3,
       10},
  };
  for (const PlugInCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string program = Plugin("plug.sh", c.body);
    const std::string line = "{\"" + program + "\"}";
    Outcome out =
        Walk("begin prefetch block\nexecute prefetch plug-in " + line + "\nend prefetch block\n");
    EXPECT_EQ(out.error, c.error);
    Strings expected{"Starting PrefetchPlugIn 'execute prefetch plug-in' " + line + " (action 42)"};
    Strings actual = EntryTexts();
    for (std::string text : c.log) {
      size_t at = text.find("{p}");
      if (at != std::string::npos)
        text.replace(at, 3, line);
      const size_t i = expected.size();
      expected.push_back(i < actual.size() ? TakeSeconds(text, actual[i], c.fewest, c.most) : text);
    }
    EXPECT_EQ(actual, expected);
  }
}

// Each plug-in of a taken branch is preceded by the hand-off of the list so far to the peer
// cache: the peers hear of the files collected before it also when the plug-in fails.
TEST_F(ClientExtractionTest, ThePeerCacheHearsOfTheListSoFarBeforeEachPlugInRuns) {
  peers.ranMark = root.Path() + "/ran";
  const std::string good = Plugin("good.sh", "exit 0");
  const std::string bad = Plugin("bad.sh", "touch '" + peers.ranMark + "'; exit 3");
  const std::string itemA = "add prefetch item name=a sha1=" + sha1A + " size=3 url=http://r/a\n";
  const std::string itemB = "add prefetch item name=b sha1=" + sha1B + " size=3 url=http://r/b\n";
  const std::string script = "begin prefetch block\n" + itemA + "collect prefetch items\n" +
                             "if {false}\nexecute prefetch plug-in " + good + "\nendif\n" +
                             "execute prefetch plug-in " + good + "\n" + itemB +
                             "execute prefetch plug-in " + bad + "\nend prefetch block\n";
  Outcome out = Walk(script);
  EXPECT_EQ(out.error, "Execute prefetch plug-in returned non-zero exit code.");
  EXPECT_EQ(peers.calls, (Strings{"site 42 a", "site 42 a b"}));
  struct stat s;
  EXPECT_EQ(::stat(peers.ranMark.c_str(), &s), 0) << "the failing plug-in ran after the hand-off";
}

TEST_F(ClientExtractionTest, APlugInThatOverrunsIsBannedUntilRestart) {
  std::string program = Plugin("Stuck.sh", "exec sleep 60");
  const std::string script =
      "begin prefetch block\nexecute prefetch plug-in " + program + "\nend prefetch block\n";
  Outcome out = Walk(script, 1);
  EXPECT_EQ(out.error, "Execute prefetch plug-in taking too long to execute.");
  EXPECT_EQ(
      EntryTexts(),
      (Strings{"Starting PrefetchPlugIn 'execute prefetch plug-in' " + program + " (action 42)",
               "'execute prefetch plug-in' didn't complete within 1 seconds. Black "
               "listing plug-ins matching the hash of 'sha256' name of 'Stuck.sh' until "
               "agent is restarted."}));
  std::vector<CopiedUString<UTF8>> banned;
  GetBlackListedPlugins(banned);
  ASSERT_EQ(banned.size(), 1u);

  // The same file again, or one of the same name elsewhere: refused at once.
  std::string sameName = root.Path() + "/sub";
  ::mkdir(sameName.c_str(), 0777);
  std::ofstream(sameName + "/stuck.sh") << "#!/bin/sh\nexit 0\n";
  ::chmod((sameName + "/stuck.sh").c_str(), 0755);
  for (const std::string& p : {program, sameName + "/stuck.sh"}) {
    SCOPED_TRACE(p);
    EXPECT_EQ(Walk("begin prefetch block\nexecute prefetch plug-in " + p + "\nend prefetch block\n")
                  .error,
              "Execute prefetch plug-in attempting to reuse plug-in which took too long "
              "earlier.");
  }
}

TEST_F(ClientExtractionTest, PlugInLinesThatRunNothing) {
  Outcome empty =
      Walk("begin prefetch block\nexecute prefetch plug-in {\"\"}\nend prefetch block\n");
  EXPECT_EQ(empty.error, "");
  Outcome broken =
      Walk("begin prefetch block\nexecute prefetch plug-in {1 +}\nend prefetch block\n");
  EXPECT_EQ(broken.error, "Execute prefetch plug-in relevance substitution failure.");
  Outcome missing = Walk("begin prefetch block\nexecute prefetch plug-in " + root.Path() +
                         "/none.sh\nend prefetch block\n");
  EXPECT_EQ(missing.error, "Execute prefetch plug-in failed to launch process.");
  std::string killed = Plugin("killed.sh", "kill -9 $$");
  Outcome signalled =
      Walk("begin prefetch block\nexecute prefetch plug-in " + killed + "\nend prefetch block\n");
  EXPECT_EQ(signalled.error, "Execute prefetch plug-in failed to launch process.");
  context.stopRequest = true;
  std::string program = Plugin("p.sh", "exec sleep 60");
  Outcome stopped =
      Walk("begin prefetch block\nexecute prefetch plug-in " + program + "\nend prefetch block\n");
  EXPECT_EQ(stopped.error, "Execute prefetch plug-in failed to launch process.");
  EXPECT_EQ(EntryTexts().back(),
            "execute prefetch plug-in command interrupted because ORVClient is stopping");
}

const std::string kTwoItems =
    "begin prefetch block\n"
    "add prefetch item name=a sha1=" +
    sha1A +
    " size=3 url=http://r/a\n"
    "add prefetch item name=b sha1=" +
    sha1B +
    " size=3 url=http://r/b\n"
    "end prefetch block\n";

TEST_F(ClientExtractionTest, FilesAtHandArePutInPlace) {
  WriteFile(downloads + "/2", "bbb");
  Outcome out = Walk(kTwoItems);
  ASSERT_EQ(out.error, "");
  EXPECT_FALSE(out.result);
  ASSERT_EQ(out.list.GetCount(), 2u);
  EXPECT_TRUE(out.list.GetDownloadFileInfo(0).HashVerified());
  EXPECT_TRUE(out.list.GetDownloadFileInfo(1).HashVerified());
  EXPECT_EQ(relations.calls, (Strings{"relate 2", "push 0 from cache tf named", "verify 1 2 5",
                                      "push 1 from work tt named"}));
}

TEST_F(ClientExtractionTest, AFileNotAtHandIsNeeded) {
  relations.entries[0].pushes = false;
  relations.entries[1].folded = true;
  Outcome out = Walk(kTwoItems);
  ASSERT_EQ(out.error, "");
  EXPECT_TRUE(out.result);
  EXPECT_FALSE(out.list.GetDownloadFileInfo(0).HashVerified());
  EXPECT_EQ(relations.calls, (Strings{"relate 2", "push 0 from cache tf named"}));
}

TEST_F(ClientExtractionTest, BadFilesAreAllFoundThenReported) {
  WriteFile(downloads + "/1", "xxx");
  WriteFile(downloads + "/2", "yyy");
  relations.entries[0].hashMatches = false;
  relations.entries[1].hashMatches = false;
  Outcome out = Walk(kTwoItems);
  EXPECT_EQ(out.error, "mismatch sha1:bad0, sha1:bad1 | 1, 2");
  struct stat s;
  EXPECT_NE(::stat((downloads + "/1").c_str(), &s), 0);
  EXPECT_NE(::stat((downloads + "/2").c_str(), &s), 0);
}

TEST_F(ClientExtractionTest, WithoutRelationsEveryRequiredFileIsNeeded) {
  EXPECT_TRUE(Walk(kTwoItems, 60, false).result);
  EXPECT_FALSE(Walk("parameter \"n\"=\"v\"\n", 60, false).result);
}

}  // namespace

namespace {

TEST_F(ClientExtractionTest, AStopMayAskForARetryLater) {
  context.stopRequest = true;
  std::string program = Plugin("p.sh", "exec sleep 60");
  const std::string script =
      "begin prefetch block\nexecute prefetch plug-in " + program + "\nend prefetch block\n";
  for (const char* retry : {"0", "1"}) {
    SCOPED_TRACE(retry);
    SetTextSetting("_ORVClient_ActionManager_SpecialPrefetchPlugInInterruptedRetry", retry);
    EXPECT_EQ(Walk(script).error, std::string(retry) == "1"
                                      ? "Execute prefetch plug-in interrupted by orvclient stop."
                                      : "Execute prefetch plug-in failed to launch process.");
  }
}

}  // namespace

}  // namespace orv::action_engine

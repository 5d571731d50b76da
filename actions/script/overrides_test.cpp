#include "actions/script/overrides.h"
#include "testing/foundation/test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace orv::script {

using namespace orv::base;

namespace {

using O = Overrides;
using P = ActionShellParser;

struct Case {
  std::string line;
  O::KeywordEnum keyword;
  O::ValueEnum value;
  std::string text;
  uint32_t number;
  size_t consumed;
};

TEST(Overrides, LookupReadsKeywordLines) {
  const Case cases[] = {
      {"completion = Job", O::KW_COMPLETION, O::VAL_COMPLETION_JOB, "", 0, 16},
      {"  COMPLETION=process rest", O::KW_COMPLETION, O::VAL_COMPLETION_PROCESS, "", 0, 20},
      {"completion=jobs", O::KW_COMPLETION, O::VAL_INVALID, "", 0, 11},
      {"completion job", O::KW_UNKNOWN, O::VAL_INVALID, "", 0, 0},
      {"timeout_seconds=", O::KW_TIMEOUT_SECONDS, O::VAL_TIMEOUT_EMPTY, "", 0, 16},
      {"timeout_seconds=abc", O::KW_TIMEOUT_SECONDS, O::VAL_INVALID, "", 0, 19},
      {"timeout_seconds = 30", O::KW_TIMEOUT_SECONDS, O::VAL_TIMEOUT_GIVEN, "", 30, 20},
      {"timeout_seconds=4294967295", O::KW_TIMEOUT_SECONDS, O::VAL_TIMEOUT_GIVEN, "", 4294967295u,
       26},
      {"timeout_seconds=4294967296", O::KW_TIMEOUT_SECONDS, O::VAL_INVALID, "", 0, 26},
      {"timeout_seconds=-1", O::KW_TIMEOUT_SECONDS, O::VAL_INVALID, "", 0, 18},
      {"runas=localuser", O::KW_RUNAS, O::VAL_RUNAS_LOCALUSER, "", 0, 15},
      {"runas=currentuser", O::KW_RUNAS, O::VAL_RUNAS_CURRENTUSER, "", 0, 17},
      {"runas=agent", O::KW_RUNAS, O::VAL_RUNAS_AGENT, "", 0, 11},
      {"user=alice", O::KW_USER, O::VAL_USER_GIVEN, "alice", 0, 10},
      {"user=\"J\xc3\xa9r\xc3\xb4me D\"", O::KW_USER, O::VAL_USER_GIVEN, "J\xc3\xa9r\xc3\xb4me D",
       0, 17},
      {"user=\"a\"", O::KW_USER, O::VAL_USER_GIVEN, "a", 0, 8},
      {"user=\"\"", O::KW_USER, O::VAL_USER_EMPTY, "", 0, 7},
      {"user=", O::KW_USER, O::VAL_USER_EMPTY, "", 0, 5},
      {"user=\"open", O::KW_USER, O::VAL_USER_INVALID, "'", 0, 10},
      {"username=x", O::KW_UNKNOWN, O::VAL_INVALID, "", 0, 0},
      {"targetuser=bob", O::KW_TARGETUSER, O::VAL_TARGETUSER_GIVEN, "bob", 0, 14},
      {"password=\"a\"\"b\"", O::KW_PASSWORD, O::VAL_PASSWORD_GIVEN, "a\"b", 0, 15},
      {"password=\"x y\"", O::KW_PASSWORD, O::VAL_PASSWORD_GIVEN, "x y", 0, 14},
      {"password=Required", O::KW_PASSWORD, O::VAL_PASSWORD_REQUIRED, "", 0, 17},
      {"password=impersonate", O::KW_PASSWORD, O::VAL_PASSWORD_IMPERSONATE, "", 0, 20},
      {"password=system", O::KW_PASSWORD, O::VAL_PASSWORD_SYSTEM, "", 0, 15},
      {"password=empty", O::KW_PASSWORD, O::VAL_PASSWORD_EMPTY, "", 0, 14},
      {"password=systemx", O::KW_PASSWORD, O::VAL_INVALID, "", 0, 16},
      {"password=", O::KW_PASSWORD, O::VAL_INVALID, "", 0, 9},
      {"password=\"\"", O::KW_PASSWORD, O::VAL_INVALID, "", 0, 11},
      // An unclosed quoted password is refused, never taken as a password.
      {"password=\"secret", O::KW_PASSWORD, O::VAL_INVALID, "", 0, 16},
      {"disposition=Terminate", O::KW_DISPOSITION, O::VAL_DISPOSITION_TERMINATE, "", 0, 21},
      {"hidden=true", O::KW_HIDDEN, O::VAL_HIDDEN_TRUE, "", 0, 11},
      {"asadmin=interactive", O::KW_ASADMIN, O::VAL_ASADMIN_INTERACTIVE, "", 0, 19},
      {"priority=low", O::KW_PRIORITY, O::VAL_PRIORITY_LOW, "", 0, 12},
      {"frobnicate=1", O::KW_UNKNOWN, O::VAL_INVALID, "", 0, 0},
      {"", O::KW_UNKNOWN, O::VAL_INVALID, "", 0, 0},
  };
  for (const Case& c : cases) {
    for (P::CommandType command : {P::CMD_RUN, P::CMD_WAIT}) {
      O::KeywordEnum keyword;
      O::ValueEnum value;
      CopiedUString<UTF8> text = U8("stale");
      uint32_t number = 99;
      size_t consumed = O::Lookup(command, TextRef(c.line), keyword, value, text, number);
      EXPECT_EQ(keyword, c.keyword) << c.line;
      EXPECT_EQ(value, c.value) << c.line;
      EXPECT_EQ(StringOf(text.Ref()), c.text) << c.line;
      EXPECT_EQ(number, c.number) << c.line;
      EXPECT_EQ(consumed, c.consumed) << c.line;
    }
  }
}

TEST(Overrides, OnlyRunAndWaitHaveOverrides) {
  for (P::CommandType command :
       {P::CMD_RUNHIDDEN, P::CMD_DELETE, P::CMD_NONE, P::CMD_WAITDETACHED}) {
    O::KeywordEnum keyword;
    O::ValueEnum value;
    CopiedUString<UTF8> text;
    uint32_t number;
    EXPECT_EQ(O::Lookup(command, U8("completion=job"), keyword, value, text, number), 0u);
    EXPECT_EQ(keyword, O::KW_UNKNOWN);
    EXPECT_EQ(value, O::VAL_INVALID);
  }
}

TEST(Overrides, DispositionWords) {
  struct {
    std::string text;
    O::ValueEnum value;
    size_t consumed;
  } cases[] = {
      {"abandon", O::VAL_DISPOSITION_ABANDON, 7},
      {"  TERMINATE x", O::VAL_DISPOSITION_TERMINATE, 11},
      {"terminated", O::VAL_INVALID, 0},
      {"", O::VAL_INVALID, 0},
  };
  for (const auto& c : cases) {
    O::ValueEnum value;
    EXPECT_EQ(O::GetDispositionValue(TextRef(c.text), value), c.consumed) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
}

TEST(Overrides, EndOverrideBlock) {
  struct {
    const char* word;
    std::string line;
    bool ends;
  } cases[] = {
      {"wait", "WAIT\tx", true},      {"wait", "  wait /bin/x  ", true},
      {"wait", "waitx", false},       {"wait", "wait", false},
      {"wait", "waits x", false},     {"wait", "waithidden x", false},
      {"run", "run /bin/true", true}, {"run", "wait /bin/true", false},
  };
  for (const auto& c : cases) {
    std::string word = c.word;
    EXPECT_EQ(O::EndOverrideBlock(TextRef(word), TextRef(c.line)), c.ends)
        << c.word << " / " << c.line;
  }
}

TEST(Overrides, DefaultsAndAcceptedKeywords) {
  EXPECT_EQ(ProgramExecuteOverrides::Defaults(P::CMD_WAIT).completion, O::VAL_COMPLETION_PROCESS);
  ProgramExecuteOverrides run = ProgramExecuteOverrides::Defaults(P::CMD_RUN);
  EXPECT_EQ(run.completion, O::VAL_COMPLETION_NONE);
  EXPECT_EQ(run.runas, O::VAL_RUNAS_AGENT);
  EXPECT_EQ(run.password, O::VAL_PASSWORD_NONE);
  EXPECT_EQ(run.disposition, O::VAL_DISPOSITION_ABANDON);
  EXPECT_EQ(run.timeoutSeconds, 0u);
  for (uint32_t k = 0; k <= O::KW_UNKNOWN; ++k) {
    bool accepted = k == O::KW_COMPLETION || k == O::KW_RUNAS || k == O::KW_USER ||
                    k == O::KW_PASSWORD || k == O::KW_TIMEOUT_SECONDS || k == O::KW_DISPOSITION;
    EXPECT_EQ(O::AcceptedOnThisSystem(O::KeywordEnum(k)), accepted) << k;
  }
  EXPECT_EQ(StringOf(O::KeywordWord(O::KW_TIMEOUT_SECONDS)), "timeout_seconds");
  EXPECT_EQ(O::KeywordWord(O::KW_RESERVED).SizeInUnits(), 0u);
}

}  // namespace

}  // namespace orv::script

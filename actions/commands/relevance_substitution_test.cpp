#include "actions/commands/relevance_substitution.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "content/evaluation/expression_message_maker.h"
#include "content/evaluation/guard_receivers.h"
#include "relevance/engine/evaluation_interface.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/engine/inspector_expression.h"
#include "testing/foundation/death_tests.h"
#include "testing/foundation/test_support.h"
#include "testing/exchange/site_recorder.h"

using namespace orv::evaluation;
using namespace orv::relevance_engine;
using namespace orv::base;

namespace orv::commands {

namespace {

struct Installed {
  Installed() { InstallGuardExpressionEngine(); }
};
const Installed installed;

struct Context : InspectorContext {};

int prepared = 0;
void CountPrepare() {
  ++prepared;
}

bool CopyToLocal(const UStringRef<UTF8>& in, AutoUString<Local8Bit>& out, const char*) {
  out = MakeUString(UStringRef<Local8Bit>(in.begin(), in.begin() + in.SizeInUnits()));
  return true;
}
// Fails every argument holding a byte above 0x7F, as a local set without it would.
bool AsciiToLocal(const UStringRef<UTF8>& in, AutoUString<Local8Bit>& out, const char* caller) {
  for (std::uint64_t i = 0; i < in.SizeInUnits(); ++i)
    if (in.begin()[i] > 0x7F)
      return false;
  return CopyToLocal(in, out, caller);
}

// The diagnostic lines written so far, without their "debug: " mark; forgets them.
std::vector<std::string> DebugLines(SiteRecorder& recorder) {
  std::vector<std::string> lines;
  for (const std::string& line : recorder.Take("debug: "))
    lines.push_back(line.substr(7));
  return lines;
}

TEST(RelevanceSubstitutionText, BracesAndExpressions) {
  struct Case {
    std::string text;
    bool ok;
    std::string result;
    int prepares;
  } cases[] = {
      {"", true, "", 0},
      {"{{", true, "{", 0},
      {"a}b }}", true, "a}b }}", 0},
      {"{{}", true, "{}", 0},
      {"{\"a}}b\"}", true, "a}b", 1},
      // A final "{" opens nothing.
      {"trail {", true, "trail {", 0},
      {"{", true, "{", 0},
      {"{\"x\"}{", true, "x{", 1},
      {"{\"x\"", false, "", 0},
      {"{\"x\"} and {\"y\"", false, "", 1},
      {"{(\"a\"; \"b\")}", true, "ab", 1},
      {"[{number of \"a\" whose (false)}][{(\"a\"; \"b\") whose (false)}]", true, "[0][]", 2},
      {"[{\"a\" whose (false)}]", false, "", 1},
      {"{\"1\"}{\"2\"}{\"3\"}", true, "123", 3},
      {"{1 +}", false, "", 1},
      {"value {\"{x}}\"}", true, "value {x}", 1},
  };
  Context context;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    prepared = 0;
    AutoUString<UTF8> out = MakeUString(U8("stale"));
    EXPECT_EQ(RelevanceSubstitution::SubstituteStrings(TextRef(c.text), out, &context, nullptr,
                                                       &CountPrepare),
              c.ok);
    if (c.ok) {
      EXPECT_EQ(StringOf(out), c.result);
    } else {
      EXPECT_EQ(StringOf(out), "");
    }
    EXPECT_EQ(prepared, c.prepares);
  }
}

TEST(RelevanceSubstitutionText, FailuresAreLoggedWithoutTheText) {
  Context context;
  SiteRecorder recorder;
  recorder.Install();
  AutoUString<UTF8> out;
  EXPECT_FALSE(RelevanceSubstitution::SubstituteStrings(U8("secret {\"pw\""), out, &context,
                                                        nullptr, nullptr));
  std::vector<std::string> lines = DebugLines(recorder);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "RelevanceSubstitution::SubstituteStrings() error, can't find matching '}'");
  EXPECT_FALSE(RelevanceSubstitution::SubstituteStrings(U8("secret {1 +}"), out, &context, nullptr,
                                                        nullptr));
  lines = DebugLines(recorder);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "RelevanceSubstitution::SubstituteStrings() error, returning false");
  for (const std::string& line : lines)
    EXPECT_EQ(line.find("secret"), std::string::npos) << line;
}

TEST(RelevanceSubstitutionText, NoEngineIsAFailureNotAnException) {
  Context context;
  SetInspectorExpressionEngine(nullptr);
  AutoUString<UTF8> out;
  bool ok = true;
  EXPECT_NO_THROW(
      ok = RelevanceSubstitution::SubstituteStrings(U8("{1}"), out, &context, nullptr, nullptr));
  InstallGuardExpressionEngine();
  EXPECT_FALSE(ok);
}

TEST(RelevanceSubstitutionText, EvaluateAppends) {
  Context context;
  AutoUString<UTF8> out = MakeUString(U8("n="));
  EXPECT_TRUE(RelevanceSubstitution::EvaluateRelevanceAsString(U8("(\"a\"; \"b\")"), out, &context,
                                                               nullptr));
  EXPECT_EQ(StringOf(out), "n=ab");
  EXPECT_TRUE(RelevanceSubstitution::EvaluateRelevanceAsString(U8("(\"a\"; \"b\") whose (false)"),
                                                               out, &context, nullptr));
  EXPECT_EQ(StringOf(out), "n=ab");
  EXPECT_FALSE(
      RelevanceSubstitution::EvaluateRelevanceAsString(U8("(1 +"), out, &context, nullptr));
}

TEST(RelevanceSubstitutionText, ParsingForm) {
  Context context;
  struct Case {
    const char* expression;
    bool ok;
    const char* typeName;
  } cases[] = {
      {"1 + 2", true, "integer"},
      {"\"a\"", true, "string"},
      {"1 +", false, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    StringGuardReceiver receiver(&context);
    unsigned char buffer[256];
    ExpressionMessageMaker messages(buffer, buffer + sizeof buffer);
    ConstData typeName;
    TimeInterval elapsed(-1);
    prepared = 0;
    EXPECT_EQ(RelevanceSubstitution::EvaluateRelevanceAsString(
                  TextRef(c.expression), receiver, typeName, elapsed, messages, &CountPrepare),
              c.ok);
    EXPECT_EQ(prepared, 1);
    if (c.ok) {
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(typeName.Start()), typeName.Length()),
                c.typeName);
      EXPECT_GE(elapsed, TimeInterval::Zero());
      EXPECT_EQ(messages.Text().Length(), 0u);
    } else {
      EXPECT_NE(messages.Text().Length(), 0u);
    }
  }
}

std::vector<std::string> Argv(const std::string& line) {
  char** argv = RelevanceSubstitution::ConvertToArgv(TextRef(line));
  std::vector<std::string> out;
  if (argv == nullptr)
    return {"<null>"};
  for (char** a = argv; *a != nullptr; ++a) {
    out.push_back(*a);
    std::free(*a);
  }
  std::free(argv);
  return out;
}

TEST(RelevanceSubstitutionArgv, Splitting) {
  RelevanceSubstitution::SetTranscodeFunctions(&CopyToLocal, nullptr, nullptr);
  using V = std::vector<std::string>;
  struct Case {
    std::string line;
    V argv;
  } cases[] = {
      {"", V{"<null>"}},
      {" \t  ", V{"<null>"}},
      {"run", V{"run"}},
      {"  run \t a  b ", V{"run", "a", "b"}},
      {"a \"b c\" d", V{"a", "b c", "d"}},
      {"a\"b c\"d", V{"ab cd"}},
      {"\"a\\\"b\"", V{"a\"b"}},
      {"a\\\"b c\"", V{"a\\b c"}},
      {"a\\b", V{"a\\b"}},
      {"first \"unclosed second", V{"first"}},
      {"\"unclosed", V{"<null>"}},
      {"\"\"", V{""}},
      {"x \"\" y", V{"x", "", "y"}},
      {"\xC3\xA9t\xC3\xA9 \"\xC3\xA0 b\"", V{"\xC3\xA9t\xC3\xA9", "\xC3\xA0 b"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Argv(c.line), c.argv) << c.line;

  RelevanceSubstitution::SetTranscodeFunctions(&AsciiToLocal, nullptr, nullptr);
  EXPECT_EQ(Argv("ok \xC3\xA9"), V{"<null>"});
  EXPECT_EQ(Argv("ok fine"), (V{"ok", "fine"}));
  // The transcoding is the program's to install: splitting without it is a programming fault.
  RelevanceSubstitution::SetTranscodeFunctions(nullptr, nullptr, nullptr);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ORV_EXPECT_DEATH(Argv("ok"),
                   "seam RelevanceSubstitution::TranscodeFunctions called but not installed");
  EXPECT_EQ(Argv(""), V{"<null>"});
}

TEST(RelevanceSubstitutionArgv, FirstArgument) {
  struct Case {
    std::string line;
    std::string first;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {"\"x y\" z", "x y"},
      {"  cmd\targ", "cmd"},
      {"\"unclosed", ""},
      {"\"\xC3\xA9 a\"b", "\xC3\xA9 ab"},
  };
  for (const Case& c : cases) {
    AutoUString<UTF8> out = MakeUString(U8("stale"));
    RelevanceSubstitution::GetFirstArgument(out, TextRef(c.line));
    EXPECT_EQ(StringOf(out), c.first) << c.line;
  }
}

TEST(RelevanceSubstitutionText, Examples) {
  Context context;
  AutoUString<UTF8> out;
  EXPECT_TRUE(RelevanceSubstitution::SubstituteStrings(U8("a {{b}} {\"c\" & \"}}\"}"), out,
                                                       &context, nullptr, nullptr));
  EXPECT_EQ(StringOf(out), "a {b}} c}");
  RelevanceSubstitution::SetTranscodeFunctions(&CopyToLocal, nullptr, nullptr);
  EXPECT_EQ(Argv("run \"a b\"c"), (std::vector<std::string>{"run", "a bc"}));
  RelevanceSubstitution::SetTranscodeFunctions(nullptr, nullptr, nullptr);
}

}  // namespace

}  // namespace orv::commands

// The operating system, environment and locale inspectors end to end, through the
// plain-function interface, each answer taken from the machine's own tools: uname,
// /etc/os-release read by the shell, env, locale, python3 for the byte order and
// /proc/stat for the boot time.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "inspectors/network/operating_system.h"
#include "testing/foundation/death_tests.h"
#include "testing/foundation/test_support.h"
#include "testing/relevance/expression_table.h"

using namespace orv::values;

namespace orv::network {

using namespace orv::evaluation;

namespace {

using expression_table::Evaluate;
using expression_table::kNone;

// Drops every trailing newline and carriage return, because the expected answers carry no line
// end.
std::string Line(const std::string& command) {
  std::string out = CheckedOutput(command);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
    out.pop_back();
  return out;
}

struct Case {
  std::string expression;
  std::string answer;
};

// Each row in one piece and cut at every position.
void ExpectRows(const std::vector<Case>& rows) {
  // For an expression of n characters this makes n + 2 evaluations: one uncut, then one cut at
  // each position from 0 to n, both ends included.
  for (const Case& row : rows) {
    EXPECT_EQ(Evaluate(row.expression, {}), row.answer) << row.expression;
    for (std::size_t cut = 0; cut <= row.expression.size(); ++cut)
      EXPECT_EQ(Evaluate(row.expression, {cut}), row.answer) << row.expression << " cut " << cut;
  }
}

TEST(OperatingSystemExpressions, AgreeWithUname) {
  ORV_REQUIRE_TOOL("uname", "python3", "sed", "awk");
  const std::string system = Line("uname -s"), release = Line("uname -r"),
                    version = Line("uname -v"), machine = Line("uname -m"), node = Line("uname -n");
  // Drops everything before the first digit, then everything from the first dot: 6.8.0-generic
  // gives 6.
  const std::string major = Line("uname -r | sed 's/^[^0-9]*//; s/[.].*//'");
  const std::string order = Line("python3 -c 'import sys; print(sys.byteorder)'");
  const std::string btime = Line("awk '$1 == \"btime\" {print $2}' /proc/stat");
  // Sourcing the file lets the shell remove the quotes around the value. Without a pretty name the
  // expected display name is system and release.
  std::string pretty = Line(". /etc/os-release 2>/dev/null; printf %s \"$PRETTY_NAME\"");
  if (pretty.empty())
    pretty = system + " " + release;
  bool little = order == "little";
  // release and build both answer uname -v, while the uname -r text appears in the name and the
  // version. Boot time is made comparable with btime by subtracting the epoch and dividing by one
  // second. Uptime changes between evaluations, so only its sign is checked.
  ExpectRows({
      {"name of operating system", "string: " + system + " " + release},
      {"operating system as string", "string: " + system + " " + release + " (" + version + ")"},
      {"release of operating system", "string: " + version},
      {"build of operating system", "string: " + version},
      {"machine of operating system", "string: " + machine},
      {"architecture of operating system", "string: " + machine},
      {"display name of operating system", "string: " + pretty},
      {"version of operating system = version \"" + release + "\"", "boolean: True"},
      {"major version of operating system", "integer: " + major},
      {"codename of operating system", kNone},
      {"product info string of operating system", kNone},
      {"windows of operating system", "boolean: False"},
      {"mac of operating system", "boolean: False"},
      {"unix of operating system", "boolean: True"},
      {"little endian of operating system", std::string("boolean: ") + (little ? "True" : "False")},
      {"big endian of operating system", std::string("boolean: ") + (little ? "False" : "True")},
      {"hostname", "string: " + node},
      {"host name", "string: " + node},
      {"computer name", "string: " + node},
      {"(boot time of operating system - \"Thu, 01 Jan 1970 00:00:00 +0000\" as time) / second",
       "integer: " + btime},
      {"uptime of operating system > 0 * second", "boolean: True"},
  });
}

TEST(OperatingSystemExpressions, DomainNameAgreesWithDomainname) {
  ORV_REQUIRE_TOOL("domainname");
  std::string domain = Line("domainname");
  // domainname prints (none) when no domain is set; the expected answer is then an empty string,
  // not a missing value.
  if (domain == "(none)")
    domain.clear();
  ExpectRows({{"domain name", "string: " + domain}, {"domainname", "string: " + domain}});
}

bool FixedDnsName(std::string& name) {
  name = "orvt-host.example.test";
  return true;
}
// Returning false without touching the name is how a source reports that there is none.
bool NoDnsName(std::string&) {
  return false;
}

TEST(OperatingSystemExpressions, DnsNameComesFromTheInstalledSource) {
  SetDnsNameSource(&FixedDnsName);
  ExpectRows({{"dns name", "string: orvt-host.example.test"}});
  SetDnsNameSource(&NoDnsName);
  ExpectRows({{"dns name", kNone}});
  // The source is the program's to install: asking without it is a programming fault.
  SetDnsNameSource(nullptr);
  // The threadsafe style runs the death test in a freshly started copy of the test program rather
  // than in a bare fork. The death happens in that child, so the test carries on here.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ORV_EXPECT_DEATH(ExpectRows({{"dns name", kNone}}),
                   "seam DnsNameSource called but not installed");
}

// Every variable of "environment" is one env reports, and the other way round (less the
// PWD that the shell starting env sets).
TEST(EnvironmentExpressions, AgreeWithEnv) {
  ORV_REQUIRE_TOOL("env", "printenv");
  // The three cover a value containing the separator, an empty value, and names that differ in
  // letter case.
  setenv("ORVT_B", "x=y", 1);
  setenv("ORVT_a", "", 1);
  setenv("ORVT_Z", "z", 1);
  // Run after the setenv calls so that the child inherits them. env -0 ends each entry with a NUL,
  // so a value with a newline stays one entry.
  std::string block = CheckedOutput("env -0");
  std::set<std::string> fromEnv;
  for (std::size_t from = 0; from < block.size();) {
    std::size_t to = block.find('\0', from);
    if (to == std::string::npos)
      to = block.size();
    std::string entry = block.substr(from, to - from);
    if (entry.rfind("PWD=", 0) != 0 && entry.find('=') != std::string::npos &&
        entry.find('\n') == std::string::npos)
      fromEnv.insert(entry);
    from = to + 1;
  }
  std::string answer =
      Evaluate("(name of it & \"=\" & value of it) of variables of environment", {});
  ASSERT_EQ(answer.rfind("plural string: ", 0), 0u) << answer;
  std::set<std::string> fromInspector;
  std::string values = answer.substr(15);
  // The bound includes the end so that an empty last piece is still taken; the step of 3 skips the
  // separator. Sets are compared, so order does not matter.
  for (std::size_t from = 0; from <= values.size();) {
    std::size_t to = values.find(" | ", from);
    if (to == std::string::npos)
      to = values.size();
    std::string entry = values.substr(from, to - from);
    if (entry.rfind("PWD=", 0) != 0 && entry.find('\n') == std::string::npos)
      fromInspector.insert(entry);
    from = to + 3;
  }
  EXPECT_EQ(fromInspector, fromEnv);
  // The variables were set in the order B, a, Z and are listed as B, Z, a, capitals before small
  // letters. orvt_b finds nothing because names match by case.
  ExpectRows({
      {"value of variable \"PATH\" of environment", "string: " + Line("printenv PATH")},
      {"value of variable \"ORVT_B\" of environment", "string: x=y"},
      {"variable \"ORVT_a\" of environment as string", "string: ORVT_a = "},
      {"variable \"orvt_b\" of environment", kNone},
      {"names of variables whose (name of it starts with \"ORVT_\") of environment",
       "plural string: ORVT_B | ORVT_Z | ORVT_a"},
  });
  unsetenv("ORVT_B");
  unsetenv("ORVT_a");
  unsetenv("ORVT_Z");
}

// The test program never sets its locale, so it runs under the neutral "C" and the system
// locale comes from LANG, then LC_CTYPE. Where LANG names a locale, locale shows it as the
// character-type locale; without LANG the search ends at "en" whatever LC_CTYPE says, and
// "C.UTF-8" is a locale of its own, without a display name.
TEST(SystemLocaleExpressions, FollowLangThenLcCtype) {
  ORV_REQUIRE_TOOL("locale");
  // The inspector keeps the character-type locale it first sees, so the rows below rely on it
  // being the neutral C; otherwise LANG and LC_CTYPE would not be consulted.
  ASSERT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C");
  // LC_ALL would override LANG and LC_CTYPE in what locale prints.
  unsetenv("LC_ALL");
  auto shownCtype = [] {
    std::string out = CheckedOutput("locale 2>/dev/null");
    std::size_t at = out.find("LC_CTYPE=");
    // 9 is the length of LC_CTYPE= with its equals sign. locale puts quotes around a value it
    // derives from LANG instead of LC_CTYPE itself, and these are removed.
    std::string value = out.substr(at + 9, out.find('\n', at) - at - 9);
    if (value.size() >= 2 && value.front() == '"')
      value = value.substr(1, value.size() - 2);
    return value;
  };
  const char* oldLang = std::getenv("LANG");
  // Copied before the first setenv, which may invalidate the pointer from getenv; the pointer
  // itself is used later only to tell unset from empty.
  std::string savedLang = oldLang ? oldLang : "";
  const char* oldCtype = std::getenv("LC_CTYPE");
  std::string savedCtype = oldCtype ? oldCtype : "";

  setenv("LANG", "en_US.UTF-8", 1);
  unsetenv("LC_CTYPE");
  ExpectRows({
      {"platform id of system locale", "string: " + shownCtype()},
      {"system locale as string", "string: English (United States)"},
      {"system language", "string: English (United States)"},
      {"primary language of system ui language as string", "string: English"},
      {"primary country of system locale", "string: US"},
      {"primary codeset of system locale", "string: UTF-8"},
  });

  // x is shorter than two bytes and so neutral, and with LC_CTYPE unset the search ends at en.
  // posix in small letters is not neutral: it is taken whole, and its first two bytes, po, are the
  // expected language name. C.UTF-8 has neither a dot nor an underscore at byte 2, so it yields no
  // country and no code set.
  struct Environment {
    const char* lang;  // nullptr: unset
    const char* lcCtype;
    std::vector<Case> rows;
  } environments[] = {
      {nullptr,
       "de_DE.UTF-8",
       {{"platform id of system locale", "string: en"},
        {"system language", "string: English"},
        {"primary country of system locale", kNone}}},
      {"POSIX",
       "de_DE.UTF-8",
       {{"platform id of system locale", "string: de_DE.UTF-8"},
        {"system language", "string: German (Germany)"},
        {"system ui language as string", "string: German (Germany)"}}},
      {"C.UTF-8",
       nullptr,
       {{"platform id of system locale", "string: C.UTF-8"},
        {"system language", kNone},
        {"system locale as string", kNone},
        {"primary country of system locale", kNone},
        {"primary codeset of system locale", kNone}}},
      {"C.UTF-8", "de_DE.UTF-8", {{"platform id of system locale", "string: C.UTF-8"}}},
      {"x", nullptr, {{"platform id of system locale", "string: en"}}},
      {"posix",
       "de_DE.UTF-8",
       {{"platform id of system locale", "string: posix"}, {"system language", "string: po"}}},
  };
  // LANG and LC_CTYPE are read at every evaluation while the captured locale is neutral, so
  // changing them takes effect within one process.
  for (const Environment& e : environments) {
    SCOPED_TRACE(std::string("LANG=") + (e.lang ? e.lang : "(unset)") +
                 " LC_CTYPE=" + (e.lcCtype ? e.lcCtype : "(unset)"));
    if (e.lang)
      setenv("LANG", e.lang, 1);
    else
      unsetenv("LANG");
    if (e.lcCtype)
      setenv("LC_CTYPE", e.lcCtype, 1);
    else
      unsetenv("LC_CTYPE");
    ExpectRows(e.rows);
  }

  if (oldLang)
    setenv("LANG", savedLang.c_str(), 1);
  else
    unsetenv("LANG");
  if (oldCtype)
    setenv("LC_CTYPE", savedCtype.c_str(), 1);
  else
    unsetenv("LC_CTYPE");
}

}  // namespace

}  // namespace orv::network

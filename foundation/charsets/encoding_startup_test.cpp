#include "foundation/charsets/encoding_startup.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unicode/ucnv.h>
#include <unistd.h>

#include <clocale>
#include <functional>
#include <string>

#include "foundation/base/text/local8bit.h"
#include "foundation/charsets/character_set.h"
#include "testing/foundation/test_support.h"

namespace orv::charsets {

using namespace orv::base;

namespace {

// The locale, ICU's default converter and the encodings are process-wide and set once, so
// each scenario runs in a child process of its own and reports a text back.
std::string InChild(const std::function<std::string()>& scenario) {
  int fds[2];
  if (pipe(fds) != 0)
    return "pipe failed";
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::string text = scenario();
    ssize_t ignored = write(fds[1], text.data(), text.size());
    (void)ignored;
    _exit(0);
  }
  close(fds[1]);
  std::string text;
  char buffer[512];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
    text.append(buffer, size_t(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "child failed";
  return text;
}

void Environment(const char* lcAll, const char* lcCtype, const char* lang) {
  auto put = [](const char* name, const char* value) {
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  };
  put("LC_ALL", lcAll);
  put("LC_CTYPE", lcCtype);
  put("LANG", lang);
}

std::string CType() {
  const char* name = std::setlocale(LC_CTYPE, nullptr);
  return name ? name : "";
}

std::string Names() {
  return GetZQFEncodingName() + "|" + std::string(GetZQFNamedTextEncoding().Name()) + "|" +
         GetLocalEncodingName() + "|" + std::string(GetLocalEncoding().Name());
}

}  // namespace

TEST(EncodingStartup, InitialValuesAreUSAscii) {
  EXPECT_EQ(InChild(Names), "US-ASCII|US-ASCII|US-ASCII|US-ASCII");
  EXPECT_EQ(GetUTF8EncodingName(), "UTF-8");
  EXPECT_EQ(GetUTF8Encoding().Name(), "UTF-8");
}

TEST(EncodingStartup, LocaleFromTheEnvironment) {
  struct Case {
    const char* lcAll;
    const char* lcCtype;
    const char* lang;
    const char* ctype;
  } cases[] = {
      {nullptr, nullptr, "C.UTF-8", "C.UTF-8"},
      {nullptr, "C.UTF-8", "C", "C.UTF-8"},
      // "C" and "POSIX" are unusable: the variables are tried, then C.UTF-8.
      {"POSIX", nullptr, nullptr, "C.UTF-8"},
      {"C", nullptr, nullptr, "C.UTF-8"},
      // A locale the system lacks leaves "C" behind; it is passed over as well.
      {nullptr, "xx_XX.NOPE", "yy_YY.NOPE", "C.UTF-8"},
  };
  for (const Case& c : cases) {
    std::string got = InChild([&] {
      Environment(c.lcAll, c.lcCtype, c.lang);
      ICUResult r = InitializeICU();
      return std::string(r.IsSuccess() ? "ok " : "failed ") + r.Context() + " " + CType() + " " +
             ucnv_getDefaultName();
    });
    EXPECT_EQ(got, std::string("ok u_init ") + c.ctype + " UTF-8")
        << (c.lcAll ? c.lcAll : "-") << " " << (c.lcCtype ? c.lcCtype : "-") << " "
        << (c.lang ? c.lang : "-");
  }
}

TEST(EncodingStartup, ContentAndLocalEncodings) {
  struct Case {
    const char* zqf;
    const char* expected;  // content|content|local|local
  } cases[] = {
      {"", "UTF-8|UTF-8|UTF-8|UTF-8"},
      {"windows-1252", "windows-1252|windows-1252|UTF-8|UTF-8"},
      {"latin1", "ISO_8859-1:1987|ISO_8859-1:1987|UTF-8|UTF-8"},
      {"KSC_5601", "windows-949-2000|windows-949-2000|UTF-8|UTF-8"},
      {"no-such-charset", "UTF-8|UTF-8|UTF-8|UTF-8"},
  };
  for (const Case& c : cases) {
    std::string got = InChild([&] {
      Environment(nullptr, nullptr, "C.UTF-8");
      InitializeICU();
      InitializeEncoding(c.zqf, false);
      return Names();
    });
    EXPECT_EQ(got, c.expected) << c.zqf;
  }
}

TEST(EncodingStartup, LocalEncodingFollowsTheLocaleAndTheOverride) {
  std::string got = InChild([] {
    // An ASCII locale, set without InitializeICU, which would not keep it. ICU reads the
    // variables too when the locale is "C".
    Environment(nullptr, nullptr, nullptr);
    std::setlocale(LC_ALL, "C");
    InitializeEncoding("UTF-8", false);
    // The locale's code set, though ICU 72 takes UTF-8 as its default even here.
    return GetLocalEncodingName() + " " + std::string(GetLocalEncoding().Name());
  });
  EXPECT_EQ(got, "ANSI_X3.4-1968 ANSI_X3.4-1968");

  got = InChild([] {
    Environment(nullptr, nullptr, nullptr);
    std::setlocale(LC_ALL, "C");
    InitializeEncoding("UTF-8", true);
    return GetLocalEncodingName() + " " + std::string(GetLocalEncoding().Name()) + " " +
           (CType().find("UTF-8") != std::string::npos ? "utf8-locale" : CType());
  });
  EXPECT_EQ(got, "utf-8 utf-8 utf8-locale");
}

// The local encoding is the code set of the locale the start-up chose, whatever ICU's
// default converter is; local bytes are read in it. The two en_US locales are made by
// localedef into a folder of the test's own.
TEST(EncodingStartup, LocalEncodingIsTheStartupLocalesCodeSet) {
  TempFolder locales;
  const bool made =
      HaveTool("localedef") &&
      RunCommand("localedef -i en_US -f ISO-8859-1 " +
                 ShellQuote(locales.File("en_US.ISO-8859-1")) + " >/dev/null 2>&1") == 0 &&
      RunCommand("localedef -i en_US -f UTF-8 " + ShellQuote(locales.File("en_US.UTF-8")) +
                 " >/dev/null 2>&1") == 0;
  ORV_REQUIRE_PEER(made,
                   "the locales en_US.ISO-8859-1 and en_US.UTF-8 made by localedef "
                   "(locales package)");
  struct Case {
    const char* lcAll;
    const char* expected;  // local encoding | UTF-8? | the bytes "b\xFF" read as UTF-8
  } cases[] = {
      // C and POSIX cannot hold a byte past 0x7F: the start-up takes C.UTF-8 for them.
      {"C", "UTF-8|utf8|b\xFF"},
      {"POSIX", "UTF-8|utf8|b\xFF"},
      {"C.UTF-8", "UTF-8|utf8|b\xFF"},
      {"en_US.UTF-8", "UTF-8|utf8|b\xFF"},
      {"en_US.ISO-8859-1", "ISO_8859-1:1987|other|b\xC3\xBF"},
  };
  for (const Case& c : cases) {
    std::string got = InChild([&] {
      setenv("LOCPATH", locales.Path().c_str(), 1);
      Environment(c.lcAll, nullptr, nullptr);
      InitializeICU();
      InitializeEncoding("", false);
      const char bytes[] = "b\xFF";
      const auto* p = reinterpret_cast<const uint8_t*>(bytes);
      AutoUString<UTF8> text = base::UnixPlatform::ToUTF8(UStringRef<Local8Bit>(p, p + 2));
      return GetLocalEncodingName() + "|" +
             (base::UnixPlatform::Local8BitIsUTF8() ? "utf8" : "other") + "|" +
             std::string(reinterpret_cast<const char*>(text.begin()), text.SizeInUnits());
    });
    EXPECT_EQ(got, c.expected) << c.lcAll;
  }
}

// From InitializeEncoding on, paths and names are in the local encoding, whatever locale
// the C library is put in afterwards (the query tools set LC_CTYPE from the environment
// again at the end of their start-up); before it they follow the C library's locale.
TEST(EncodingStartup, LocalTextIsInTheLocalEncodingOnceItIsFixed) {
  for (bool overrideToUTF8 : {false, true}) {
    std::string got = InChild([overrideToUTF8] {
      Environment(nullptr, nullptr, "C");
      std::setlocale(LC_ALL, "C");
      std::string text;
      try {
        base::UnixPlatform::MakeLocalString(U8("/d/\xC3\xA9.txt"));
        text = "converted before ";
      } catch (const base::UnixPlatform::WideToMultiByteConvertError&) {
        text = "refused before ";
      }
      InitializeICU();
      InitializeEncoding("windows-1252", overrideToUTF8);
      std::setlocale(LC_ALL, "C");
      AutoUString<Local8Bit> path = base::UnixPlatform::MakeLocalString(U8("/d/\xC3\xA9.txt"));
      text += std::string(reinterpret_cast<const char*>(path.begin()), path.SizeInUnits());
      const bool same = base::UnixPlatform::IANAEncodingName(Local8Bit()) == GetLocalEncoding() &&
                        base::UnixPlatform::Local8BitIsUTF8();
      return text + (same ? " same" : " other");
    });
    EXPECT_EQ(got, "refused before /d/\xC3\xA9.txt same") << overrideToUTF8;
  }
}

TEST(EncodingStartup, ValidEncodings) {
  struct Case {
    const char* name;
    bool valid;
  } cases[] = {
      {"windows-1252", true},      {"windows-874", true},   {"windows-950", true},
      {"Windows-1252", false},     {"windows-1249", false}, {"", false},
      {"windows-874-2000", false},
  };
  for (const Case& c : cases) {
    auto p = reinterpret_cast<const uint8_t*>(c.name);
    EXPECT_EQ(IsValidEncoding(UStringRef<UTF8>(p, p + strlen(c.name))), c.valid) << c.name;
  }
  std::set<CopiedUString<UTF8>> names = {CopiedUString<UTF8>(U8("stale"))};
  GetValidEncodings(names);
  ASSERT_EQ(names.size(), 14u);
  EXPECT_TRUE(names.begin()->Ref() == U8("windows-1250"));
  EXPECT_TRUE(names.rbegin()->Ref() == U8("windows-950"));
}

}  // namespace orv::charsets

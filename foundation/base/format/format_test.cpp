#include "foundation/base/format/format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/foundation/test_support.h"

namespace orv::base {

namespace {

// Expands `format` for `key` with the given arguments (up to three).
std::string Expand(const std::string& key, const std::string& format,
                   const std::vector<std::string>& args) {
  FormatPlusArguments<0> f(TextRef(key), TextRef(format));
  switch (args.size()) {
    case 0:
      return StringOf(MakeUString(f));
    case 1:
      return StringOf(MakeUString(f + TextRef(args[0])));
    case 2:
      return StringOf(MakeUString(f + TextRef(args[0]) + TextRef(args[1])));
    case 3:
      return StringOf(MakeUString(f + TextRef(args[0]) + TextRef(args[1]) + TextRef(args[2])));
  }
  ADD_FAILURE() << "too many arguments for the helper";
  return "";
}

std::string Expand(const std::string& keyAndFormat, const std::vector<std::string>& args) {
  return Expand(keyAndFormat, keyAndFormat, args);
}

TEST(Format, Examples) {
  AutoUString<UTF8> s =
      MakeUString(FormatPlusArguments(U8("{sign}{days} days")) + U8("-") + U8("3"));
  EXPECT_EQ(StringOf(s), "-3 days");
  EXPECT_EQ(Expand("{sign}{days} days", "{days} days ({sign})", {"-", "3"}), "3 days (-)");
}

struct ExpansionCase {
  const char* id;
  std::string key;
  std::string format;
  std::vector<std::string> args;
  std::string expected;
};

TEST(Format, Expansions) {
  const ExpansionCase cases[] = {
      {"empty", "", "", {}, ""},
      {"literal", "plain text", "plain text", {}, "plain text"},
      {"lone-close", "a}b", "a}b", {}, "a}b"},
      {"braces", "{_obrace}x{_cbrace}", "{_obrace}x{_cbrace}", {}, "{x}"},
      {"crlf", "{_crlf}", "{_crlf}", {}, "\r\n"},
      {"all-predefined", "{_cr}{_lf}{_tab}", "{_cr}{_lf}{_tab}", {}, "\r\n\t"},
      {"reorder", "{a} {b}", "{b}-{a}", {"1", "2"}, "2-1"},
      {"omit", "{a} {b}", "[{a}]", {"1", "2"}, "[1]"},
      {"repeat-in-format", "{a}", "{a}{a}{a}", {"z"}, "zzz"},
      {"repeat-in-key", "{a}{a}", "{a}{a}", {"y", "x"}, "xx"},
      {"reserved-takes-no-argument", "{_tab}{a}", "{_tab}{a}", {"v"}, "\tv"},
      {"space-first-byte", "{ a}", "<{ a}>", {"s"}, "<s>"},
      {"nested-open", "{a}", "{a}", {"{b"}, "{b"},
      {"empty-argument", "x{a}y", "x{a}y", {""}, "xy"},
      {"utf8",
       "\xC3\xA9{n}\xE2\x82\xAC",
       "\xC3\xA9{n}\xE2\x82\xAC",
       {"\xF0\x9F\x98\x80"},
       "\xC3\xA9\xF0\x9F\x98\x80\xE2\x82\xAC"},
      {"three", "{x}{y}{z}", "{z}{y}{x}", {"1", "2", "3"}, "321"},
      {"names-with-digits", "{a1}{A2}", "{A2}{a1}", {"p", "q"}, "qp"},
      {"underscore-after-first", "{date} {time_zone}", "{time_zone} {date}", {"d", "z"}, "z d"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Expand(c.key, c.format, c.args), c.expected) << c.id;
  }
}

TEST(Format, LongOutputGrowsPastInlineBuffer) {
  std::string big(1000, 'q');
  std::string out = Expand("{a}-{b}", {big, big});
  EXPECT_EQ(out, big + "-" + big);
}

TEST(Format, EightArgumentsCanBeAttached) {
  auto f = FormatPlusArguments(U8("{a}{b}{c}{d}{e}{f}{g}{h}"));
  AutoUString<UTF8> s = MakeUString(f + U8("1") + U8("2") + U8("3") + U8("4") + U8("5") + U8("6") +
                                    U8("7") + U8("8"));
  EXPECT_EQ(StringOf(s), "12345678");
}

template <class E>
void ExpectThrows(const std::string& key, const std::string& format,
                  const std::vector<std::string>& args, const char* id) {
  EXPECT_THROW(Expand(key, format, args), E) << id;
}

TEST(Format, Failures) {
  ExpectThrows<BadFormatStringError>("{a", "{a", {}, "unclosed key");
  ExpectThrows<BadFormatStringError>("x{", "x{", {}, "open at end");
  ExpectThrows<BadFormatStringError>("{a}", "{a", {"1"}, "unclosed format");
  ExpectThrows<ImproperFormatVariableName>("{}", "{}", {}, "empty key name");
  ExpectThrows<ImproperFormatVariableName>("{a b}", "{a b}", {"1"}, "space after first");
  ExpectThrows<ImproperFormatVariableName>("{a-b}", "{a-b}", {"1"}, "dash after first");
  ExpectThrows<ImproperFormatVariableName>("{a}", "{}", {"1"}, "empty format name");
  ExpectThrows<UndefinedFormatVariable>("{_x}", "{_x}", {}, "reserved unknown in key");
  ExpectThrows<UndefinedFormatVariable>("{a}", "{_x}", {"1"}, "reserved unknown in format");
  ExpectThrows<UndefinedFormatVariable>("{a} {b}", "{c}", {"1", "2"}, "unbound in format");
  ExpectThrows<UndefinedFormatVariable>("{a}", "{_tab}{a}{b c}", {"1"}, "format names unchecked");
  ExpectThrows<TooManyFormatArguments>("{a} {b}", "{a} {b}", {"1"}, "one for two");
  ExpectThrows<TooFewFormatArguments>("{a} {b}", "{a} {b}", {"1", "2", "3"}, "three for two");
  ExpectThrows<TooFewFormatArguments>("{_tab}", "{_tab}", {"1"}, "reserved consumes none");
}

TEST(Format, ExceptionTextIsClassName) {
  try {
    Expand("{a", {});
    FAIL();
  } catch (const DebuggableException& e) {
    EXPECT_STREQ(e.what(), "BadFormatStringError");
  }
}

TEST(Format, SegmentsOfAFormat) {
  UStringRef<UTF8> text = U8("ab{c}}{a{b}");
  std::vector<std::pair<bool, std::string>> got;
  for (UFormatIterator it(text), end(text, true); !(it == end); ++it) {
    got.emplace_back(it->isVariable, StringOf(it->text));
  }
  std::vector<std::pair<bool, std::string>> want = {
      {false, "ab"}, {true, "c"}, {false, "}"}, {true, "a{b"}};
  EXPECT_EQ(got, want);
  UFormatIterator end(text, true);
  EXPECT_FALSE(end->isVariable);
  EXPECT_EQ(end->text.SizeInUnits(), 0u);
}

TEST(Format, PredefinedTableIsSortedAndComplete) {
  auto table = PredefinedBindings();
  ASSERT_EQ(table.size(), 6u);
  EXPECT_TRUE(std::is_sorted(table.begin(), table.end(), FormatBindingLess));
  EXPECT_EQ(StringOf(VariableValue(U8("_obrace"), table)), "{");
  EXPECT_EQ(StringOf(VariableValue(U8("_crlf"), table)), "\r\n");
  EXPECT_EQ(PredefinedBindings().data(), table.data());
}

TEST(Format, BindingsAreSortedByNameThenValueAsUnsignedBytes) {
  UStringRef<UTF8> args[] = {U8("\xFF"), U8("b"), U8("a"), U8("c")};
  FormatBinding out[4];
  MakeFormatParameterBindings(U8("{ab}{a}{\xC3z}{a}"), args, out);
  EXPECT_EQ(StringOf(out[0].first), "a");
  EXPECT_EQ(StringOf(out[0].second), "b");
  EXPECT_EQ(StringOf(out[1].first), "a");
  EXPECT_EQ(StringOf(out[1].second), "c");
  EXPECT_EQ(StringOf(out[2].first), "ab");
  EXPECT_EQ(StringOf(out[2].second), "\xFF");
  EXPECT_EQ(StringOf(out[3].first), "\xC3z");  // 0xC3 sorts after ASCII: unsigned bytes
  EXPECT_EQ(StringOf(VariableValue(U8("a"), out)), "b");
  EXPECT_THROW(VariableValue(U8("b"), out), UndefinedFormatVariable);
}

TEST(Format, ReservedNames) {
  EXPECT_TRUE(IsFormatVariableNameReserved(U8("_x")));
  EXPECT_FALSE(IsFormatVariableNameReserved(U8("x_")));
  EXPECT_THROW(IsFormatVariableNameReserved(UStringRef<UTF8>()), ImproperFormatVariableName);
  EXPECT_NO_THROW(CheckFormatVariableName(U8("_lf")));
  EXPECT_THROW(CheckFormatVariableName(U8("_LF")), UndefinedFormatVariable);
  // A reserved name is never bound to an argument, even when one is given by that name.
  FormatBinding own[] = {{U8("_tab"), U8("not a tab")}};
  EXPECT_EQ(StringOf(FormatExpressionValue(U8("_tab"), own)), "\t");
}

TEST(Format, PartialExpansionBetweenIterators) {
  FormattedString<1> f;
  f.format = U8("<{a}|{_tab}>");
  f.bindings[0] = FormatBinding(U8("a"), U8("A"));
  FormattedStringIterator first = f.begin();
  ++first;  // skip "<"
  FormattedStringIterator last = first;
  ++last;
  ++last;
  ++last;  // before ">"
  EXPECT_EQ(StringOf(MakeUString(first, last)), "A|\t");
  EXPECT_EQ(StringOf(MakeUString(f)), "<A|\t>");
}

}  // namespace

}  // namespace orv::base

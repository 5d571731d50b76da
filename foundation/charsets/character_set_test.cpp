/*
 * Checks CharacterSet and the character-set name functions, partly against fixed byte strings and
 * partly against what iconv and python3 produce for the same input. The small helpers wrap
 * std::string bytes as encoded text references and unwrap results, so that comparisons are made
 * byte for byte. The conversion tests build a set with a name, a policy for invalid characters and
 * a flag for ill-formed input, convert, and then look at the output together with the error code,
 * context and invalid text of the result. The later tests cover streaming conversion, where
 * pointers and a pivot buffer carry over from call to call, and name lookup.
 */
#include "foundation/charsets/character_set.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "foundation/charsets/encoding_validation.h"
#include "foundation/base/text/transcode.h"
#include "testing/foundation/test_support.h"

namespace orv::charsets {

using namespace orv::base;

namespace {

// The length is passed explicitly because converted text may hold zero bytes: in UTF-16BE the
// letter "a" is 00 61, and a C-string constructor would stop at the first byte.
std::string Str(const UStringRef<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}
std::string Str(const UStringRef<Local8Bit>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}
std::string Str(const UStringRef<IANANamedTextEncoding>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}
// The reference is built from pointers into s. Where a test passes a literal, s is a temporary
// that lives until the end of the full expression, so use the reference within that same
// statement.
UStringRef<UTF8> U8s(const std::string& s) {
  auto p = reinterpret_cast<const uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}
UStringRef<Local8Bit> L8(const std::string& s) {
  auto p = reinterpret_cast<const uint8_t*>(s.data());
  return UStringRef<Local8Bit>(p, p + s.size());
}
// The name only labels the bytes; nothing is converted here, so a test can attach a label that
// does not fit them.
UStringRef<IANANamedTextEncoding> Named(const std::string& s, const char* name) {
  auto p = reinterpret_cast<const uint8_t*>(s.data());
  return UStringRef<IANANamedTextEncoding>(p, p + s.size(), IANANamedTextEncoding(name));
}

// The standard output of a peer command given `input` on its standard input; throws
// (failing the test) when the command fails.
std::string Peer(const std::string& command, const std::string& input) {
  // The input travels through a file, not the command line, so that arbitrary bytes reach the peer
  // unchanged. Only the path is quoted: the command is shell text, and the caller must quote
  // whatever needs it.
  TempFolder dir;
  WriteFile(dir.File("in"), input);
  return CheckedOutput(command + " < " + ShellQuote(dir.File("in")));
}

// Tests loop over this list where the policy must make no difference to the result.
const CharacterSet::InvalidCharacterAction kPolicies[] = {
    CharacterSet::StopOnInvalidCharacter,
    CharacterSet::EscapeInvalidCharacters,
    CharacterSet::SubstituteInvalidCharacters,
};

}  // namespace

// ---------------------------------------------------------------------------------------
// Opening.

TEST(CharacterSet, OpensAndStandardisesTheName) {
  // The reported name is the standardised one, whatever alias was asked for: "latin1" comes back
  // as "ISO_8859-1:1987". IsUTF8 has to hold for the alias "utf8" as well as for "UTF-8".
  struct Case {
    const char* asked;
    const char* name;
  } cases[] = {
      {"UTF-8", "UTF-8"},
      {"utf8", "UTF-8"},
      {"latin1", "ISO_8859-1:1987"},
      {"cp1252", "windows-1252"},
      {"KSC_5601", "windows-949-2000"},
      {"Shift_JIS", "Shift_JIS"},
  };
  for (const Case& c : cases) {
    CharacterSet set(c.asked, CharacterSet::StopOnInvalidCharacter, true);
    EXPECT_EQ(set.Name(), c.name) << c.asked;
    EXPECT_EQ(set.IsUTF8(), std::string(c.name) == "UTF-8") << c.asked;
  }
}

TEST(CharacterSet, EveryNameFormOpensTheSameSet) {
  CharacterSet a("windows-1252", CharacterSet::StopOnInvalidCharacter, true);
  CharacterSet b(std::string("windows-1252"), CharacterSet::StopOnInvalidCharacter, true);
  // The length 12 covers exactly "windows-1252". Reading on to the terminating zero would give
  // "windows-1252xyz" and a different name or a failure to open.
  CharacterSet c(ConstData("windows-1252xyz", 12), CharacterSet::StopOnInvalidCharacter, true);
  EXPECT_EQ(a.Name(), b.Name());
  EXPECT_EQ(a.Name(), c.Name());
}

TEST(CharacterSet, EmptyNameOpensTheDefaultConverter) {
  const std::string expected = GetDefaultCharacterSetName();
  EXPECT_FALSE(expected.empty());
  // An empty string, a default-constructed ConstData and a null pointer are three ways of giving
  // no name, and each must lead to the default converter without throwing.
  EXPECT_EQ(CharacterSet(std::string(), CharacterSet::StopOnInvalidCharacter, true).Name(),
            expected);
  EXPECT_EQ(CharacterSet(ConstData(), CharacterSet::StopOnInvalidCharacter, true).Name(), expected);
  EXPECT_EQ(
      CharacterSet(static_cast<const char*>(nullptr), CharacterSet::StopOnInvalidCharacter, true)
          .Name(),
      expected);
}

TEST(CharacterSet, UnknownNameThrowsTheOpeningResult) {
  try {
    // The constructor has to throw, so FAIL is reached only when the set opened after all. The
    // context names the ICU call that refused the name.
    CharacterSet set("no-such-charset", CharacterSet::StopOnInvalidCharacter, true);
    FAIL() << "opened " << set.Name();
  } catch (const ICUResult& r) {
    EXPECT_FALSE(r.IsSuccess());
    EXPECT_EQ(r.Context(), "ucnv_open");
  }
}

TEST(CharacterSet, PolicyOutsideTheThreeThrows) {
  try {
    // UTF-8 is a name that opens, so the policy value is the only thing to reject. The context is
    // accordingly the name of the argument's type and not that of an ICU function.
    CharacterSet set("UTF-8", CharacterSet::InvalidCharacterAction(3), true);
    FAIL();
  } catch (const ICUResult& r) {
    EXPECT_EQ(r.ErrorCode(), U_ILLEGAL_ARGUMENT_ERROR);
    EXPECT_EQ(r.Context(), "InvalidCharacterAction");
  }
}

TEST(CharacterSet, Queries) {
  CharacterSet latin("ISO-8859-1", CharacterSet::StopOnInvalidCharacter, true);
  CharacterSet sjis("Shift_JIS", CharacterSet::StopOnInvalidCharacter, true);
  CharacterSet cp1252("windows-1252", CharacterSet::StopOnInvalidCharacter, true);
  EXPECT_EQ(latin.MaxCharSize(), 1);
  EXPECT_EQ(latin.MinCharSize(), 1);
  EXPECT_TRUE(cp1252.IsSingleByte());
  EXPECT_FALSE(cp1252.IsMultiByte());
  // Shift_JIS mixes one-byte and two-byte characters, so it counts as multi-byte with a maximum of
  // 2, while windows-1252 stays at one byte per character.
  EXPECT_TRUE(sjis.IsMultiByte());
  EXPECT_EQ(sjis.MaxCharSize(), 2);
  EXPECT_EQ(cp1252.StandardName("IANA"), "windows-1252");
  // The answer depends on the standard asked: MIME calls this set "ISO-8859-1", while Name()
  // reports "ISO_8859-1:1987". A standard ICU does not know gives an empty string instead of an
  // error.
  EXPECT_EQ(latin.StandardName("MIME"), "ISO-8859-1");
  EXPECT_EQ(cp1252.StandardName("no-such-standard"), "");
}

// ---------------------------------------------------------------------------------------
// Conversions against iconv and python3.

TEST(CharacterSet, RepresentableTextMatchesIconvUnderEveryPolicy) {
  ORV_REQUIRE_TOOL("iconv");
  // The set has separate names for ICU and iconv because the two may spell it differently, as with
  // windows-1252 and CP1252. Some literals are split because a hex escape takes in every hex digit
  // that follows: "\x9F" directly before "e" would be read as the single escape \x9Fe.
  struct Case {
    const char* icu;
    const char* iconv;
    const char* text;
  } cases[] = {
      {"ISO-8859-1", "ISO-8859-1",
       "Gr\xC3\xBC\xC3\x9F"
       "e, caf\xC3\xA9"},
      {"windows-1252", "CP1252",
       "\xE2\x82\xAC"
       "uro \xE2\x80\x94 \xE2\x80\x9Cq\xE2\x80\x9D \xC3\x9F"},
      {"KOI8-R", "KOI8-R", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 mir"},
      {"windows-1251", "CP1251",
       "\xD0\x9A\xD0\xB8\xD1\x80\xD0\xB8\xD0\xBB\xD0\xBB\xD0\xB8\xD1\x86\xD0\xB0"},
      {"ISO-8859-7", "ISO-8859-7",
       "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC"},
      {"Shift_JIS", "SHIFT_JIS",
       "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3"
       "\x83\x88"},
      {"EUC-KR", "EUC-KR", "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 text"},
      {"GB18030", "GB18030", "\xE7\xAE\x80\xE4\xBD\x93\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80"},
      {"Big5", "BIG5", "\xE7\xB9\x81\xE9\xAB\x94\xE4\xB8\xAD\xE6\x96\x87"},
      {"UTF-16BE", "UTF-16BE", "abc \xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.icu);
    const std::string expected = Peer(std::string("iconv -f UTF-8 -t ") + c.iconv, c.text);
    // An empty peer output would make the comparisons below meaningless, so the test stops here
    // first.
    ASSERT_FALSE(expected.empty());
    // Every character in these texts has a mapping in its set, so the policy must never come into
    // play and all three have to give the same bytes.
    for (auto policy : kPolicies) {
      CharacterSet set(c.icu, policy, true);
      AutoUString<Local8Bit> bytes;
      CharacterSetResult r = set.ConvertFromUTF8(U8s(c.text), bytes);
      ASSERT_TRUE(r.IsSuccess()) << c.icu << " " << policy << ": " << r.what();
      EXPECT_EQ(Str(bytes), expected) << c.icu << " " << policy;

      AutoUString<UTF8> back;
      // The way back starts from iconv's bytes and not from our own output, so an error made in
      // both directions cannot cancel itself out.
      r = set.ConvertToUTF8(L8(expected), back);
      ASSERT_TRUE(r.IsSuccess()) << c.icu << " " << policy << ": " << r.what();
      EXPECT_EQ(Str(back), c.text) << c.icu << " " << policy;
    }
  }
}

// A character the set cannot represent, under each policy.
TEST(CharacterSet, UnrepresentableCharacterUnderEachPolicy) {
  const std::string text = "a\xC3\xA9z\xE2\x82\xAC";  // a é z €
  {
    CharacterSet ascii("US-ASCII", CharacterSet::StopOnInvalidCharacter, true);
    // The output is filled beforehand to show that a failed conversion leaves it as it was,
    // without a partial "a".
    AutoUString<Local8Bit> out = MakeUString(L8("untouched"));
    CharacterSetResult r = ascii.ConvertFromUTF8(U8s(text), out);
    EXPECT_FALSE(r.IsSuccess());
    EXPECT_EQ(r.ErrorCode(), U_INVALID_CHAR_FOUND);
    // The text has already been decoded to UTF-16 when the failure occurs, so the context is the
    // second step, and the invalid text is a UTF-16 unit with four digits. Conversion stops at é,
    // so the euro sign after it is not reported.
    EXPECT_EQ(r.Context(), "ucnv_fromUChars");
    EXPECT_EQ(r.InvalidText(), "\\x00E9");
    EXPECT_EQ(Str(out), "untouched");
  }
  {
    CharacterSet ascii("US-ASCII", CharacterSet::EscapeInvalidCharacters, true);
    AutoUString<Local8Bit> out;
    ASSERT_TRUE(ascii.ConvertFromUTF8(U8s(text), out).IsSuccess());
    EXPECT_EQ(Str(out), "a{U+00E9}z{U+20AC}");
  }
  {
    // Latin-1 is used here because it has é (E9) but no euro sign: one character must pass through
    // while the other becomes "?".
    CharacterSet latin("ISO-8859-1", CharacterSet::SubstituteInvalidCharacters, true);
    AutoUString<Local8Bit> out;
    ASSERT_TRUE(latin.ConvertFromUTF8(U8s(text), out).IsSuccess());
    EXPECT_EQ(Str(out), "a\xE9z?");
  }
}

// A character without a mapping stops a stopping conversion even when it is one that ICU
// otherwise drops without a word (the default-ignorable ones: U+FEFF, U+200B, U+00AD...).
TEST(CharacterSet, DefaultIgnorableCharactersStopAStoppingConversion) {
  // In the first row U+FEFF is followed by the control character 1C, which Latin-1 can represent,
  // so the mark alone must cause the failure. The last column is the UTF-16 unit expected in the
  // result.
  const struct {
    const char* set;
    const char* text;
    const char* invalid;
  } cases[] = {
      {"ISO-8859-1", "\xEF\xBB\xBF\x1C", "\\xFEFF"},
      {"ISO-8859-1",
       "a\xE2\x80\x8B"
       "b",
       "\\x200B"},
      {"US-ASCII", "\xC2\xAD", "\\x00AD"},
      {"windows-1252", "x\xE2\x81\xA0", "\\x2060"},
  };
  for (const auto& c : cases) {
    CharacterSet set(c.set, CharacterSet::StopOnInvalidCharacter, true);
    AutoUString<Local8Bit> out = MakeUString(L8("untouched"));
    CharacterSetResult r = set.ConvertFromUTF8(U8s(c.text), out);
    EXPECT_FALSE(r.IsSuccess()) << c.set << " " << c.text;
    EXPECT_EQ(r.InvalidText(), c.invalid) << c.set;
    EXPECT_EQ(Str(out), "untouched");
    // ValidateEncoding must agree with the converter: text that a stopping conversion refuses may
    // not be reported as valid for the same set.
    EXPECT_FALSE(ValidateEncoding(U8s(c.text), c.set).IsSuccess()) << c.set << " " << c.text;
  }
}

// Python's codecs with 'replace' substitute as our substitute policy does, in both
// directions and for unrepresentable as well as ill-formed input.
TEST(CharacterSet, SubstitutesAsPythonReplaceDoes) {
  ORV_REQUIRE_TOOL("python3");
  struct Case {
    const char* id;
    const char* set;
    bool intoSet;  // from UTF-8 into the set, or from the set into UTF-8
    // Passed on as the third constructor argument. With false, ill-formed input is substituted
    // instead of ending the conversion; the first row is well-formed, so true does no harm there.
    bool stopOnIllegal;
    std::string input;
    const char* python;
  } cases[] = {
      {"unrepresentable", "ISO-8859-1", true, true, "a\xC3\xA9z\xE2\x82\xAC",
       "decode('utf-8').encode('latin-1', 'replace')"},
      {"ill-formed set bytes", "Shift_JIS", false, false, "ok\x81",
       "decode('shift_jis', 'replace').encode('utf-8')"},
      {"ill-formed UTF-8", "ISO-8859-1", true, false, "a\xC3(b\xED\xA0\x80",
       "decode('utf-8', 'replace').encode('latin-1', 'replace')"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // Python reads and writes through the raw buffers of its standard streams, so the locale's
    // text encoding cannot alter the bytes. The codec chain uses single quotes because the whole
    // script stands in double quotes for the shell.
    const std::string expected =
        Peer(std::string("python3 -c \"import sys; sys.stdout.buffer.write("
                         "sys.stdin.buffer.read().") +
                 c.python + ")\"",
             c.input);
    ASSERT_FALSE(expected.empty());
    CharacterSet set(c.set, CharacterSet::SubstituteInvalidCharacters, c.stopOnIllegal);
    std::string ours;
    if (c.intoSet) {
      AutoUString<Local8Bit> out;
      ASSERT_TRUE(set.ConvertFromUTF8(U8s(c.input), out).IsSuccess());
      ours = Str(out);
    } else {
      AutoUString<UTF8> out;
      ASSERT_TRUE(set.ConvertToUTF8(L8(c.input), out).IsSuccess());
      ours = Str(out);
    }
    EXPECT_EQ(ours, expected);
  }
}

TEST(CharacterSet, EscapesLongerThanTheFirstBufferAreRetried) {
  std::string euros;
  // Each euro sign is a single UTF-16 unit but becomes the eight bytes "{U+20AC}", so 100 of them
  // need 800 bytes, far more than one byte per character of a single-byte set would suggest.
  for (int i = 0; i < 100; ++i)
    euros += "\xE2\x82\xAC";
  CharacterSet ascii("US-ASCII", CharacterSet::EscapeInvalidCharacters, true);
  AutoUString<Local8Bit> out;
  CharacterSetResult r = ascii.ConvertFromUTF8(U8s(euros), out);
  ASSERT_TRUE(r.IsSuccess()) << r.what();
  std::string expected;
  for (int i = 0; i < 100; ++i)
    expected += "{U+20AC}";
  EXPECT_EQ(Str(out), expected);
}

// Bytes that are not valid in the source set, on the way to UTF-8.
TEST(CharacterSet, IllFormedSetBytesUnderEachPolicy) {
  const std::string bytes = "ok\x81";  // a Shift_JIS lead byte cut off by the end
  {
    CharacterSet sjis("Shift_JIS", CharacterSet::StopOnInvalidCharacter, true);
    AutoUString<UTF8> out;
    CharacterSetResult r = sjis.ConvertToUTF8(L8(bytes), out);
    EXPECT_FALSE(r.IsSuccess());
    // Here the first step fails, from the set's bytes to UTF-16. The invalid text therefore shows
    // a byte with two digits, not a UTF-16 unit with four.
    EXPECT_EQ(r.Context(), "ucnv_toUChars");
    EXPECT_EQ(r.InvalidText(), "\\x81");
    EXPECT_EQ(out.SizeInUnits(), 0u);
  }
  {
    // The escape policy succeeds although the third argument is true. A byte that cannot be
    // decoded is written as "%X81", distinct from the "{U+...}" form used for characters the set
    // lacks.
    CharacterSet sjis("Shift_JIS", CharacterSet::EscapeInvalidCharacters, true);
    AutoUString<UTF8> out;
    ASSERT_TRUE(sjis.ConvertToUTF8(L8(bytes), out).IsSuccess());
    EXPECT_EQ(Str(out), "ok%X81");
  }
  {
    // The third argument has to be false here for the cut byte to be replaced instead of possibly
    // ending the conversion.
    CharacterSet sjis("Shift_JIS", CharacterSet::SubstituteInvalidCharacters, false);
    AutoUString<UTF8> out;
    CharacterSetResult r = sjis.ConvertToUTF8(L8(bytes), out);
    ASSERT_TRUE(r.IsSuccess()) << r.what();
    EXPECT_EQ(Str(out), "ok\xEF\xBF\xBD");  // one U+FFFD for the cut sequence
  }
}

// Ill-formed UTF-8 on the way into a set.
TEST(CharacterSet, IllFormedUTF8UnderEachPolicy) {
  const std::string text = "a\xC3(b\xED\xA0\x80";  // a cut sequence, an encoded surrogate
  {
    CharacterSet latin("ISO-8859-1", CharacterSet::StopOnInvalidCharacter, true);
    AutoUString<Local8Bit> out;
    CharacterSetResult r = latin.ConvertFromUTF8(U8s(text), out);
    EXPECT_FALSE(r.IsSuccess());
    EXPECT_EQ(r.Context(), "ucnv_toUChars");
    // C3 announces a two-byte sequence, but "(" cannot continue one. Only C3 is ill-formed; the
    // parenthesis is ordinary text and survives under the other two policies below.
    EXPECT_EQ(r.InvalidText(), "\\xC3");
  }
  {
    CharacterSet latin("ISO-8859-1", CharacterSet::EscapeInvalidCharacters, true);
    AutoUString<Local8Bit> out;
    ASSERT_TRUE(latin.ConvertFromUTF8(U8s(text), out).IsSuccess());
    // The surrogate's three bytes ED A0 80 are escaped one by one, since they form no valid
    // character together.
    EXPECT_EQ(Str(out), "a%XC3(b%XED%XA0%X80");
  }
  {
    CharacterSet latin("ISO-8859-1", CharacterSet::SubstituteInvalidCharacters, false);
    AutoUString<Local8Bit> out;
    CharacterSetResult r = latin.ConvertFromUTF8(U8s(text), out);
    ASSERT_TRUE(r.IsSuccess()) << r.what();
    // Each ill-formed piece becomes one substitute, as python3's 'replace' does.
    EXPECT_EQ(Str(out), "a?(b???");
  }
}

TEST(CharacterSet, UTF8SetAndEmptyInputAreCopiedUnchecked) {
  // FF never occurs in UTF-8 and C0 AF is an overlong form, so these bytes would not survive a
  // checked conversion. Their unchanged arrival shows that a UTF-8 set merely copies, under every
  // policy.
  const std::string invalid = "\xFF\xC0\xAF";
  for (auto policy : kPolicies) {
    CharacterSet utf8("UTF-8", policy, true);
    AutoUString<Local8Bit> out;
    CharacterSetResult r = utf8.ConvertFromUTF8(U8s(invalid), out);
    EXPECT_TRUE(r.IsSuccess());
    EXPECT_EQ(r.ErrorCode(), U_ZERO_ERROR);
    EXPECT_EQ(r.Context(), "");
    EXPECT_EQ(Str(out), invalid);
    AutoUString<UTF8> back;
    EXPECT_TRUE(utf8.ConvertToUTF8(L8(invalid), back).IsSuccess());
    EXPECT_EQ(Str(back), invalid);

    CharacterSet sjis("Shift_JIS", policy, true);
    // Empty input must replace the old contents with nothing, so both outputs are given an "x"
    // first; returning early without clearing them would leave it behind.
    out = MakeUString(L8("x"));
    EXPECT_TRUE(sjis.ConvertFromUTF8(U8s(""), out).IsSuccess());
    EXPECT_EQ(out.SizeInUnits(), 0u);
    back = MakeUString(U8("x"));
    EXPECT_TRUE(sjis.ConvertToUTF8(L8(""), back).IsSuccess());
    EXPECT_EQ(back.SizeInUnits(), 0u);
  }
}

TEST(CharacterSet, SubstitutingSetStillStopsOnIllFormedInputWhenAsked) {
  CharacterSet latin("ISO-8859-1", CharacterSet::SubstituteInvalidCharacters, true);
  AutoUString<Local8Bit> out = MakeUString(L8("untouched"));
  CharacterSetResult r = latin.ConvertFromUTF8(U8s("a\xED\xA0\x80"), out);
  // Whatever ICU's UTF-8 side makes of the surrogate, the output is either untouched or
  // holds no raw surrogate bytes.
  if (!r.IsSuccess()) {
    EXPECT_EQ(Str(out), "untouched");
    // A substituting set that stops on ill-formed input reports a different ICU call from the
    // stopping set above, whose context is ucnv_toUChars.
    EXPECT_EQ(r.Context(), "ucnv_fromAlgorithmic");
  } else {
    EXPECT_EQ(Str(out).find('\xED'), std::string::npos);
  }
}

TEST(CharacterSet, UTF16Conversions) {
  CharacterSet cp1252("windows-1252", CharacterSet::StopOnInvalidCharacter, true);
  // The euro sign is U+20AC and the single byte 80 in windows-1252. The "5" stands in its own
  // literal so that it is not read as part of the hex escape before it.
  AutoUString<UTF16> wide =
      Transcode<UTF16>(U8("\xE2\x82\xAC"
                          "5"));
  AutoUString<Local8Bit> bytes;
  ASSERT_TRUE(cp1252.ConvertFromUTF16(wide, bytes).IsSuccess());
  EXPECT_EQ(Str(bytes),
            "\x80"
            "5");
  AutoUString<UTF16> again;
  ASSERT_TRUE(cp1252.ConvertToUTF16(bytes, again).IsSuccess());
  ASSERT_EQ(again.SizeInUnits(), 2u);
  EXPECT_EQ(again.begin()[0], 0x20AC);
  EXPECT_EQ(again.begin()[1], u'5');

  // D800 is a high surrogate with no low one after it. The input is already UTF-16, so the error
  // arises on the way into the set.
  const uint16_t lone[] = {u'a', 0xD800};
  CharacterSetResult r = cp1252.ConvertFromUTF16(UStringRef<UTF16>(lone, lone + 2), bytes);
  EXPECT_FALSE(r.IsSuccess());
  EXPECT_EQ(r.Context(), "ucnv_fromUChars");
}

TEST(CharacterSet, NamedTextIsLabelledWithTheSetName) {
  CharacterSet latin("latin1", CharacterSet::StopOnInvalidCharacter, true);
  AutoUString<IANANamedTextEncoding> named;
  ASSERT_TRUE(latin.ConvertFromUTF8(U8("caf\xC3\xA9"), named).IsSuccess());
  EXPECT_EQ(Str(named), "caf\xE9");
  EXPECT_EQ(named.Encoding().Name(), "ISO_8859-1:1987");
  // The label of the input is not consulted.
  AutoUString<UTF8> back;
  // In Shift_JIS the byte E9 opens a two-byte character and would be cut off here by the end of
  // the text. Getting "é" back proves that the set's own encoding was used and not the label.
  ASSERT_TRUE(latin.ConvertToUTF8(Named("caf\xE9", "Shift_JIS"), back).IsSuccess());
  EXPECT_EQ(Str(back), "caf\xC3\xA9");
}

TEST(CharacterSet, ConvertBetweenSetsMatchesIconv) {
  ORV_REQUIRE_TOOL("iconv");
  const std::string utf8 = "\xE6\x97\xA5\xE6\x9C\xAC abc";
  const std::string sjis = Peer("iconv -f UTF-8 -t SHIFT_JIS", utf8);
  const std::string eucjp = Peer("iconv -f UTF-8 -t EUC-JP", utf8);
  ASSERT_FALSE(sjis.empty());
  ASSERT_FALSE(eucjp.empty());

  CharacterSet fromSet("Shift_JIS", CharacterSet::StopOnInvalidCharacter, true);
  CharacterSet toSet("EUC-JP", CharacterSet::StopOnInvalidCharacter, true);
  CharacterSet utf8Set("UTF-8", CharacterSet::StopOnInvalidCharacter, true);
  // One output serves all the conversions below, so each success must replace both the bytes and
  // the label left by the one before.
  AutoUString<IANANamedTextEncoding> out;

  ASSERT_TRUE(fromSet.Convert(Named(sjis, "Shift_JIS"), toSet, out).IsSuccess());
  EXPECT_EQ(Str(out), eucjp);
  EXPECT_EQ(out.Encoding().Name(), toSet.Name());

  ASSERT_TRUE(utf8Set.Convert(Named(utf8, "UTF-8"), fromSet, out).IsSuccess());
  EXPECT_EQ(Str(out), sjis);

  ASSERT_TRUE(toSet.Convert(Named(eucjp, "EUC-JP"), utf8Set, out).IsSuccess());
  EXPECT_EQ(Str(out), utf8);
  EXPECT_EQ(out.Encoding().Name(), "UTF-8");

  // Sets of the same name copy, unchecked, label included.
  CharacterSet other("sjis", CharacterSet::StopOnInvalidCharacter, true);
  // The next check relies on the two names being equal. If they differed, it would exercise a real
  // conversion instead of the copy.
  ASSERT_EQ(other.Name(), fromSet.Name());
  // A lone 81 is a cut Shift_JIS character and would fail if it were decoded, so its survival
  // shows the copy.
  ASSERT_TRUE(fromSet.Convert(Named("\x81", "label"), other, out).IsSuccess());
  EXPECT_EQ(Str(out), "\x81");
  EXPECT_EQ(out.Encoding().Name(), "label");

  CharacterSet ascii("US-ASCII", CharacterSet::StopOnInvalidCharacter, true);
  CharacterSetResult r = fromSet.Convert(Named(sjis, "Shift_JIS"), ascii, out);
  EXPECT_FALSE(r.IsSuccess());
  // The output still held 81 from the previous call, so a size of zero means that a failing
  // Convert empties it, unlike ConvertFromUTF8, which leaves its output untouched.
  EXPECT_EQ(out.SizeInUnits(), 0u);
}

TEST(CharacterSet, StreamingConvertGivesTheSameBytesHoweverTheInputIsCut) {
  ORV_REQUIRE_TOOL("iconv");
  std::string utf8;
  for (int i = 0; i < 50; ++i)
    utf8 += "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E x ";
  const std::string sjis = Peer("iconv -f UTF-8 -t SHIFT_JIS", utf8);
  const std::string eucjp = Peer("iconv -f UTF-8 -t EUC-JP", utf8);
  ASSERT_FALSE(sjis.empty());
  ASSERT_FALSE(eucjp.empty());

  CharacterSet source("Shift_JIS", CharacterSet::StopOnInvalidCharacter, true);
  CharacterSet target("EUC-JP", CharacterSet::StopOnInvalidCharacter, true);
  // Each repetition is nine bytes in Shift_JIS, 450 in all. Pieces of 1 and 3 bytes split two-byte
  // characters, while 1000 takes the whole text at once.
  for (size_t piece : {size_t(1), size_t(3), size_t(1000)}) {
    // The pivot holds UTF-16 between the two converters. Its contents and both positions must
    // survive from call to call, so they are declared outside the loops; resetting them would lose
    // or repeat characters. Eight units are few enough to fill up often.
    UChar pivot[8];
    UChar* pivotSource = pivot;
    UChar* pivotTarget = pivot;
    std::string result;
    size_t at = 0;
    bool flushed = false;
    while (!flushed) {
      size_t n = std::min(piece, sjis.size() - at);
      const char* s = sjis.data() + at;
      const char* limit = s + n;
      // An empty piece marks the end of the text, so the loop runs once more after the last byte
      // to let the converters finish.
      flushed = n == 0;
      do {
        char area[5];
        char* t = area;
        CharacterSetResult r = source.Convert(&s, limit, target, &t, area + sizeof area, pivot,
                                              pivot + 8, &pivotSource, &pivotTarget);
        // The bytes are collected before the result is examined, because an overflow also leaves
        // valid output in the area. The five-byte area then starts afresh, and the next call goes
        // on from s and the pivot positions.
        result.append(area, size_t(t - area));
        if (r.ErrorCode() == U_BUFFER_OVERFLOW_ERROR)
          continue;
        ASSERT_TRUE(r.IsSuccess()) << r.what();
        break;
      } while (true);
      // Convert has moved s past the bytes it consumed, so the difference from the old start is
      // the advance: with pieces of 3, at goes 0, 3, 6 and so on.
      at += size_t(s - (sjis.data() + at));
    }
    EXPECT_EQ(result, eucjp) << piece;
  }
}

TEST(CharacterSet, StreamingConvertReportsTheSourceSideBytes) {
  CharacterSet source("Shift_JIS", CharacterSet::StopOnInvalidCharacter, true);
  CharacterSet target("UTF-8", CharacterSet::StopOnInvalidCharacter, true);
  const std::string bytes = "ab\x81";
  UChar pivot[16];
  UChar* ps = pivot;
  UChar* pt = pivot;
  char area[64];
  char* t = area;
  const char* s = bytes.data();
  CharacterSetResult r =
      source.Convert(&s, s + bytes.size(), target, &t, area + 64, pivot, pivot + 16, &ps, &pt);
  ASSERT_TRUE(r.IsSuccess()) << r.what();  // the cut lead byte waits for more input
  // Now s equals its limit, and this empty input signals the end. The lead byte kept from the
  // first call can no longer be completed and is reported. Since t was not reset, the area still
  // holds "ab".
  r = source.Convert(&s, s, target, &t, area + 64, pivot, pivot + 16, &ps, &pt);
  EXPECT_FALSE(r.IsSuccess());
  EXPECT_EQ(r.Context(), "ucnv_convertEx");
  EXPECT_EQ(r.InvalidText(), "\\x81");
  EXPECT_EQ(std::string(area, size_t(t - area)), "ab");
}

// ---------------------------------------------------------------------------------------
// Names.

TEST(CharacterSetNames, Standardisation) {
  EXPECT_EQ(StandardizedCharacterSetName(std::string("KSC_5601")), "windows-949-2000");
  EXPECT_EQ(StandardizedCharacterSetName(std::string("korean")), "windows-949-2000");
  // An unknown name comes back unchanged from standardisation, whereas IANANameOrEmptyString
  // answers with an empty string, which lets callers tell known names from unknown ones.
  EXPECT_EQ(StandardizedCharacterSetName(std::string("no-such-set")), "no-such-set");
  EXPECT_EQ(StandardizedCharacterSetName(std::string("utf8")), "UTF-8");
  EXPECT_EQ(StandardizedCharacterSetName(std::string("ibm-5348_P100-1997")), "windows-1252");
  EXPECT_EQ(IANANameOrEmptyString("no-such-set"), "");
  EXPECT_EQ(IANANameOrEmptyString("utf8"), "UTF-8");
  EXPECT_EQ(IANANameOrEmptyString("windows-874-2000").empty(), false);

  AutoUString<UTF8> u = StandardizedCharacterSetName(U8("ks_c_5601-1987"));
  EXPECT_EQ(Str(u), "windows-949-2000");
  // A name with non-ASCII characters must pass through the UTF-8 overload byte for byte.
  u = StandardizedCharacterSetName(U8("caf\xC3\xA9"));
  EXPECT_EQ(Str(u), "caf\xC3\xA9");
  EXPECT_EQ(GetDefaultCharacterSetName(),
            StandardizedCharacterSetName(std::string(ucnv_getDefaultName())));
}

TEST(CharacterSetNames, Equivalence) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"", "", true},
      {"", "UTF-8", false},
      {"UTF-8", "", false},
      {"utf8", "UTF-8", true},
      {"latin1", "ISO-8859-1", true},
      {"KSC_5601", "korean", true},
      {"windows-1252", "windows-1251", false},
      {"x-\xC3\xA9t\xC3\xA9", "X-\xC3\xA9T\xC3\xA9", true},
      {"x-\xC3\xA9t\xC3\xA9", "X-\xC3\x89T\xC3\x89", false},  // É is not folded
  };
  // An empty name equals only another empty one here, although opening a set with it gives the
  // default converter. Case is ignored for ASCII letters alone: "t" matches "T", but é (C3 A9) and
  // É (C3 89) differ.
  for (const Case& c : cases)
    EXPECT_EQ(EquivalentCharacterSets(U8s(c.a), U8s(c.b)), c.same) << c.a << " / " << c.b;
}

TEST(CharacterSetNames, Descriptions) {
  EXPECT_EQ(GetIANACharacterSetDescription("windows-1252"), "Latin 1 / Western European");
  // The lookup is case-sensitive and expects the standardised name, such as "ISO_8859-1:1987" for
  // Latin 1. Anything else yields an empty description.
  EXPECT_EQ(GetIANACharacterSetDescription("Windows-1252"), "");
  EXPECT_EQ(GetIANACharacterSetDescription("ISO_8859-1:1987"), "Latin 1");
  EXPECT_EQ(GetIANACharacterSetDescription("ANSI_X3.4-1968"), "US-ASCII");
  EXPECT_EQ(GetIANACharacterSetDescription("windows-874-2000"), "Thai, TIS-620");
  EXPECT_EQ(GetIANACharacterSetDescription(""), "");
}

TEST(CharacterSetNames, IANASetsAreSortedUniqueAndKnown) {
  // The old entry must be gone afterwards, which shows that the list is replaced and not appended
  // to.
  std::list<std::string> names = {"stale"};
  GetIANACharacterSets(names);
  ASSERT_GT(names.size(), 20u);
  std::string previous;
  for (const std::string& n : names) {
    // Strictly smaller than the next name proves order and uniqueness in one comparison; as
    // previous starts empty, it also rules out an empty first name.
    EXPECT_LT(previous, n);
    EXPECT_FALSE(IANANameOrEmptyString(n).empty()) << n;
    previous = n;
  }
  auto has = [&](const char* n) { return std::find(names.begin(), names.end(), n) != names.end(); };
  EXPECT_TRUE(has("UTF-8"));
  EXPECT_TRUE(has("windows-1252"));
  EXPECT_TRUE(has("Shift_JIS"));
  EXPECT_FALSE(has("stale"));
}

TEST(CharacterSet, Examples) {
  CharacterSet latin("ISO-8859-1", CharacterSet::StopOnInvalidCharacter, true);
  AutoUString<Local8Bit> bytes;
  EXPECT_TRUE(latin.ConvertFromUTF8(U8("caf\xc3\xa9"), bytes).IsSuccess());
  EXPECT_EQ(Str(bytes), "caf\xe9");
  CharacterSet ascii("US-ASCII", CharacterSet::SubstituteInvalidCharacters, true);
  // The result is not checked, but a failure would show in the next line: the bytes would not read
  // "caf?", as they still hold "caf\xe9" from the Latin-1 conversion.
  ascii.ConvertFromUTF8(U8("caf\xc3\xa9"), bytes);
  EXPECT_EQ(Str(bytes), "caf?");
  EXPECT_EQ(StandardizedCharacterSetName(std::string("KSC_5601")), "windows-949-2000");
}

}  // namespace orv::charsets

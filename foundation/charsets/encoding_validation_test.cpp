/*
 * Checks the UTF-8 verdicts, the conversions between named sets, the explanatory texts and the
 * transcoders. One table of byte sequences with their expected reports feeds three tests:
 * directly, against Python's decoder, and behind ASCII runs of different lengths. The transcoders
 * are also compared with iconv. Two tests set the process-wide encodings through
 * InitializeEncoding; both pass the same values, so neither relies on the other having run first.
 */
#include "foundation/charsets/encoding_validation.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/charsets/encoding_startup.h"
#include "testing/foundation/test_support.h"

namespace orv::charsets {

using namespace orv::base;

namespace {

// The result points into s. A temporary string passed here lives to the end of the full
// expression, which is enough for a call such as ValidateEncoding(Named(...), ...), but the view
// must not be kept in a variable.
UStringRef<IANANamedTextEncoding> Named(const std::string& s, const IANANamedTextEncoding& e) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(s.data());
  return UStringRef<IANANamedTextEncoding>(p, p + s.size(), e);
}

struct Utf8Case {
  const char* id;
  // Built from a literal, which ends at its first zero byte; a case with a zero inside would need
  // an explicit length.
  std::string bytes;
  // Otherwise the expected InvalidText, with each offending byte written as an \xHH escape.
  const char* invalid;  // null: well-formed
};

// The expected reports follow the bit pattern of the lead byte. E2 announces two bytes, so when
// the text ends after one of them both E2 and 82 are reported; FF announces none, so the 80 after
// it is left out; the z after the surrogate is not part of the report either.
const Utf8Case kUtf8Cases[] = {
    {"empty", "", nullptr},
    {"ascii", "plain", nullptr},
    {"two-byte", "caf\xc3\xa9", nullptr},
    {"u+fffe", "\xef\xbf\xbe", nullptr},
    {"u+10ffff", "\xf4\x8f\xbf\xbf", nullptr},
    {"surrogate", "a\xed\xa0\x80z", "\\xED\\xA0\\x80"},
    {"cut-at-end", "ok\xe2\x82", "\\xE2\\x82"},
    {"lone-continuation", "\x80", "\\x80"},
    {"above-10ffff", "\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
    {"overlong-slash", "\xc0\xaf", "\\xC0\\xAF"},
    {"overlong-three", "\xe0\x80\xaf", "\\xE0\\x80\\xAF"},
    {"lead-then-ascii", "\xe2x", "\\xE2"},
    {"five-byte-form", "\xf8\x88\x80\x80\x80", "\\xF8\\x88\\x80\\x80\\x80"},
    {"ff", "\xff\x80", "\\xFF"},
};

TEST(EncodingValidation, Utf8Verdicts) {
  for (const Utf8Case& c : kUtf8Cases) {
    CharacterSetResult r = ValidateEncoding(TextRef(c.bytes));
    EXPECT_EQ(r.IsSuccess(), c.invalid == nullptr) << c.id;
    EXPECT_EQ(r.InvalidText(), c.invalid ? c.invalid : "") << c.id;
    if (!r.IsSuccess()) {
      EXPECT_EQ(r.ErrorCode(), U_INVALID_CHAR_FOUND) << c.id;
    }
    // Validated into UTF-8, UTF-8 text gets the same verdict.
    CharacterSetResult into = ValidateEncoding(TextRef(c.bytes), std::string("UTF-8"));
    // This call takes the named-encoding path, where UTF-8 into UTF-8 is copied unchecked; the
    // scan of the converted text is what gives the bad cases their failure here.
    EXPECT_EQ(into.IsSuccess(), r.IsSuccess()) << c.id;
    EXPECT_EQ(into.InvalidText(), r.InvalidText()) << c.id;
  }
  EXPECT_EQ(std::string(ValidateEncoding(U8("\xc0\xaf")).what()),
            "CharacterSetResult: UErrorCode=10 [U_INVALID_CHAR_FOUND] [\"\\xC0\\xAF\"]");
}

// Python's strict UTF-8 decoder gives every case the same verdict.
TEST(EncodingValidation, Utf8VerdictsAgreeWithPython) {
  ORV_REQUIRE_TOOL("python3");
  for (const Utf8Case& c : kUtf8Cases) {
    std::string verdict =
        CheckedOutput("printf '%s' " + ShellQuote(c.bytes) +
                      " | python3 -c 'import sys\ntry:\n sys.stdin.buffer.read().decode(\"utf-8\");"
                      "print(\"ok\")\nexcept UnicodeDecodeError: print(\"bad\")'");
    // The table is held against Python first and the validator second, so a wrong expectation in
    // the table shows up as well. The newline is the one that print adds.
    EXPECT_EQ(verdict, c.invalid ? "bad\n" : "ok\n") << c.id;
    EXPECT_EQ(ValidateEncoding(TextRef(c.bytes)).IsSuccess(), verdict == "ok\n") << c.id;
  }
}

// Texts beyond 2 GiB are read to their end: a bad byte there is found, as it is when the
// same bytes stand alone. The zeros before it cost no memory (pages never written).
TEST(EncodingValidation, TextsBeyondTwoGibibytesAreReadToTheEnd) {
  // The sizes are chosen for narrow integers: 2^31+16 does not fit a signed 32-bit index, and
  // 2^32+16 cut to 32 bits is 16, so a scan of that length would never reach offset 20.
  struct Case {
    const char* id;
    std::uint64_t size;
    std::uint64_t badAt;  // the offset of the one 0xFF
  } cases[] = {
      {"2^31+16, bad last byte", (std::uint64_t{1} << 31) + 16, (std::uint64_t{1} << 31) + 15},
      {"2^31+16, bad first byte", (std::uint64_t{1} << 31) + 16, 0},
      {"2^32+16, bad byte after the first 16", (std::uint64_t{1} << 32) + 16, 20},
  };
  for (const Case& c : cases) {
    MappedBytes text(c.size, true);
    text.Start()[c.badAt] = 0xFF;
    CharacterSetResult whole = ValidateEncoding(text.Text());
    EXPECT_FALSE(whole.IsSuccess()) << c.id;
    EXPECT_EQ(whole.InvalidText(), "\\xFF") << c.id;
    // The last 16 bytes are valid alone exactly when the bad byte lies before them: offset 2^31+15
    // is inside the tail, offsets 0 and 20 are not.
    EXPECT_EQ(ValidateEncoding(text.Last(16)).IsSuccess(), c.badAt < c.size - 16) << c.id;
  }
}

// ASCII is passed over a word at a time: a sequence after a run of any length gets the
// verdict it gets alone.
TEST(EncodingValidation, VerdictDoesNotDependOnTheAsciiBeforeIt) {
  for (const Utf8Case& c : kUtf8Cases) {
    const CharacterSetResult alone = ValidateEncoding(TextRef(c.bytes));
    // Runs of 1 to 19 put the sequence at each position within an eight-byte word and beyond two
    // whole words. With a run of 5, the C3 of the two-byte case lands at offset 8, the start of
    // the second word.
    for (std::size_t run = 1; run <= 19; ++run) {
      // The tail of 0 to 8 letters varies the bytes left after the sequence. As z is no
      // continuation byte, it leaves the report of a cut sequence unchanged.
      const std::string text = std::string(run, 'a') + c.bytes + std::string(run % 9, 'z');
      CharacterSetResult r = ValidateEncoding(TextRef(text));
      EXPECT_EQ(r.IsSuccess(), alone.IsSuccess()) << c.id << " after " << run;
      EXPECT_EQ(r.InvalidText(), alone.InvalidText()) << c.id << " after " << run;
    }
  }
}

TEST(EncodingValidation, NamedSets) {
  EXPECT_TRUE(ValidateEncoding(U8("caf\xc3\xa9"), std::string("iso-8859-1")).IsSuccess());
  CharacterSetResult ascii = ValidateEncoding(U8("caf\xc3\xa9"), IANANamedTextEncoding("us-ascii"));
  EXPECT_FALSE(ascii.IsSuccess());
  // ICU's failures are positive codes; zero is success and negative values are warnings.
  EXPECT_GT(ascii.ErrorCode(), 0);

  // The converter cannot be opened, so no text is read and there is no offending input to report.
  CharacterSetResult unknown = ValidateEncoding(U8("abc"), std::string("no-such-charset"));
  EXPECT_FALSE(unknown.IsSuccess());
  EXPECT_EQ(unknown.Context(), "ucnv_open");
  EXPECT_EQ(unknown.InvalidText(), "");

  // Latin-1 bytes into UTF-8 are converted, and so always valid; into ASCII they are not.
  IANANamedTextEncoding latin1("iso-8859-1");
  EXPECT_TRUE(ValidateEncoding(Named("caf\xe9", latin1), std::string("UTF-8")).IsSuccess());
  EXPECT_FALSE(ValidateEncoding(Named("caf\xe9", latin1), std::string("us-ascii")).IsSuccess());
  // Text validated into its own non-UTF-8 set is copied unchecked.
  IANANamedTextEncoding ascii8("us-ascii");
  EXPECT_TRUE(ValidateEncoding(Named("caf\xe9", ascii8), ascii8).IsSuccess());

  // A long name unknown to ICU is an unknown set, not a capacity error.
  EXPECT_EQ(ValidateEncoding(U8("a"), std::string(60, 'x')).Context(), "ucnv_open");
}

TEST(EncodingValidation, LocalTextIsInTheLocalEncoding) {
  InitializeEncoding("US-ASCII", false);
  // Both bytes are ASCII, so the verdict holds for a local encoding of US-ASCII as well as for
  // UTF-8.
  const uint8_t bytes[] = {'o', 'k'};
  EXPECT_TRUE(
      ValidateEncoding(UStringRef<Local8Bit>(bytes, bytes + 2), std::string("UTF-8")).IsSuccess());
}

TEST(EncodingValidation, FirstUnrepresentableCharacter) {
  EXPECT_EQ(StringOf(GetInvalidEncodingCharacter(U8("5 \xe2\x82\xac"), "iso-8859-1")),
            "'\xe2\x82\xac' (U+20AC)");
  // The brace before the first escape must not be taken for its end, and of the two characters
  // that do not fit, the first is the one named.
  EXPECT_EQ(StringOf(GetInvalidEncodingCharacter(U8("a}b \xe2\x82\xac \xf0\x9f\x98\x80"),
                                                 IANANamedTextEncoding("iso-8859-1"))),
            "'\xe2\x82\xac' (U+20AC)");
  EXPECT_EQ(StringOf(GetInvalidEncodingCharacter(U8("x \xf0\x9f\x98\x80"), "us-ascii")),
            "'\xf0\x9f\x98\x80' (U+1F600)");
  // Latin-1 holds é, so the conversion leaves no escape and the result is empty.
  EXPECT_EQ(GetInvalidEncodingCharacter(U8("caf\xc3\xa9"), "iso-8859-1").SizeInUnits(), 0u);
  EXPECT_EQ(GetInvalidEncodingCharacter(U8("\xe2\x82\xac"), "no-such-charset").SizeInUnits(), 0u);
  // Malformed input is checked for not throwing; the returned text is left open.
  EXPECT_NO_THROW(GetInvalidEncodingCharacter(U8("\xc0\xaf"), "us-ascii"));
}

TEST(EncodingValidation, RestrictionMessages) {
  EXPECT_EQ(StringOf(GetInvalidEncodingMessage("x-private")),
            "This text is restricted to the x-private character set.");
  const std::string& description = GetIANACharacterSetDescription("windows-1252");
  // Without a description the message has no parentheses, and the expected text below would be
  // wrong.
  ASSERT_FALSE(description.empty());
  EXPECT_EQ(StringOf(GetInvalidEncodingMessage(IANANamedTextEncoding("windows-1252"))),
            "This text is restricted to the windows-1252 (" + description + ") character set.");

  // The content encoding must be US-ASCII before the checks below, as the é has to be something it
  // cannot hold.
  InitializeEncoding("US-ASCII", false);
  EXPECT_NO_THROW(ThrowIfNotZQF(U8("plain"), U8("Name:")));
  try {
    ThrowIfNotZQF(U8("caf\xc3\xa9"), U8("Name:"));
    // Without this the test would pass when nothing is thrown.
    FAIL() << "no exception";
  } catch (const ZQFEncodingRestrictionError& e) {
    EXPECT_EQ(StringOf(e.Message().Ref()),
              "Name: " + StringOf(GetInvalidEncodingMessage(GetZQFEncodingName()).Ref()));
  }
}

TEST(EncodingValidation, Transcoders) {
  IANANamedTextEncoding latin1("iso-8859-1");
  AutoUString<UTF8> u = Transcode<UTF8, IANANamedTextEncoding>(Named("caf\xe9", latin1));
  EXPECT_EQ(StringOf(u.Ref()), "caf\xc3\xa9");
  AutoUString<IANANamedTextEncoding> back = Transcoder<IANANamedTextEncoding, UTF8>(latin1)(
      U8("caf\xc3\xa9"), CharacterSet::StopOnInvalidCharacter);
  EXPECT_EQ(StringOf(back), "caf\xe9");
  // The converter puts its standard name on the output; the transcoder must restore the label the
  // caller gave.
  EXPECT_TRUE(back.Encoding() == latin1);
  Transcoder<IANANamedTextEncoding, UTF8> strict(latin1);
  EXPECT_THROW(strict(U8("\xe2\x82\xac"), CharacterSet::StopOnInvalidCharacter),
               CharacterSetResult);
  AutoUString<IANANamedTextEncoding> substituted =
      Transcoder<IANANamedTextEncoding, UTF8>(latin1)(U8("\xe2\x82\xac"));
  // The three UTF-8 bytes of the euro sign become one substitute byte, since substitution is the
  // default action.
  EXPECT_EQ(substituted.SizeInUnits(), 1u);
}

// Both directions give the bytes iconv gives.
TEST(EncodingValidation, TranscodersAgreeWithIconv) {
  ORV_REQUIRE_TOOL("iconv");
  IANANamedTextEncoding latin1("iso-8859-1");
  // The shell's printf gets octal escapes, as POSIX defines no hexadecimal ones: 303 251 is C3 A9,
  // and 351 below is E9.
  const std::string latin = CheckedOutput("printf 'caf\\303\\251' | iconv -f UTF-8 -t ISO-8859-1");
  // Three letters and one byte for é; any other size means the reference output itself is
  // unusable.
  ASSERT_EQ(latin.size(), 4u);
  AutoUString<IANANamedTextEncoding> back = Transcoder<IANANamedTextEncoding, UTF8>(latin1)(
      U8("caf\xc3\xa9"), CharacterSet::StopOnInvalidCharacter);
  EXPECT_EQ(StringOf(back), latin);
  const std::string utf8 = CheckedOutput("printf 'caf\\351' | iconv -f ISO-8859-1 -t UTF-8");
  EXPECT_EQ(StringOf(Transcode<UTF8, IANANamedTextEncoding>(Named(latin, latin1)).Ref()), utf8);
}

}  // namespace

}  // namespace orv::charsets

// The string inspectors end to end, through the plain-function interface
// (testing/relevance/expression_table.h): positions, the pieces of a string cut at a
// delimiter, concatenation and trimming, Base64 and percent coding, tuple strings. Each
// row in one piece, cut at every position and one byte at a time.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "inspectors/values/format.h"
#include "inspectors/values/inspector_action_context.h"
#include "testing/relevance/expression_table.h"

namespace orv::values {

using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

using namespace expression_table;  // Evaluate, Row, kNone

// A row holds a label, an expression and the expected answer, printed with its type in front;
// kNone marks an expression that has no value, such as a position past the end. String literals in
// the expressions use percent escapes, so "h%c3%a9llo" is five characters in six bytes. That is
// why position 5 is still its end, position 6 has no value, the list has six positions, and the
// text before position 2 is three bytes long.
const Row kPositionRows[] = {
    {"pos-1", "positions of \"\"", "plural string position: 0"},
    {"pos-2", "position 1 of \"\"", kNone},
    {"pos-3", "positions of \"abc\"", "plural string position: 0 | 1 | 2 | 3"},
    {"pos-4", "preceding text of position 3 of \"abc\"", "substring: abc"},
    {"pos-5", "following text of position 3 of \"abc\"", "substring: "},
    {"pos-6", "start of first match (regex \"c\") of \"abcd\"", "string position: 2"},
    {"pos-7", "end of first match (regex \"c\") of \"abcd\"", "string position: 3"},
    {"pos-8", "preceding text of start of first match (regex \"c\") of \"abcd\"", "substring: ab"},
    {"pos-9", "following text of end of first match (regex \"c\") of \"abcd\"", "substring: d"},
    {"pos-10", "start of preceding text of position 2 of \"abcd\"", "string position: 0"},
    {"pos-11", "following text of preceding text of position 2 of \"abcd\"", "substring: "},
    {"pos-12", "preceding text of position 2 of \"h%c3%a9llo\"", "substring: h\xc3\xa9"},
    {"pos-13", "following text of position 2 of \"h%c3%a9llo\"", "substring: llo"},
    {"pos-14", "position 6 of \"h%c3%a9llo\"", kNone},
    {"pos-15", "position 5 of \"h%c3%a9llo\"", "string position: 5"},
    {"pos-16", "start of first match (regex \"b\") of \"abc\" = 1", "boolean: True"},
    {"pos-17", "start of first match (regex \"b\") of \"abc\" + 1", "integer: 2"},
    {"pos-18", "position (-1) of \"abc\"", kNone},
    // Positions of a substring count within its own characters.
    {"pos-19", "preceding text of position 0 of first match (regex \"cd\") of \"abcd\"",
     "substring: "},
    {"pos-20", "following text of position 1 of first match (regex \"cd\") of \"abcd\"",
     "substring: d"},
    {"pos-21", "number of positions of \"h%c3%a9llo\"", "integer: 6"},
    // The text before and after a position is detached from the source.
    {"pos-22", "preceding text of following text of position 1 of \"abc\"", "substring: "},
};

// Uses the table's default evaluation, with no action context; the _WITH form further down names a
// function that supplies one.
ORV_EXPRESSION_TABLE(StringPositionExpressions, kPositionRows);

// The blank after the colon matters in these answers: "plural substring:" is an empty list, while
// "plural substring: " is a list with one empty piece. Compare split-14, where the text after the
// final comma is one empty piece, with split-15, where nothing lies between two delimiters. An
// editor that strips blanks inside the literals would turn one expectation into the other.
const Row kPieceRows[] = {
    {"split-1", "substrings separated by \",\" of \"a,b,c\"", "plural substring: a | b | c"},
    {"split-2", "substrings before \",\" of \"a,b,c\"", "plural substring: a | b"},
    {"split-3", "substrings after \",\" of \"a,b,c\"", "plural substring: b | c"},
    {"split-4", "substrings between \",\" of \"a,b,c\"", "plural substring: b"},
    {"split-5", "substrings separated by \",\" of \"a,,b\"", "plural substring: a |  | b"},
    {"split-6", "substrings before \",\" of \"a,,b\"", "plural substring: a | "},
    {"split-7", "substrings after \",\" of \"a,,b\"", "plural substring:  | b"},
    {"split-8", "substrings between \",\" of \"a,,b\"", "plural substring: "},
    {"split-9", "substrings separated by \",\" of \",a,\"", "plural substring:  | a | "},
    {"split-10", "substrings before \",\" of \",a,\"", "plural substring:  | a"},
    {"split-11", "substrings after \",\" of \",a,\"", "plural substring: a | "},
    {"split-12", "substrings between \",\" of \",a,\"", "plural substring: a"},
    {"split-13", "substrings before \",\" of \"a,\"", "plural substring: a"},
    {"split-14", "substrings after \",\" of \"a,\"", "plural substring: "},
    {"split-15", "substrings between \",\" of \"a,\"", "plural substring:"},
    {"split-16", "substrings separated by \",\" of \"abc\"", "plural substring: abc"},
    {"split-17", "substrings before \",\" of \"abc\"", "plural substring:"},
    {"split-18", "substrings after \",\" of \"abc\"", "plural substring:"},
    {"split-19", "substrings between \",\" of \"abc\"", "plural substring:"},
    {"split-20", "substrings separated by \",\" of \"\"", "plural substring: "},
    {"split-21", "substrings before \",\" of \"\"", "plural substring:"},
    {"split-22", "substrings after \",\" of \"\"", "plural substring:"},
    {"split-23", "substrings between \",\" of \"\"", "plural substring:"},
    {"split-24", "substrings separated by \"aa\" of \"aaa\"", "plural substring:  | a"},
    {"split-25", "substrings separated by \"\" of \"a,b\"", "plural substring: a,b"},
    {"split-26", "substrings before \"\" of \"a,b\"", "plural substring:"},
    {"split-27", "substrings after \"\" of \"a,b\"", "plural substring:"},
    {"split-28", "substrings between \"\" of \"a,b\"", "plural substring:"},
    {"split-29", "starts of substrings separated by \",\" of \"a,b,c\"",
     "plural string position: 0 | 2 | 4"},
    {"split-30", "preceding texts of substrings between \",\" of \"a,b,c\"",
     "plural substring: a,"},
    {"split-31", "ends of substrings separated by \",\" of \"h%c3%a9,lo\"",
     "plural string position: 2 | 5"},
    {"split-32", "substrings separated by \"%c3%a9\" of \"a%c3%a9b%c3%a9\"",
     "plural substring: a | b | "},
    // The pieces of a substring are cut from its own characters.
    {"split-33",
     "preceding texts of substrings separated by \",\" of first match (regex \"b,c\") "
     "of \"a,b,c\"",
     "plural substring:  | b,"},
    {"split-34", "substrings separated by \"ab\" of \"xabyABz\"", "plural substring: x | yABz"},
};

// Some rows pin the details of the walk. In split-24 the search resumes behind the match, so "aa"
// in "aaa" is taken at byte 0 only and leaves "a"; the overlapping occurrence at byte 1 is not
// used. split-31 expects ends 2 and 5, which are characters, where bytes would give 3 and 6.
// split-32 has a two-byte delimiter that counts as one character. split-34 shows that the search
// respects case: "AB" is no occurrence of "ab".
ORV_EXPRESSION_TABLE(StringPieceExpressions, kPieceRows);

// The local and content encodings of these tests are the start-up ones, US-ASCII.
const Row kConcatenationRows[] = {
    {"cat-1", "concatenation of (\"a\"; \"b\"; \"c\")", "string: abc"},
    {"cat-2", "concatenation \", \" of (\"a\"; \"b\"; \"c\")", "string: a, b, c"},
    {"cat-4", "concatenation of (\"a\"; \"%c3%a9\"; \"b\")",
     "string: a\xc3\xa9"
     "b"},
    {"cat-5", "concatenation \"%c3%a9\" of (\"a\"; \"b\")",
     "string: a\xc3\xa9"
     "b"},
    {"cat-6", "local encoding concatenation of (\"a\"; \"%c3%a9\"; \"b\")", "string: ab"},
    {"cat-7", "local encoding concatenation \"-\" of (\"a\"; \"%c3%a9\"; \"b\")", "string: a-b"},
    {"cat-8", "local encoding concatenation \"-\" of (\"%c3%a9\"; \"a\"; \"b\")", "string: a-b"},
    {"cat-9", "local encoding concatenation \"-\" of (\"a\"; \"b\"; \"%c3%a9\")", "string: a-b"},
    {"cat-10", "local encoding concatenation \"%c3%a9\" of (\"a\"; \"b\")",
     "error: DelimiterUnrepresentable"},
    {"cat-11", "zqf encoding concatenation \"-\" of (\"a\"; \"%c3%a9\"; \"b\")", "string: a-b"},
    {"cat-12", "zqf encoding concatenation \"%c3%a9\" of (\"a\"; \"b\")",
     "error: DelimiterUnrepresentable"},
    {"cat-15", "concatenation of ((\"x\"; \"y\") whose (false))", "string: "},
    {"cat-16", "concatenation \"-\" of ((\"x\"; \"y\") whose (false))", "string: "},
    {"cat-17", "local encoding concatenation \"%c3%a9\" of ((\"x\"; \"y\") whose (false))",
     "string: "},
    {"cat-18", "zqf encoding concatenation of ((\"x\"; \"y\") whose (false))", "string: "},
    {"cat-19", "local encoding concatenation of (\"%c3%a9\"; \"%c3%a9\")", "string: "},
    {"cat-20", "concatenation \"\" of (\"a\"; \"b\")", "string: ab"},
    {"cat-21", "concatenations \"-\" of (\"a\"; \"b\")", "plural string: a-b"},
};

// cat-8 expects no leading "-": a dropped first item must not count as started. In cat-9 the
// delimiter goes with the dropped last item, so none trails. cat-10 and cat-17 use the same bad
// delimiter, but only the list with items raises the error. An empty list, or one whose items are
// all dropped as in cat-19, still gives one empty string rather than no value. Some expected
// answers are split into two literals because a hexadecimal escape takes in as many hexadecimal
// digits as follow: "\xa9b" would be read as one escape.
ORV_EXPRESSION_TABLE(StringConcatenationExpressions, kConcatenationRows);

// An action's context area: whether an action runs and whether it is writing a file.
struct ActionContext : InspectorContext, InspectorActionContext {
  // Writing and NotWriting report an active action and differ only in the file flag; None reports
  // that no action runs; Failing throws when asked; Missing offers a table without operations. The
  // value is fixed at construction and read again in each callback.
  enum Kind { None, Writing, NotWriting, Failing, Missing } kind;
  explicit ActionContext(Kind k) : kind(k) {}
  // Static because the table holds plain function pointers, which carry no object; the state comes
  // back through the area argument instead.
  static bool Active(const InspectorActionContext& area, InspectorActionData& data) {
    // The area arrives as its base class. The downcast holds because this function is published
    // only through the table that ActionContext itself returns, so the area must be an
    // ActionContext.
    Kind kind = static_cast<const ActionContext&>(area).kind;
    // Thrown before data is touched, so the caller's structure stays as it was.
    if (kind == Failing)
      throw std::runtime_error("no action state");
    // Assigned for the other kinds as well, so NotWriting and None store an explicit false instead
    // of leaving the caller's value in place.
    data.substitutesIntoWrittenFile = kind == Writing;
    // The return value tells whether an action runs, separately from the flag: NotWriting returns
    // true with the flag false, None returns false with the flag false.
    return kind != None;
  }
  const Table& Operations() const override {
    // Both entries share one function, so whichever of the two operations is called, the answer is
    // the same. The tables are static because the function returns a reference, which must stay
    // valid after the call.
    static const Table table{&Active, &Active};
    // Value-initialised, so its function pointers are null; this is how the Missing kind presents
    // an area that exists but cannot answer.
    static const Table missing{};
    return kind == Missing ? missing : table;
  }
};

// The kind is a template argument rather than a parameter, so that each instance is a function of
// just the text and the cuts, the form in which it is passed to the table macro.
template <ActionContext::Kind kind>
std::string EvaluateInAction(const std::string& text, const std::vector<std::size_t>& cuts) {
  // Lives on the stack for this one evaluation. Evaluate gets its address, and the answer is
  // returned as a string of its own, so nothing in it depends on the context afterwards.
  ActionContext context(kind);
  return Evaluate(text, cuts, &context);
}

// While an action writes a file, the plain concatenation takes the local encoding
// (US-ASCII here); otherwise UTF-8.
const Row kWritingRows[] = {
    {"write-1", "concatenation of (\"a\"; \"%c3%a9\"; \"b\")", "string: ab"},
    {"write-2", "concatenation \"-\" of (\"%c3%a9\"; \"a\"; \"b\")", "string: a-b"},
    {"write-3", "concatenation \"%c3%a9\" of (\"a\"; \"b\")", "error: DelimiterUnrepresentable"},
    {"write-4", "zqf encoding concatenation of (\"a\"; \"%c3%a9\")", "string: a"},
};
// write-3 uses the same expression as action-2 below and must fail here, since the delimiter is
// now checked against US-ASCII. write-4 shows that the zqf form gives its usual answer while a
// file is being written: "é" is left out.
ORV_EXPRESSION_TABLE_WITH(ConcatenationWhileWritingExpressions, kWritingRows,
                          &EvaluateInAction<ActionContext::Writing>);

// One set of rows is run under three contexts, because the plain concatenation must fall back to
// UTF-8 in each of them. action-3 is the counterpart: the local form drops "é" even when no file
// is being written, so its target does not follow the action.
const Row kActionRows[] = {
    {"action-1", "concatenation of (\"a\"; \"%c3%a9\"; \"b\")",
     "string: a\xc3\xa9"
     "b"},
    {"action-2", "concatenation \"%c3%a9\" of (\"a\"; \"b\")",
     "string: a\xc3\xa9"
     "b"},
    {"action-3", "local encoding concatenation of (\"a\"; \"%c3%a9\")", "string: a"},
};
// An action runs but writes no file, so an active action alone must not switch the plain form to
// the local encoding.
ORV_EXPRESSION_TABLE_WITH(ConcatenationInActionExpressions, kActionRows,
                          &EvaluateInAction<ActionContext::NotWriting>);
// The area exists but reports no action; the answers must match those of an evaluation without any
// area.
ORV_EXPRESSION_TABLE_WITH(ConcatenationOutsideActionExpressions, kActionRows,
                          &EvaluateInAction<ActionContext::None>);
// The exception thrown by Active must not reach the evaluation: the rows expect ordinary UTF-8
// results, as if no action were running.
ORV_EXPRESSION_TABLE_WITH(ConcatenationFailingActionExpressions, kActionRows,
                          &EvaluateInAction<ActionContext::Failing>);

// A null operation is treated differently from one that throws: the plain concatenation must
// report an error instead of falling back to UTF-8. missing-2 still succeeds, because the local
// form gets its answer without the action's operations.
const Row kMissingRows[] = {
    {"missing-1", "concatenation of (\"a\"; \"b\")", "error: InspectorActionContextError"},
    {"missing-2", "local encoding concatenation of (\"a\"; \"b\")", "string: ab"},
};
// The items here are plain ASCII, so the error in missing-1 can come only from the context and not
// from an item or a delimiter that cannot be represented.
ORV_EXPRESSION_TABLE_WITH(ConcatenationMissingOperationExpressions, kMissingRows,
                          &EvaluateInAction<ActionContext::Missing>);

// trim-2 and trim-3 trim one end each, and the blanks at the other end must survive. The no-break
// space in trim-5 (bytes c2 a0) and the vertical tab and form feed in trim-6 are white space in a
// wider sense but must be kept. trim-8 trims a substring by its own characters, " c ", not by
// those of its source. trim-9 checks the type of the result: a trimmed match is a plain string, so
// it has no cast to substring.
const Row kTrimRows[] = {
    {"trim-1", "(\" %09 a b %0d%0a\" as trimmed string)", "string: a b"},
    {"trim-2", "(\" %09 a b %0d%0a\" as left trimmed string)", "string: a b \r\n"},
    {"trim-3", "(\" %09 a b %0d%0a\" as right trimmed string)", "string:  \t a b"},
    {"trim-4", "(\" %09%0d%0a \" as trimmed string)", "string: "},
    {"trim-5", "(\"%c2%a0a%c2%a0\" as trimmed string)",
     "string: \xc2\xa0"
     "a\xc2\xa0"},
    {"trim-6", "(\"%0ba%0c\" as trimmed string)",
     "string: \x0b"
     "a\x0c"},
    {"trim-7", "(\"\" as trimmed string)", "string: "},
    {"trim-8", "(following text of first match (regex \"b\") of \" b c \") as trimmed string",
     "string: c"},
    {"trim-9", "((first match (regex \" b \") of \"a b c\") as trimmed string) as substring",
     "error: The operator \"substring\" is not defined."},
};

// trim-4 and trim-7 cover the two ways to end up empty, a text of nothing but white space and a
// text that was empty to begin with; both give one empty string, not a missing value.
ORV_EXPRESSION_TABLE(StringTrimmingExpressions, kTrimRows);

// Base64 and percent coding. The "python" rows are the answers of Python's base64 and
// urllib.parse (b64encode, b64decode, quote with every printable byte but "%" safe,
// unquote, quote_from_bytes with nothing safe), with escapes in lower case. The rows after
// them are the deliberate differences: Base64 decoding skips every byte outside the
// alphabet and drops left-over bits where Python asks for padding; a text that does not
// decode comes back as written where Python substitutes; escapes are written in lower
// case. The local and content encodings are US-ASCII here.
const Row kCodingRows[] = {
    {"b64e-1", "base64 encode \"\"", "string: "},
    {"pe-1", "percent encode \"\"", "string: "},
    {"b64e-2", "base64 encode \"a\"", "string: YQ=="},
    {"pe-2", "percent encode \"a\"", "string: a"},
    {"b64e-3", "base64 encode \"ab\"", "string: YWI="},
    {"pe-3", "percent encode \"ab\"", "string: ab"},
    {"b64e-4", "base64 encode \"abc\"", "string: YWJj"},
    {"pe-4", "percent encode \"abc\"", "string: abc"},
    {"b64e-5", "base64 encode \"hello world\"", "string: aGVsbG8gd29ybGQ="},
    {"pe-5", "percent encode \"hello world\"", "string: hello world"},
    {"b64e-6", "base64 encode \"a b%25c\"", "string: YSBiJWM="},
    {"pe-6", "percent encode \"a b%25c\"", "string: a b%25c"},
    {"b64e-7", "base64 encode \"~!@#$^&*()_+{}|:<>?\"", "string: fiFAIyReJiooKV8re318Ojw+Pw=="},
    {"pe-7", "percent encode \"~!@#$^&*()_+{}|:<>?\"", "string: ~!@#$^&*()_+{}|:<>?"},
    {"b64e-8", "base64 encode \"tab%09here\"", "string: dGFiCWhlcmU="},
    {"pe-8", "percent encode \"tab%09here\"", "string: tab%09here"},
    {"b64e-9", "base64 encode \"line%0d%0abreak\"", "string: bGluZQ0KYnJlYWs="},
    {"pe-9", "percent encode \"line%0d%0abreak\"", "string: line%0d%0abreak"},
    {"b64e-10", "base64 encode \"100%25\"", "string: MTAwJQ=="},
    {"pe-10", "percent encode \"100%25\"", "string: 100%25"},
    {"b64e-11", "base64 encode \"%7f\"", "string: fw=="},
    {"pe-11", "percent encode \"%7f\"", "string: %7f"},
    {"b64e-12", "base64 encode \"x%01y\"", "string: eAF5"},
    {"pe-12", "percent encode \"x%01y\"", "string: x%01y"},
    {"b64d-1", "base64 decode \"YQ==\"", "string: a"},
    {"b64d-2", "base64 decode \"YWI=\"", "string: ab"},
    {"b64d-3", "base64 decode \"YWJj\"", "string: abc"},
    {"b64d-4", "base64 decode \"aGVsbG8gd29ybGQ=\"", "string: hello world"},
    {"b64d-5", "base64 decode \"YSBiJWM=\"", "string: a b%c"},
    {"b64d-6", "base64 decode \"fiFAIyReJiooKV8re318Ojw+Pw==\"", "string: ~!@#$^&*()_+{}|:<>?"},
    {"pd-1", "percent decode \"%2541%254a%254A\"", "string: AJJ"},
    {"pd-2", "percent decode \"a%2520b\"", "string: a b"},
    {"pd-3", "percent decode \"a%252Bb\"", "string: a+b"},
    {"pd-4", "percent decode \"%257e%257E\"", "string: ~~"},
    {"pd-5", "percent decode \"plain\"", "string: plain"},
    {"pd-6", "percent decode \"\"", "string: "},
    {"pd-7", "percent decode \"%2525\"", "string: %"},
    {"pd-8", "percent decode \"%252525\"", "string: %25"},
    {"pd-9", "percent decode \"%25%2541\"", "string: %A"},
    {"pd-10", "percent decode \"%254g\"", "string: %4g"},
    {"pd-11", "percent decode \"%25zz%2541\"", "string: %zzA"},
    {"pd-12", "percent decode \"100%25\"", "string: 100%"},
    {"pd-13", "percent decode \"%254\"", "string: %4"},
    {"peb-1", "percent encode (\" A\" as binary_string)", "string: %20A"},
    {"peb-2", "percent encode (\"a-._~z\" as binary_string)", "string: a-._~z"},
    {"peb-3", "percent encode (binary_string \"00ff7f\")", "string: %00%ff%7f"},
    {"peb-4", "percent encode (\"a b/c?d\" as binary_string)", "string: a%20b%2fc%3fd"},
    {"peb-5", "percent encode (\"\" as binary_string)", "string: "},
    // Deliberate differences.
    {"b64d-7", "base64 decode \"YQ\"", "string: a"},
    {"b64d-8", "base64 decode \"Y\"", "string: "},
    {"b64d-9", "base64 decode \"aGVs%0d%0abG8g d29y=bGQ=\"", "string: hello world"},
    {"b64d-10", "base64 decode \"!!!!\"", "string: "},
    {"b64d-11", "base64 decode \"w6k=\"",
     "error: CharacterSetResult: UErrorCode=12 [U_ILLEGAL_CHAR_FOUND] in ucnv_toAlgorithmic "
     "[\"\\xC3\"]"},
    {"b64e-13", "base64 encode \"%c3%a9\"", "string: Pw=="},
    {"pe-13", "percent encode \"%c3%a9\"",
     "error: CharacterSetResult: UErrorCode=10 [U_INVALID_CHAR_FOUND] in ucnv_fromUChars "
     "[\"\\x00E9\"]"},
    {"pd-14", "percent decode \"%c3%a9%2541\"", "string: \xc3\xa9%41"},
    {"pd-15", "percent decode \"%25ff\"", "string: %ff"},
    {"pd-16", "percent decode \"a+b\"", "string: a+b"},
    {"pd-17", "percent decode \"%25\"", "string: %"},
    {"pd-18", "percent decodes \"%2541\"", "plural string: A"},
};

// "%25" in a literal is the percent sign itself, so "%2541" reaches the decoder as "%41" and gives
// "A". Decoding is a single pass: in pd-8 the decoder sees "%2525" and must stop at "%25". In
// b64d-8 one letter carries six bits, too few for a byte, so the answer is empty. The two encoders
// treat "é" differently: Base64 encodes a question mark in its place (3f gives "Pw=="), percent
// encoding fails. Text input keeps its blanks, as in pe-5, while binary input escapes them, as in
// peb-1. In pd-14 the whole text comes back, "%41" included.
ORV_EXPRESSION_TABLE(StringCodingExpressions, kCodingRows);

// Keys count from 0, and the number of arguments must match the highest key plus one: "{1}" alone
// expects two, although it shows only the second. A key may be used twice, as in fmt-3. Signs and
// blanks make a key non-numeric, and so does 4294967296, which is 2 to the power 32 and no longer
// fits in 32 bits. Names that start with an underscore stand for fixed text such as a brace or a
// tab.
const Row kFormatRows[] = {
    {"fmt-1", "format \"abc\" as string", "string: abc"},
    {"fmt-2", "(format \"abc\" + \"x\") as string",
     "error: Invalid format argument count: expected 0, found 1"},
    {"fmt-3", "(format \"{0}{0}\" + \"x\") as string", "string: xx"},
    {"fmt-4", "(format \"{1}\" + \"a\" + \"b\") as string", "string: b"},
    {"fmt-5", "(format \"{1}\" + \"a\") as string",
     "error: Invalid format argument count: expected 2, found 1"},
    {"fmt-6", "format \"{_obrace}0{_cbrace}\" as string", "string: {0}"},
    {"fmt-7", "format \"a}b\" as string", "string: a}b"},
    {"fmt-8", "format \"{a}\"", "error: Invalid non-numeric format key: a"},
    {"fmt-9", "format \"{-1}\"", "error: Invalid non-numeric format key: -1"},
    {"fmt-10", "format \"{ 1}\"", "error: Invalid non-numeric format key:  1"},
    {"fmt-11", "format \"{4294967296}\"", "error: Invalid non-numeric format key: 4294967296"},
    {"fmt-12", "format \"{0\"", "error: BadFormatStringError"},
    {"fmt-13", "format \"{}\"", "error: ImproperFormatVariableName"},
    {"fmt-14", "format \"{_x}\" as string", "error: UndefinedFormatVariable"},
    {"fmt-15",
     "(format \"{9}{10}\" + \"0\" + \"1\" + \"2\" + \"3\" + \"4\" + \"5\" + \"6\" + \"7\""
     " + \"8\" + \"9\" + \"10\") as string",
     "string: 910"},
    {"fmt-16", "(format \"{0}\" + (-5)) as string", "string: -5"},
    {"fmt-17", "(format \"{0}\" + (format \"{0}{1}\" + \"a\"))",
     "error: Invalid format argument count: expected 2, found 1"},
    {"fmt-18", "(format \"<{0}>\" + (format \"{0}{1}\" + \"a\" + \"b\")) as string",
     "string: <ab>"},
    {"fmt-19", "(format \"{0} {1}\" + 2 * day + (- 90 * second)) as string",
     "string: 2 days -00:01:30"},
    {"fmt-20", "(format \"{0}{_tab}{0}{_crlf}\" + \"%c3%a9\") as string",
     "string: \xc3\xa9\t\xc3\xa9\r\n"},
    // One format value as the left operand of two additions: neither sees the other's argument.
    {"fmt-21", "((it + \"b\") as string, (it + \"c\") as string) of (format \"{0}{1}\" + \"a\")",
     "( string, string ): ab, ac"},
    // A number written with leading zeros names the argument of its value.
    {"fmt-22", "(format \"{01}{00}\" + \"a\" + \"b\") as string", "string: ba"},
    {"fmt-23", "format \"{1\" + \"x\"", "error: BadFormatStringError"},
};

// fmt-12 and fmt-23 leave a brace open and fail, whereas the lone closing brace in fmt-7 is
// ordinary text. fmt-15 needs eleven arguments and shows that "{10}" is read as one key, not as 1
// followed by a zero. In fmt-17 the outer template wants a single argument and has it; the error
// speaks of two expected, so it comes from the inner format, which is incomplete when it is added.
// fmt-16 and fmt-19 pass arguments that are not strings and expect their usual text.
ORV_EXPRESSION_TABLE(FormatExpressions, kFormatRows);

// The key of the message is the template's own text, whatever its bytes: a key that is not
// text of the local encoding (US-ASCII here), or not UTF-8 at all, is kept as it was.
TEST(FormatErrors, KeyMessageKeepsTheTemplateBytes) {
  // In order: plain ASCII, a valid UTF-8 character outside US-ASCII, a lead byte without its
  // continuation, and a byte that UTF-8 never uses followed by a brace.
  const char* const kKeys[] = {"a", "\xc3\xa9", "\xc3", "\xff{"};
  for (const char* key : kKeys) {
    const std::uint8_t* p = reinterpret_cast<const std::uint8_t*>(key);
    // The length comes from strlen, so a key must not contain a zero byte, or the rest of it would
    // go untested.
    UStringRef<UTF8> ref(p, p + std::strlen(key));
    std::string message;
    // Building the error is part of the test: a conversion of the key could throw. Catching it
    // here lets the loop go on to the remaining keys.
    try {
      InvalidFormatKey error(ref);
      UStringRef<UTF8> text = error.uwhat();
      // The reference does not own its bytes, so they are copied while the error object is still
      // alive. The copy is byte for byte, with no conversion that could alter a malformed key.
      message.assign(text.begin(), text.begin() + text.SizeInUnits());
    } catch (const std::exception& e) {
      // The message stays empty on this path, so the comparison below fails as well and shows
      // which text was expected.
      ADD_FAILURE() << "the error for the key " << key << " could not be made: " << e.what();
    }
    EXPECT_EQ(message, std::string("Invalid non-numeric format key: ") + key);
  }
}

// Items are separated by a comma and a blank, and an item that contains a comma is wrapped in
// parentheses. A comma without a blank spoils the list: tuple-14 gives nothing at all. A numbered
// item is found without reading the rest, so tuple-18 still gives "a" where the full list of
// tuple-17 is empty, and tuple-24 gives "a" where tuple-25 fails on the open parenthesis. A
// separator at the end adds no empty item (tuple-10), one at the start does (tuple-11), and ", "
// alone is one empty item.
const Row kTupleRows[] = {
    {"tuple-1", "tuple string items of \"a, b, ( c, d )\"", "plural string: a | b | c, d"},
    {"tuple-2", "indexes of tuple items of \"a, b, ( c, d )\"", "plural integer: 0 | 1 | 2"},
    {"tuple-3", "strings of tuple items of \"a, b, ( c, d )\"", "plural string: a | b | c, d"},
    {"tuple-4", "(tuple items of \"a, b\") as string", "plural string: a | b"},
    {"tuple-5", "tuple string item 2 of \"a, b, ( c, d )\"", "string: c, d"},
    {"tuple-6", "tuple string item 3 of \"a, b, ( c, d )\"", kNone},
    {"tuple-7", "tuple string item (-1) of \"a, b, ( c, d )\"", "string: a"},
    {"tuple-8", "tuple string items of \"\"", "plural string:"},
    {"tuple-9", "tuple string item 0 of \"\"", kNone},
    {"tuple-10", "tuple string items of \"a, \"", "plural string: a"},
    {"tuple-11", "tuple string items of \", a\"", "plural string:  | a"},
    {"tuple-12", "tuple string items of \"a, , b\"", "plural string: a |  | b"},
    {"tuple-13", "tuple string items of \", \"", "plural string: "},
    {"tuple-14", "tuple string items of \"a,b\"", "plural string:"},
    {"tuple-15", "tuple items of \"a,b\"", "plural tuple item:"},
    {"tuple-16", "tuple string item 0 of \"a,b\"", kNone},
    {"tuple-17", "tuple string items of \"a, b,c\"", "plural string:"},
    {"tuple-18", "tuple string item 0 of \"a, b,c\"", "string: a"},
    {"tuple-19", "tuple string items of \"( a, b )\"", "plural string: a, b"},
    {"tuple-20", "tuple string items of \"(( x ))\"", "plural string: x"},
    {"tuple-21", "tuple string items of \"(a)\"", "plural string:"},
    {"tuple-22", "tuple string items of \"a), b\"", "error: MismatchedParentheses"},
    {"tuple-23", "tuple string item 0 of \"a), b\"", "error: MismatchedParentheses"},
    {"tuple-24", "tuple string item 0 of \"a, (b\"", "string: a"},
    {"tuple-25", "tuple string items of \"a, (b\"", "error: MismatchedParentheses"},
    {"tuple-26", "tuple string of (\"a\"; \"b, c\"; \"d\")", "string: a, ( b, c ), d"},
    {"tuple-27", "tuple string of \"x,y\"", "string: ( x,y )"},
    {"tuple-28", "tuple string of ((\"x\"; \"y\") whose (false))", "string: "},
    {"tuple-29", "tuple strings of (\"a\"; \"b\")", "plural string: a, b"},
    // Only commas decide the wrapping: parentheses, spaces and a wrapping an item already
    // has are kept as they are, so such a tuple string need not split back.
    {"tuple-30", "tuple string of \"(a)\"", "string: (a)"},
    {"tuple-31", "tuple string of \"a)\"", "string: a)"},
    {"tuple-32", "tuple string items of tuple string of \"a)\"", "error: MismatchedParentheses"},
    {"tuple-33", "tuple string of (\"(a)\"; \"b\")", "string: (a), b"},
    {"tuple-34", "tuple string of (\"(b, c\"; \"( d, e )\"; \" x \")",
     "string: ( (b, c ), ( ( d, e ) ),  x "},
    {"tuple-35", "tuple string items of tuple string of (\"a\"; \"b, c\"; \"\"; \"d\")",
     "plural string: a | b, c |  | d"},
};

// tuple-35 is the round trip that must hold: "b, c" is wrapped when the list is joined and
// unwrapped when it is split, and the empty item in the middle survives. tuple-32 is the opposite
// case, where a lone parenthesis is joined unwrapped and cannot be split again. In tuple-27 a
// comma without a blank is enough to cause wrapping. tuple-28 joins an empty list into one empty
// string, while tuple-8 splits an empty string into no items.
ORV_EXPRESSION_TABLE(TupleStringExpressions, kTupleRows);

}  // namespace

}  // namespace orv::values

/*
 * Drives GuardLexer over small texts and compares the calls it makes on its acceptor with expected
 * strings. Recorder, the acceptor used throughout, turns each lexeme call into a short text such
 * as "P:name", and Lex runs a fresh lexer through Start, Receive for each piece, then ReceiveEnd.
 * Most stream tests lex the same text whole and in pieces, because a lexeme may span two Receive
 * calls and offsets must still count from the start of the text. The remaining tests check the
 * phrase and operator tables, the table cursor, percent decoding and ValidPropertyName directly.
 */
#include "relevance/engine/relevance_lexer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/base/numbers/ascii.h"

namespace orv::relevance_engine {

using namespace orv::base;

namespace {

using L = GuardLanguage;

// "equal", "!equal" (negated), "~less than" (swapped); the part of speech for actions
// without an operator record ("Of", "Primary" for "it").
std::string Label(const GuardParsingAction* a) {
  // A null action becomes a visible label, so a bad lookup shows up as a failed string comparison
  // rather than a crash.
  if (a == nullptr)
    return "null";
  // The operator test comes first because the operator's own name tells more than the part of
  // speech: "is not greater than" gives "!~less than", negated and swapped, where the part of
  // speech would be the same for every comparison phrase in the tables.
  if (auto* op = dynamic_cast<const GuardOperatorAction*>(a)) {
    return std::string(op->op.negated ? "!" : "") + (op->op.swapped ? "~" : "") +
           MakeString(op->op.id.Name());
  }
  std::string s = MakeString(L::Name(a->partOfSpeech));
  return dynamic_cast<const GuardItAction*>(a) ? s + "/it" : s;
}

// The second number is one past the last byte, so the five bytes of a quoted abc at the start of a
// text print as {0,5}.
std::string R(Range<unsigned> r) {
  return "{" + std::to_string(r.first) + "," + std::to_string(r.second) + "}";
}

// The parameter is unsigned so that the shift yields 0 to 15 for high bytes too: 0xC3 indexes 12
// and 3 and gives "c3". A negative char would index before the digits.
std::string Hex(unsigned char c) {
  const char* d = "0123456789abcdef";
  return std::string{d[c >> 4], d[c & 15]};
}

// Records every call twice: plain, and with the ranges.
class Recorder : public GuardLexemeAcceptor {
 public:
  // Entries match one to one until AcceptEnd, which appends to ranged alone. Tests can therefore
  // count lexemes with plain.size(), while ranged.back() holds the end offset.
  std::vector<std::string> plain, ranged;

  std::string Plain() const { return Join(plain); }
  std::string Ranged() const { return Join(ranged); }
  // Without the final "End:n".
  std::string RangedLexemes() const {
    // Needs a non-empty ranged, which holds once AcceptEnd has run. Calling this before ReceiveEnd
    // would drop a real lexeme, or step before the start of an empty vector.
    return Join(std::vector<std::string>(ranged.begin(), ranged.end() - 1));
  }

  // Phrases arrive without a range, so they read the same in both streams. That is why expected
  // ranged strings mix bare "P:" and "R:" entries with ranged ones.
  void AcceptReservedPhrase(const GuardParsingAction* a) override { Add("R:" + Label(a)); }
  void AcceptOrdinaryPhrase(ConstData p) override { Add("P:" + MakeString(p)); }
  void AcceptPhraseOverflow() override { Add("PhraseOverflow"); }
  void AcceptWordOverflow(Range<unsigned> r) override { Add("WordOverflow", r); }
  void AcceptOperator(Range<unsigned> r, const GuardParsingAction* a) override {
    Add("Op:" + Label(a), r);
  }
  void AcceptBadOperator(Range<unsigned> r) override { Add("BadOp", r); }
  void AcceptQuotedString(Range<unsigned> r, ConstData t) override { Add("S:" + MakeString(t), r); }
  void AcceptQuotedStringOverflow(Range<unsigned> r) override { Add("SOverflow", r); }
  void AcceptUnfinishedQuotedString(Range<unsigned> r) override { Add("SUnfinished", r); }
  void AcceptQuotedStringEncodingError(Range<unsigned> r) override { Add("SEncoding", r); }
  void AcceptNumeral(Range<unsigned> r, unsigned long long v) override {
    Add("N:" + std::to_string(v), r);
  }
  void AcceptNumeralOverflow(Range<unsigned> r) override { Add("NOverflow", r); }
  void AcceptCharacter(Range<unsigned> r, unsigned char c) override { Add("C:" + Hex(c), r); }
  void AcceptUnfinishedComment(Range<unsigned> r) override { Add("CUnfinished", r); }
  // Clearing both vectors discards what an earlier run recorded, while the counter survives so
  // that tests can tell how often the lexer reset its acceptor.
  void Reset() override {
    plain.clear();
    ranged.clear();
    ++resets;
  }
  // Goes to ranged alone, keeping the end offset out of the plain expectations.
  void AcceptEnd(unsigned p) override { ranged.push_back("End:" + std::to_string(p)); }

  int resets = 0;

 private:
  static std::string Join(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& x : v)
      s += (s.empty() ? "" : " ") + x;
    // No entry is empty, since each Add call passes a non-empty label, so an empty s reliably
    // means the first entry and no leading space appears.
    return s;
  }
  void Add(const std::string& s) {
    plain.push_back(s);
    ranged.push_back(s);
  }
  void Add(const std::string& s, Range<unsigned> r) {
    plain.push_back(s);
    ranged.push_back(s + R(r));
  }
};

// Lexes text cut before each offset in cuts.
Recorder Lex(const std::string& text, const std::vector<std::size_t>& cuts = {}) {
  // The lexer reports into r while it runs, so r is declared first and outlives it within the
  // function.
  Recorder r;
  GuardLexer lexer(r);
  lexer.Start();
  std::size_t at = 0;
  // Cuts must ascend and stay within the text: cut - at is unsigned, and a smaller cut would wrap
  // to a huge length. For "abc" with cuts 1 and 2 the pieces are "a", "b" and "c".
  for (std::size_t cut : cuts) {
    lexer.Receive(ConstData(text.data() + at, cut - at));
    at = cut;
  }
  // The last piece runs from the final cut to the end. With no cuts it is the whole text, and for
  // an empty text it is a Receive of zero bytes.
  lexer.Receive(ConstData(text.data() + at, text.size() - at));
  lexer.ReceiveEnd();
  return r;
}

// The ranged stream must not depend on how the text is cut: whole, every cut into two
// pieces, and one byte at a time.
void ExpectSameHoweverCut(const std::string& text, const std::string& id) {
  // The ASSERT macros below return from this helper only, so a calling test goes on to its next
  // case after a mismatch.
  const std::string whole = Lex(text).Ranged();
  // A text of n bytes is lexed n + 1 times in total, so the cost grows with the square of its
  // length. Callers keep long texts away from here.
  for (std::size_t cut = 1; cut < text.size(); ++cut)
    ASSERT_EQ(Lex(text, {cut}).Ranged(), whole) << id << " cut at " << cut;
  // Cutting before offsets 1 to n - 1 makes each Receive carry exactly one byte.
  std::vector<std::size_t> bytes;
  for (std::size_t i = 1; i < text.size(); ++i)
    bytes.push_back(i);
  ASSERT_EQ(Lex(text, bytes).Ranged(), whole) << id << " byte by byte";
}

// The cut falls inside "File", which must still come out as one lower-case word. The first piece
// has 14 bytes, so the quote at index 3 of the second piece is at offset 17 of the text, and the
// six-byte string ends at 23.
TEST(GuardLexer, Examples) {
  Recorder r;
  GuardLexer lexer(r);
  lexer.Start();
  lexer.Receive(ConstData("Name of the Fi"));
  lexer.Receive(ConstData("le \"a%41\" is not 3"));
  lexer.ReceiveEnd();
  EXPECT_EQ(r.Ranged(), "P:name R:Of P:file S:aA{17,23} R:!equal N:3{31,32} End:32");
  // Start resets the acceptor once; neither Receive nor ReceiveEnd does so again.
  EXPECT_EQ(r.resets, 1);
}

// A brace in lexemes selects the ranged comparison for the entire row, so such a row must give the
// range of each lexeme that has one.
struct Case {
  const char* id;
  std::string text;
  std::string lexemes;  // plain, or ranged when it holds "{"
};

// Each row is checked three ways: its lexemes, its end offset and, when short, its independence
// from cuts.
TEST(GuardLexer, LexemeStreams) {
  // The longest accepted word has 63 bytes. One more gives WordOverflow, and the word is left out
  // of its phrase: in "x w64 y" the overflow {2,66} is reported first and the neighbours join as
  // "x y".
  const std::string w63(63, 'w'), w64(64, 'w');
  // The limit counts content bytes without the quotes. With 2049 of them the overflow range is
  // {0,2051}, as both quotes belong to the lexeme.
  const std::string s2048 = '"' + std::string(2048, 's') + '"';
  const std::string s2049 = '"' + std::string(2049, 's') + '"';
  std::string many;
  for (int i = 0; i < 103; ++i)
    many += "abcd ";
  // The expected phrase has single spaces between words and none at the end, unlike the input,
  // which ends each word with a space.
  std::string first102;
  for (int i = 0; i < 102; ++i)
    first102 += std::string(i ? " " : "") + "abcd";
  const std::string overflowStream = "PhraseOverflow P:" + first102;
  // Some results need a second look. "x is equal y" finds no "to", so the match falls back to "is"
  // and "equal" rejoins the ordinary words. In the text of string-6 the closing quote is taken as
  // the second hex digit, so the string has an encoding error and is also unfinished. In string-12
  // the error is seen at the x after %C3, and lexing resumes after the closing quote. In comment-7
  // the star of the opener cannot also serve to close the comment.
  const Case cases[] = {
      {"case-1", "Exists File \"x\"", "R:Exists P:file S:x"},
      {"case-2", "exists file \"x\"", "R:Exists P:file S:x"},
      {"case-3", "NAME Of ThE FiLe", "P:name R:Of P:file"},
      {"ignored-1", "name of the file", "P:name R:Of P:file"},
      {"ignored-2", "name of file", "P:name R:Of P:file"},
      {"ignored-3", "a is b", "R:equal P:b"},
      {"ignored-4", "the a an", ""},
      {"ignored-5", "size of an apple", "P:size R:Of P:apple"},
      {"ignored-6", "last the name", "P:last name"},
      {"longest-1", "x is not greater than or equal to y", "P:x R:!~less than or equal P:y"},
      {"longest-2", "x is not less than y", "P:x R:!less than P:y"},
      {"longest-3", "x is y", "P:x R:equal P:y"},
      {"longest-4", "x is equal y", "P:x R:equal P:equal y"},
      {"longest-5", "x is equal to y", "P:x R:equal P:y"},
      {"longest-6", "x does not", "P:x does R:LogicalNot"},
      {"longest-7", "files there", "P:files there"},
      {"longest-8", "x equals y", "P:x R:equal P:y"},
      {"longest-9", "x equal y", "P:x equal y"},
      {"longest-10", "existing files", "P:existing files"},
      {"longest-11", "x is contained by y", "P:x R:~contains P:y"},
      {"longest-12", "x does not end with y", "P:x R:!ends with P:y"},
      {"exists-1", "there exist no x", "R:NotExists P:x"},
      {"exists-2", "there exist x", "R:Exists P:x"},
      {"exists-3", "there exists no file", "R:NotExists P:file"},
      {"exists-4", "there does not exist x", "R:NotExists P:x"},
      {"exists-5", "exists no x", "R:NotExists P:x"},
      {"of-1", "number of files", "P:number R:Of P:files"},
      {"of-2", "name of it", "P:name R:Of R:Primary/it"},
      {"of-3", "names of files whose (size of it > 0)",
       "P:names R:Of P:files R:Whose Op:OpenParenthesis P:size R:Of R:Primary/it "
       "Op:~less than N:0 Op:CloseParenthesis"},
      {"high-1", "caf\xC3\xA9 x", "P:caf C:c3 C:a9 P:x"},
      {"high-2", "\xC3\x89t\xC3\xA9", "C:c3 C:89 P:t C:c3 C:a9"},
      {"word-1", "1x", "N:1 P:x"},
      {"word-2", "x1", "P:x1"},
      {"word-3", "_x", "P:_x"},
      {"word-4", "'x", "C:27 P:x"},
      {"word-5", "don't stop", "P:don't stop"},
      {"word-6", "x 1", "P:x N:1"},
      {"word-7", w63, "P:" + w63},
      {"word-8", "x " + w64 + " y", "WordOverflow{2,66} P:x y"},
      {"op-1", "x<=y", "P:x Op:less than or equal P:y"},
      {"op-2", "x <= y", "P:x Op:less than or equal P:y"},
      {"op-3", "x< =y", "P:x Op:less than Op:equal P:y"},
      {"op-4", "!x", "BadOp{0,1} P:x"},
      {"op-5", "x != y", "P:x Op:!equal P:y"},
      {"op-6", "x => y", "P:x Op:equal Op:~less than P:y"},
      {"op-7", "x <> y", "P:x Op:less than Op:~less than P:y"},
      {"op-8", "x >= y", "P:x Op:~less than or equal P:y"},
      {"op-9", "x & y mod 2", "P:x Op:concatenate P:y R:mod N:2"},
      {"op-10", "-5", "Op:Minus N:5"},
      {"op-11", "(a, b; c | d * e + f)",
       "Op:OpenParenthesis Op:Comma P:b Op:Semicolon P:c Op:Bar P:d Op:times P:e Op:plus "
       "P:f Op:CloseParenthesis"},
      {"op-12", "x%y", "P:x C:25 P:y"},
      {"op-13", "!", "BadOp{0,1}"},
      {"op-14", "!!=", "BadOp{0,1} Op:!equal{1,3}"},
      {"num-1", "18446744073709551615", "N:18446744073709551615"},
      {"num-2", "18446744073709551616", "NOverflow{0,20}"},
      {"num-3", "1.5", "N:1 C:2e N:5"},
      {"num-4", "007", "N:7"},
      {"div-1", "x / y", "P:x Op:divide P:y"},
      {"div-2", "6 /", "N:6{0,1} Op:divide{2,3}"},
      {"div-3", "6/3", "N:6 Op:divide N:3"},
      {"comment-1", "x /* note */ y", "P:x P:y"},
      {"comment-2", "x /* note", "P:x CUnfinished{2,9}"},
      {"comment-3", "x /* ** */ y", "P:x P:y"},
      {"comment-4", "/*/ x */ 1", "N:1"},
      {"comment-5", "/**/1", "N:1{4,5}"},
      {"comment-6", "/* caf\xC3\xA9 */", ""},
      {"comment-7", "/*/", "CUnfinished{0,3}"},
      {"comment-8", "x/**/y", "P:x P:y"},
      {"string-1", "\"abc\"", "S:abc{0,5}"},
      {"string-2", "\"\"", "S:{0,2}"},
      {"string-3", "\"a%41b\"", "S:aAb"},
      {"string-4", "\"%C3%A9\"", "S:\xC3\xA9"},
      {"string-5", "\"%c3%a9 caf\xC3\xA9\"", "S:\xC3\xA9 caf\xC3\xA9"},
      {"string-6", "\"%4\"", "SEncoding{0,4} SUnfinished{0,4}"},
      {"string-7", "\"%G1\" 1", "SEncoding{0,3} N:1{6,7}"},
      {"string-8", "\"100%\"", "SEncoding{0,6} SUnfinished{0,6}"},
      {"string-9", "\"%\"", "SEncoding{0,3} SUnfinished{0,3}"},
      {"string-10", "\"abc", "SUnfinished{0,4}"},
      {"string-11", "\"%C3\" 1", "SEncoding{0,5} N:1{6,7}"},
      {"string-12", "\"%C3x\" 1", "SEncoding{0,5} N:1{7,8}"},
      {"string-13", "\"%FF\" 1", "SEncoding{0,5} N:1{6,7}"},
      {"string-14", "\"a\\\"", "S:a\\{0,4}"},
      {"string-15", "\"x /* y */\"", "S:x /* y */"},
      {"string-16", s2048, "S:" + std::string(2048, 's')},
      {"string-17", s2049, "SOverflow{0,2051}"},
      {"space-1", " \t\r\nx\v\f", "P:x C:0b C:0c"},
      {"phrase-1", many, overflowStream},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    Recorder r = Lex(c.text);
    // None of the plain expectations contains a brace, so its presence is a sufficient marker.
    const bool ranged = c.lexemes.find('{') != std::string::npos;
    EXPECT_EQ(ranged ? r.RangedLexemes() : r.Plain(), c.lexemes) << c.text;
    // The end offset must equal the number of bytes received even after overflows, errors and
    // unfinished lexemes.
    EXPECT_EQ(r.ranged.back(), "End:" + std::to_string(c.text.size()));
    // The two strings of about 2050 bytes and the 515-byte phrase run stay out of the quadratic
    // check.
    if (c.text.size() < 200)
      ExpectSameHoweverCut(c.text, c.id);
  }
}

TEST(GuardLexer, SameStreamHoweverCutForLongLexemes) {
  // The long cases above are cut into two pieces at every point only here, where the cut
  // points near the interesting boundaries are chosen.
  const std::string s2049 = '"' + std::string(2049, 's') + '"';
  const std::string whole = Lex(s2049).Ranged();
  // The cuts fall just after the opening quote, one byte before the content limit, exactly at the
  // limit, and just before the closing quote. At 2049 the first piece holds the quote and 2048
  // content bytes, so the overflow arises on the first byte of the second piece.
  for (std::size_t cut : {1u, 2048u, 2049u, 2050u})
    EXPECT_EQ(Lex(s2049, {cut}).Ranged(), whole);
  // Unlike the word-8 row, nothing follows the long word, so the end of the text has to finish it.
  const std::string w64 = "x " + std::string(64, 'w');
  ExpectSameHoweverCut(w64, "word overflow");
}

// A piece is lexed by one pass over its bytes, except for the token that reaches its end,
// which the lexemes take; byte by byte they take every token. Texts joined from fragments
// that meet at every kind of boundary (runs of reserved and ordinary words, ignored words,
// strings with and without escapes, comments, operators, numerals, long words and runs
// near the buffers' limits) must give the same calls both ways.
TEST(GuardLexer, OnePassLexesAsTheLexemes) {
  // Fragments without white space, split at the spaces; then the others.
  const std::string plain =
      "name Of the a an is not equal to does there exist exists no it mod whose x1'y _ \"s\" "
      "\"\" \"%41\" \"%C3%A9\" \"%4\" \"a%\" /*/ /**/ / * ! != < <= >= = > ( ) , ; | & - 0 42 "
      "18446744073709551616 ' . \xC3\xA9 %";
  std::vector<std::string> fragments = {"/* c */", " ", "  ", "\t", "\n"};
  for (std::size_t at = 0; at < plain.size();) {
    // For the last fragment find returns npos, which min turns into the size; at then moves past
    // the size and ends the loop. The list has single spaces throughout, so no fragment is empty.
    const std::size_t space = std::min(plain.find(' ', at), plain.size());
    fragments.push_back(plain.substr(at, space - at));
    at = space + 1;
  }
  fragments.push_back(std::string(63, 'w'));
  fragments.push_back(std::string(64, 'w'));
  std::string longRun;
  for (int i = 0; i < 99; ++i)
    longRun += "abcd ";  // 495 bytes, near where the pass leaves a run to the lexeme
  fragments.push_back(longRun);
  // A fixed seed gives the same 2000 texts on each run, so a failure can be repeated. The
  // generator relies on unsigned arithmetic wrapping modulo 2^32.
  std::uint32_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    // With a power-of-two modulus the low bits repeat quickly, the lowest simply alternating, so
    // they are dropped before the callers take remainders.
    return seed >> 8;
  };
  for (int n = 0; n < 2000; ++n) {
    std::string text;
    const std::uint32_t count = 1 + next() % 12;
    for (std::uint32_t i = 0; i < count; ++i) {
      text += fragments[next() % fragments.size()];
      // About a third of the joins get no space, letting neighbours merge: "is" and "not" become
      // the ordinary word "isnot", and "/" before "*" opens a comment.
      if (next() % 3 != 0)
        text += ' ';
    }
    std::vector<std::size_t> bytes;
    for (std::size_t i = 1; i < text.size(); ++i)
      bytes.push_back(i);
    // The whole text goes in as one piece on one side and byte by byte on the other; offsets are
    // compared as well as lexemes.
    ASSERT_EQ(Lex(text).Ranged(), Lex(text, bytes).Ranged()) << text;
  }
}

// Every reserved phrase alone, as a word run of its own, gives its action once.
TEST(GuardLexer, ReservedPhraseTable) {
  struct Row {
    const char* phrase;
    const char* label;
  };
  // Labels are those of Label without the "R:" prefix. "Greater than" has no operator of its own
  // and shows as a swapped "less than".
  const Row rows[] = {
      {"and", "LogicalAnd"},
      {"as", "As"},
      {"contains", "contains"},
      {"does not contain", "!contains"},
      {"does not end with", "!ends with"},
      {"does not equal", "!equal"},
      {"does not start with", "!starts with"},
      {"else", "Else"},
      {"ends with", "ends with"},
      {"equals", "equal"},
      {"exist", "Exists"},
      {"exist no", "NotExists"},
      {"exists", "Exists"},
      {"exists no", "NotExists"},
      {"if", "If"},
      {"is", "equal"},
      {"is contained by", "~contains"},
      {"is equal to", "equal"},
      {"is greater than", "~less than"},
      {"is greater than or equal to", "~less than or equal"},
      {"is less than", "less than"},
      {"is less than or equal to", "less than or equal"},
      {"is not", "!equal"},
      {"is not contained by", "!~contains"},
      {"is not equal to", "!equal"},
      {"is not greater than", "!~less than"},
      {"is not greater than or equal to", "!~less than or equal"},
      {"is not less than", "!less than"},
      {"is not less than or equal to", "!less than or equal"},
      {"it", "Primary/it"},
      {"mod", "mod"},
      {"not", "LogicalNot"},
      {"of", "Of"},
      {"or", "LogicalOr"},
      {"starts with", "starts with"},
      {"then", "Then"},
      {"there do not exist", "NotExists"},
      {"there does not exist", "NotExists"},
      {"there exist", "Exists"},
      {"there exist no", "NotExists"},
      {"there exists", "Exists"},
      {"there exists no", "NotExists"},
      {"whose", "Whose"},
  };
  // The rows are distinct and each is looked up below, so equal sizes also prove that the table
  // has no phrase beyond these. A new phrase needs a row here and both counts raised.
  ASSERT_EQ(std::size(rows), 43u);
  EXPECT_EQ(GuardLexer::ReservedPhrases().Size(), 43u);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.phrase);
    // No blank follows the phrase, so the end of the text must complete the match.
    EXPECT_EQ(Lex(row.phrase).Plain(), std::string("R:") + row.label);
    // Within a run, between ordinary phrases, and upper case.
    std::string upper = Ascii::RaiseCase(ConstData(row.phrase, std::strlen(row.phrase)));
    EXPECT_EQ(Lex("left " + upper + " right").Plain(),
              std::string("P:left R:") + row.label + " P:right");
    // The key as stored, with its trailing space.
    const std::string key = std::string(row.phrase) + " ";
    // The trailing space makes a key match at a word's end only, so "is " cannot match the start
    // of "island ". LookFor returns a pointer to the stored value, null when the key is absent;
    // the value is itself a pointer, hence the extra dereference below.
    ASSERT_NE(GuardLexer::ReservedPhrases().LookFor(ConstData(key.data(), key.size())), nullptr);
  }
  // Parts of speech of the comparison phrases.
  const GuardParsingAction* isNot = *GuardLexer::ReservedPhrases().LookFor(ConstData("is not "));
  EXPECT_EQ(isNot->partOfSpeech, L::RelationalOperator);
  EXPECT_EQ((*GuardLexer::ReservedPhrases().LookFor(ConstData("mod ")))->partOfSpeech,
            L::MultiplicativeOperator);
  // Shared objects: every existence form is one action; "is", "equals", "is equal to".
  const auto& t = GuardLexer::ReservedPhrases();
  // These compare addresses, not names: synonyms must yield the very same action object.
  EXPECT_EQ(*t.LookFor(ConstData("exist ")), *t.LookFor(ConstData("there exists ")));
  EXPECT_EQ(*t.LookFor(ConstData("exist no ")), *t.LookFor(ConstData("there do not exist ")));
  EXPECT_EQ(*t.LookFor(ConstData("is ")), *t.LookFor(ConstData("is equal to ")));
  EXPECT_EQ(*t.LookFor(ConstData("is ")), *t.LookFor(ConstData("equals ")));
}

TEST(GuardLexer, OperatorTable) {
  struct Row {
    const char* op;
    const char* label;
  };
  const Row rows[] = {
      {"!=", "!equal"},
      {"&", "concatenate"},
      {"(", "OpenParenthesis"},
      {")", "CloseParenthesis"},
      {"*", "times"},
      {"+", "plus"},
      {",", "Comma"},
      {"-", "Minus"},
      {"/", "divide"},
      {";", "Semicolon"},
      {"<", "less than"},
      {"<=", "less than or equal"},
      {"=", "equal"},
      {">", "~less than"},
      {">=", "~less than or equal"},
      {"|", "Bar"},
  };
  ASSERT_EQ(std::size(rows), 16u);
  // As with the phrases, matching counts together with the lookups below rule out further
  // operators.
  EXPECT_EQ(GuardLexer::Operators().Size(), 16u);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.op);
    const std::string len = std::to_string(std::strlen(row.op));
    // The range must cover the operator's full length, so "<=" gives {0,2} rather than two
    // one-byte operators.
    EXPECT_EQ(Lex(row.op).Ranged(), std::string("Op:") + row.label + "{0," + len + "} End:" + len);
    // Digits on both sides, without blanks, show that an operator ends a numeral and that a sign
    // is never taken into the next one: "1-2" gives N:1, Minus, N:2.
    EXPECT_EQ(Lex(std::string("1") + row.op + "2").Plain(),
              std::string("N:1 Op:") + row.label + " N:2");
  }
  // Distinct objects from the phrase table's.
  EXPECT_NE(*GuardLexer::Operators().LookFor(ConstData("=")),
            *GuardLexer::ReservedPhrases().LookFor(ConstData("is ")));
  // Every operator starter, and nothing else below 0x80, starts an operator.
  for (unsigned b = 0; b < 256; ++b) {
    // The expected answer comes from the rows' first bytes. It includes "!", which begins "!="
    // although it is no operator by itself.
    bool starts = false;
    for (const Row& row : rows)
      starts = starts || static_cast<unsigned char>(row.op[0]) == b;
    EXPECT_EQ(GuardLexer::OperatorStarters().Contains(static_cast<unsigned char>(b)), starts) << b;
  }
}

TEST(GuardLexer, ByteClasses) {
  // Which lexeme a single byte followed by a blank gives.
  for (unsigned b = 0; b < 256; ++b) {
    auto c = static_cast<unsigned char>(b);
    std::string text(1, static_cast<char>(c));
    // The blank ends a one-byte word, numeral or operator. After a quote it becomes string content
    // instead, so the string stays unfinished, and "a" gives nothing because the article is
    // ignored.
    std::string got = Lex(text + " ").Plain();
    SCOPED_TRACE(b);
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
      EXPECT_EQ(got, "");
    else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_')
      EXPECT_TRUE(got.rfind("P:", 0) == 0 || got.rfind("R:", 0) == 0 || got.empty()) << got;
    else if (c >= '0' && c <= '9')
      EXPECT_EQ(got, "N:" + text);
    else if (c == '"')
      EXPECT_EQ(got, "SUnfinished");
    else if (GuardLexer::OperatorStarters().Contains(c))
      EXPECT_EQ(got.substr(0, 2), c == '!' ? "Ba" : "Op");
    else
      EXPECT_EQ(got, "C:" + Hex(c));
  }
}

TEST(GuardLexer, PhraseOverflowKeepsOrderAndSendsTheRest) {
  // 102 words of "abcd " fill 510 bytes; the 103rd would leave no free byte.
  std::string text;
  for (int i = 0; i < 103; ++i)
    text += "abcd ";
  Recorder r = Lex(text);
  ASSERT_EQ(r.plain.size(), 2u);
  EXPECT_EQ(r.plain[0], "PhraseOverflow");
  // 2 for "P:", 510 for 102 words with their spaces, less the final space, which is not sent: 511.
  EXPECT_EQ(r.plain[1].size(), 2 + 102 * 5 - 1);
  // A reserved phrase empties the buffer: the run may go on without limit.
  std::string longRun;
  // The run has 1600 bytes, over three times what overflowed above, yet holds just one pending
  // word at a time. Each "of" sends that word and then itself, making 400 calls.
  for (int i = 0; i < 200; ++i)
    longRun += "abcd of ";
  Recorder s = Lex(longRun);
  EXPECT_EQ(s.plain.size(), 400u);
  EXPECT_EQ(s.plain[398], "P:abcd");
  EXPECT_EQ(s.plain[399], "R:Of");
}

TEST(GuardLexer, StartAgainAfterAnAcceptorThrew) {
  // Throws in place of recording, so the exception leaves Receive partway through its piece.
  struct Thrower : Recorder {
    void AcceptCharacter(Range<unsigned>, unsigned char) override { throw 1; }
  } t;
  GuardLexer lexer(t);
  lexer.Start();
  EXPECT_THROW(lexer.Receive(ConstData("x . \"open")), int);
  // Start must discard whatever the interrupted piece left behind. The result "P:y End:1" shows
  // that neither the earlier x nor its offsets survive.
  lexer.Start();
  lexer.Receive(ConstData("y"));
  lexer.ReceiveEnd();
  EXPECT_EQ(t.Ranged(), "P:y End:1");
  EXPECT_EQ(t.resets, 2);
}

TEST(GuardLexer, PercentRunDecoderIsReplaceable) {
  // A decoder for a single-byte encoding where every byte is one character: Latin-1.
  SetPercentRunDecoder([](ConstData bytes, std::string& utf8) {
    for (unsigned char b : bytes) {
      if (b < 0x80) {
        utf8.push_back(static_cast<char>(b));
      } else {
        // Latin-1 bytes from 0x80 up need two bytes in UTF-8: for 0xE9 the top two bits give 0xC3
        // and the low six give 0xA9.
        utf8.push_back(static_cast<char>(0xC0 | (b >> 6)));
        utf8.push_back(static_cast<char>(0x80 | (b & 0x3F)));
      }
    }
    return PercentRunResult::decoded;
  });
  EXPECT_EQ(Lex("\"caf%E9\"").Plain(), "S:caf\xC3\xA9");
  // The decoder is held outside any one lexer, so it also applies to the lexers that Lex creates
  // later. Null brings back UTF-8 decoding; leaving this out would change the results of other
  // tests.
  SetPercentRunDecoder(nullptr);
  EXPECT_EQ(Lex("\"caf%E9\"").Plain(), "SEncoding");  // a lead byte before the quote
  // Under the Latin-1 decoder these two bytes would have become two characters, so a single one
  // confirms the switch back.
  EXPECT_EQ(Lex("\"caf%C3%A9\"").Plain(), "S:caf\xC3\xA9");
}

TEST(GuardLexer, UTF8PercentRuns) {
  struct Case {
    std::string bytes;
    PercentRunResult result;
  };
  // Truncated means that the bytes so far are a good start of a character and more are needed;
  // invalid means that no continuation could help. F4 90 80 80 would encode 0x110000, just above
  // the Unicode maximum, and 80 is a continuation byte without a lead.
  const Case cases[] = {
      {"", PercentRunResult::decoded},
      {"abc", PercentRunResult::decoded},
      {"\xC3\xA9", PercentRunResult::decoded},
      {"\xE2\x82\xAC", PercentRunResult::decoded},
      {"\xF0\x9F\x98\x80", PercentRunResult::decoded},
      {"\xC3", PercentRunResult::truncated},
      {"\xE2\x82", PercentRunResult::truncated},
      {"\xC3x", PercentRunResult::invalid},
      {"\xC0\x80", PercentRunResult::invalid},      // overlong
      {"\xED\xA0\x80", PercentRunResult::invalid},  // surrogate
      {"\xF4\x90\x80\x80", PercentRunResult::invalid},
      {"\x80", PercentRunResult::invalid},
      {"\xFF", PercentRunResult::invalid},
  };
  for (const Case& c : cases) {
    // The marker shows that the decoder appends to its output instead of replacing it, and that on
    // truncated or invalid input it leaves the output as it was.
    std::string out = "<";
    EXPECT_EQ(DecodeUTF8PercentRun(ConstData(c.bytes.data(), c.bytes.size()), out), c.result)
        << c.bytes;
    EXPECT_EQ(out, c.result == PercentRunResult::decoded ? "<" + c.bytes : "<");
  }
}

TEST(GuardLexer, TokenTableCursorNarrowsByteByByte) {
  TokenTableCursor<const GuardParsingAction*> c(GuardLexer::ReservedPhrases());
  c.LookFor(ConstData("is "));
  EXPECT_TRUE(c.ExactMatch());
  EXPECT_EQ(c.hi - c.lo, 14u);  // "is " and the 13 longer "is ..." phrases
  // The cursor continues from the bytes already given, so the prefix is now "is not ".
  c.LookFor(ConstData("not "));
  EXPECT_TRUE(c.ExactMatch());
  EXPECT_EQ(c.Value(), *GuardLexer::ReservedPhrases().LookFor(ConstData("is not ")));
  // "is not le" begins two longer phrases but is not one itself: candidates remain while Value is
  // null.
  c.LookFor(ConstData("le"));
  EXPECT_FALSE(c.ExactMatch());
  EXPECT_TRUE(c.HasCandidates());
  EXPECT_EQ(c.Value(), nullptr);
  c.LookFor(ConstData("x"));
  EXPECT_FALSE(c.HasCandidates());
  // Once no candidate is left, further bytes cannot bring one back, so a new search starts with
  // Reset.
  c.Reset();
  c.LookFor(ConstData("equal "));
  EXPECT_FALSE(c.HasCandidates());  // "equals " only
}

// A cursor with the first-byte answers narrows exactly as one that searches, over every
// row of both tables, each row's name extended by every byte.
TEST(GuardLexer, TokenTableFirstBytesNarrowLikeTheSearch) {
  using T = const GuardParsingAction*;
  for (const TokenTable<T>* table : {&GuardLexer::ReservedPhrases(), &GuardLexer::Operators()}) {
    // Built once for each table and handed to the cursors by address, so it must outlive them.
    const TokenTableFirstBytes<T> firsts(*table);
    for (const auto& row : *table) {
      const std::string name = row.name;
      for (unsigned extra = 0; extra < 256; ++extra) {
        const std::string text = name + static_cast<char>(extra);
        // Starting at 1 skips the name's first byte. For a one-byte operator just the extra byte
        // remains, so each of the 256 values is tried as a first byte.
        for (std::size_t start = 0; start < 2; ++start) {
          TokenTableCursor<T> fast(*table, &firsts);
          TokenTableCursor<T> slow(*table);
          // The loop goes on after the candidates run out, so both cursors must agree in the
          // failed state too.
          for (std::size_t i = start; i < text.size(); ++i) {
            fast.LookFor(static_cast<unsigned char>(text[i]));
            slow.LookFor(static_cast<unsigned char>(text[i]));
            ASSERT_EQ(fast.lo, slow.lo) << text << " at " << i;
            ASSERT_EQ(fast.hi, slow.hi) << text << " at " << i;
            ASSERT_EQ(fast.depth, slow.depth) << text << " at " << i;
          }
        }
      }
    }
  }
}

TEST(ValidPropertyName, AcceptsLowerCaseOrdinaryPhrasesOnly) {
  struct Case {
    const char* name;
    bool valid;
  };
  // A name is valid when it is already in the form the lexer would send as one ordinary phrase.
  // Hence "Size" fails for its capital, "name of file" and "it" for reserved words, and "1st file"
  // for its numeral. A finished comment yields no lexeme and is accepted, an unfinished one is
  // not, and the empty name passes.
  const Case cases[] = {
      {"size", true},
      {"modification time", true},
      {"", true},
      {"don't care", true},
      {"Size", false},
      {"name of file", false},
      {"1st file", false},
      {"file \"x\"", false},
      {"a + b", false},
      {"x.y", false},
      {"caf\xC3\xA9", false},
      {"it", false},
      {"x /* y */", true},
      {"x /* y", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ValidPropertyName(ConstData(c.name, std::strlen(c.name))), c.valid) << c.name;
}

}  // namespace

}  // namespace orv::relevance_engine

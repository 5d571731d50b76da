// Relevance lexing alone: the input is the expression text, lexed in one piece (where the
// one pass over the bytes takes every token but the last), in the pieces of a cut plan
// taken from the input, and one byte at a time (where the lexemes take every token). The
// three streams of lexemes, each with its range, must be the same.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "relevance/engine/relevance_lexer.h"

using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

// Each call as a line: its name, its range, its value.
class Recorder : public GuardLexemeAcceptor {
 public:
  std::string calls;

  void AcceptReservedPhrase(const GuardParsingAction* a) override { Add("R", Of(a)); }
  void AcceptOrdinaryPhrase(ConstData p) override { Add("P", Text(p)); }
  void AcceptPhraseOverflow() override { Add("PhraseOverflow", ""); }
  void AcceptWordOverflow(Range<unsigned> r) override { Add("WordOverflow", "", r); }
  void AcceptOperator(Range<unsigned> r, const GuardParsingAction* a) override {
    Add("Op", Of(a), r);
  }
  void AcceptBadOperator(Range<unsigned> r) override { Add("BadOp", "", r); }
  void AcceptQuotedString(Range<unsigned> r, ConstData t) override { Add("S", Text(t), r); }
  void AcceptQuotedStringOverflow(Range<unsigned> r) override { Add("SOverflow", "", r); }
  void AcceptUnfinishedQuotedString(Range<unsigned> r) override { Add("SUnfinished", "", r); }
  void AcceptQuotedStringEncodingError(Range<unsigned> r) override { Add("SEncoding", "", r); }
  void AcceptNumeral(Range<unsigned> r, unsigned long long v) override {
    Add("N", std::to_string(v), r);
  }
  void AcceptNumeralOverflow(Range<unsigned> r) override { Add("NOverflow", "", r); }
  void AcceptCharacter(Range<unsigned> r, unsigned char c) override {
    Add("C", std::to_string(c), r);
  }
  void AcceptUnfinishedComment(Range<unsigned> r) override { Add("CUnfinished", "", r); }
  void Reset() override { calls.clear(); }
  void AcceptEnd(unsigned p) override { Add("End", std::to_string(p)); }

 private:
  static std::string Text(ConstData d) { return std::string(d.begin(), d.end()); }
  // The actions are shared objects: their address names them within one process.
  static std::string Of(const GuardParsingAction* a) {
    return std::to_string(reinterpret_cast<std::uintptr_t>(a));
  }
  void Add(const char* name, const std::string& value, Range<unsigned> r = {0, 0}) {
    calls += std::string(name) + " " + std::to_string(r.first) + "," + std::to_string(r.second) +
             " " + value + "\n";
  }
};

std::string Lex(const std::uint8_t* data, std::size_t size, const std::vector<std::size_t>& cuts) {
  Recorder recorder;
  GuardLexer lexer(recorder);
  lexer.Start();
  fuzz::ForEachPiece(data, size, cuts, [&](const std::uint8_t* from, const std::uint8_t* to) {
    lexer.Receive(ConstData(from, to));
  });
  lexer.ReceiveEnd();
  return recorder.calls;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string whole = Lex(data, size, {});
  fuzz::CheckEqual(whole, Lex(data, size, fuzz::CutsFor(data, size)),
                   "relevance lexer: pieces lex otherwise than the whole");
  fuzz::CheckEqual(whole, Lex(data, size, fuzz::EveryByte(size)),
                   "relevance lexer: bytes lex otherwise than the whole");
  return 0;
}

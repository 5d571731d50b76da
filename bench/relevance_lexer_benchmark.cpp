// Relevance lexing: 1 MB of expression text pushed through a GuardLexer in 1,024-byte
// pieces, the acceptor only counting lexemes. Reports MB/s.

#include <benchmark/benchmark.h>

#include <string>

#include "relevance/engine/relevance_lexer.h"

using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

constexpr std::size_t totalSize = 1024 * 1024;
constexpr std::size_t pieceSize = 1024;

// Expressions of the kind sites write: phrases with reserved words, strings with escapes,
// numerals, operators and a comment now and then.
const std::string& Text() {
  static const std::string text = [] {
    const char* parts[] = {
        "exists file \"/etc/passwd\" whose (size of it > 1024 and modification time of it "
        "is less than now - 3 * day) ",
        "or (name of operating system as lowercase starts with \"linux\") ",
        "and not exists key \"HKLM%5CSoftware%5CVendor\" of registry /* legacy */ ",
        "and (version of client >= \"10.0.14\" as version; 1, 2, 3) ",
        "and there exists no process whose (name of it = \"caf%C3%A9\") | false ",
        "and number of elements of set of (1;2;3) != 18446744073709551615 mod 7 ",
        "and if it is contained by \"x\" then \"a\" & \"b\" else \"c\" ",
    };
    std::string s;
    s.reserve(totalSize);
    for (std::size_t i = 0; s.size() < totalSize; ++i)
      s += parts[i % std::size(parts)];
    s.resize(totalSize);
    return s;
  }();
  return text;
}

class CountingAcceptor : public GuardLexemeAcceptor {
 public:
  std::size_t lexemes = 0;

  void AcceptReservedPhrase(const GuardParsingAction*) override { ++lexemes; }
  void AcceptOrdinaryPhrase(ConstData) override { ++lexemes; }
  void AcceptPhraseOverflow() override { ++lexemes; }
  void AcceptWordOverflow(Range<unsigned>) override { ++lexemes; }
  void AcceptOperator(Range<unsigned>, const GuardParsingAction*) override { ++lexemes; }
  void AcceptBadOperator(Range<unsigned>) override { ++lexemes; }
  void AcceptQuotedString(Range<unsigned>, ConstData) override { ++lexemes; }
  void AcceptQuotedStringOverflow(Range<unsigned>) override { ++lexemes; }
  void AcceptUnfinishedQuotedString(Range<unsigned>) override { ++lexemes; }
  void AcceptQuotedStringEncodingError(Range<unsigned>) override { ++lexemes; }
  void AcceptNumeral(Range<unsigned>, unsigned long long) override { ++lexemes; }
  void AcceptNumeralOverflow(Range<unsigned>) override { ++lexemes; }
  void AcceptCharacter(Range<unsigned>, unsigned char) override { ++lexemes; }
  void AcceptUnfinishedComment(Range<unsigned>) override { ++lexemes; }
  void AcceptEnd(unsigned) override {}
};

void BM_GuardLexer(benchmark::State& state) {
  const std::string& text = Text();
  CountingAcceptor acceptor;
  GuardLexer lexer(acceptor);
  for (auto _ : state) {
    acceptor.lexemes = 0;
    lexer.Start();
    for (std::size_t at = 0; at < text.size(); at += pieceSize)
      lexer.Receive(ConstData(text.data() + at, std::min(pieceSize, text.size() - at)));
    lexer.ReceiveEnd();
    benchmark::DoNotOptimize(acceptor.lexemes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["lexemes"] = static_cast<double>(acceptor.lexemes);
}
BENCHMARK(BM_GuardLexer)->Unit(benchmark::kMillisecond);

}  // namespace

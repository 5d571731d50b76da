#include "foundation/base/bytes/lines.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/base/text/text_receivers.h"
#include "testing/foundation/test_support.h"

namespace orv::base {

namespace {

// Records what a LineReceiver sees. Events() joins the pieces of each line so
// that streams cut differently compare equal; Pieces() keeps every call.
class RecordingLineReceiver : public LineReceiver {
 public:
  void Start(std::uint64_t offset) override {
    events_.clear();
    pieces_.clear();
    text_.clear();
    events_ += "S" + std::to_string(offset);
    pieces_.push_back(events_);
  }
  void Receive(ConstData text) override {
    std::string t = MakeString(text);
    text_ += t;
    pieces_.push_back("R" + t);
  }
  void ReceiveLineBreak(Range<unsigned long long> b) override {
    FlushText();
    std::string e = " B" + std::to_string(b.first) + "-" + std::to_string(b.second);
    events_ += e;
    pieces_.push_back(e);
  }
  void ReceiveEnd(std::uint64_t offset) override {
    FlushText();
    events_ += " E" + std::to_string(offset);
    pieces_.push_back("E" + std::to_string(offset));
  }

  const std::string& Events() const { return events_; }
  const std::vector<std::string>& Pieces() const { return pieces_; }

 private:
  void FlushText() {
    if (!text_.empty())
      events_ += " R" + text_;
    text_.clear();
  }

  std::string events_;
  std::vector<std::string> pieces_;
  std::string text_;
};

// The line contract written out directly over a whole string.
std::string ReferenceEvents(const std::string& s, std::uint64_t start = 0) {
  std::string out = "S" + std::to_string(start);
  std::string text;
  std::size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c != '\r' && c != '\n') {
      text += c;
      ++i;
      continue;
    }
    if (!text.empty())
      out += " R" + text;
    text.clear();
    std::size_t length = (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ? 2 : 1;
    out += " B" + std::to_string(start + i) + "-" + std::to_string(start + i + length);
    i += length;
  }
  if (!text.empty())
    out += " R" + text;
  out += " E" + std::to_string(start + s.size());
  return out;
}

// Feeds s to a maker in the given chunk lengths (the rest as a last chunk).
std::string Feed(const std::string& s, const std::vector<std::size_t>& cuts,
                 std::uint64_t start = 0, RecordingLineReceiver* keep = nullptr) {
  RecordingLineReceiver local;
  RecordingLineReceiver& r = keep ? *keep : local;
  LineMaker maker(r);
  maker.Start(start);
  std::size_t at = 0;
  for (std::size_t n : cuts) {
    n = std::min(n, s.size() - at);
    maker.Receive(ConstData(s.data() + at, n));
    at += n;
  }
  maker.Receive(ConstData(s.data() + at, s.size() - at));
  maker.ReceiveEnd();
  return r.Events();
}

TEST(LineMaker, EdgeCases) {
  struct Case {
    const char* id;
    std::string input;
    std::vector<std::size_t> cuts;
    std::string events;
  };
  const Case cases[] = {
      {"crlf-split", "a\r\nb", {2}, "S0 Ra B1-3 Rb E4"},
      {"crlf-whole", "a\r\nb", {}, "S0 Ra B1-3 Rb E4"},
      {"cr-at-end", "a\r", {}, "S0 Ra B1-2 E2"},
      {"cr-at-end-of-chunk", "a\r", {2}, "S0 Ra B1-2 E2"},
      {"lf-cr", "\n\r", {}, "S0 B0-1 B1-2 E2"},
      {"cr-cr-lf", "\r\r\n", {}, "S0 B0-1 B1-3 E3"},
      {"cr-cr-lf-cut", "\r\r\n", {1, 1}, "S0 B0-1 B1-3 E3"},
      {"lf-lf", "x\n\ny", {}, "S0 Rx B1-2 B2-3 Ry E4"},
      {"empty", "", {}, "S0 E0"},
      {"no-break", "abc", {1}, "S0 Rabc E3"},
      {"trailing-lf", "abc\n", {}, "S0 Rabc B3-4 E4"},
      {"empty-chunks", "a\rb", {0, 2, 0, 0}, "S0 Ra B1-2 Rb E3"},
      // Long enough to cross the sixteen-byte blocks of the scanner.
      {"long",
       std::string(40, 'x') + "\r" + std::string(17, 'y'),
       {},
       "S0 R" + std::string(40, 'x') + " B40-41 R" + std::string(17, 'y') + " E58"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Feed(c.input, c.cuts), c.events) << c.id;
    EXPECT_EQ(ReferenceEvents(c.input), c.events) << c.id;
  }
}

TEST(LineMaker, StartsAtAGivenOffset) {
  EXPECT_EQ(Feed("a\r\nb", {}, 100), "S100 Ra B101-103 Rb E104");
  // Start() with no offset starts at 0, also after a stream that did not.
  RecordingLineReceiver r;
  LineMaker maker(r);
  maker.Start(7);
  maker.Receive(ConstData("x\r"));
  // Left pending by the abandoned stream; a new Start must drop it.
  maker.Start();
  maker.Receive(ConstData("\ny"));
  maker.ReceiveEnd();
  EXPECT_EQ(r.Events(), "S0 B0-1 Ry E2");
}

TEST(LineMaker, NeverReportsEmptyOrBreakHoldingText) {
  RecordingLineReceiver r;
  Feed("ab\r\n\n\rc\r", {1, 1, 1, 1, 1, 1, 1}, 0, &r);
  for (const std::string& piece : r.Pieces()) {
    if (piece[0] != 'R')
      continue;
    EXPECT_GT(piece.size(), 1u);
    EXPECT_EQ(piece.find_first_of("\r\n"), std::string::npos);
  }
}

// Every byte is in exactly one Receive piece or break range, in order, and the
// joined events do not depend on how the stream is cut.
TEST(LineMaker, SameResultHoweverCut) {
  std::mt19937 random(20240521);
  const char alphabet[] = {'a', 'b', '\r', '\n'};
  for (int round = 0; round < 2000; ++round) {
    std::string s(random() % 70, ' ');
    for (char& c : s)
      c = alphabet[random() % 4];
    std::string expected = ReferenceEvents(s);

    std::vector<std::size_t> bytewise(s.size(), 1);
    std::vector<std::size_t> randomCuts;
    for (std::size_t at = 0; at < s.size();) {
      std::size_t n = random() % 6;  // includes empty chunks
      randomCuts.push_back(n);
      at += n;
    }
    ASSERT_EQ(Feed(s, {}), expected) << round;
    RecordingLineReceiver r;
    ASSERT_EQ(Feed(s, bytewise, 0, &r), expected) << round;
    ASSERT_EQ(Feed(s, randomCuts), expected) << round;

    // Rebuild the stream from the byte-by-byte pieces and the break offsets.
    std::string rebuilt;
    for (const std::string& piece : r.Pieces()) {
      if (piece[0] == 'R') {
        rebuilt += piece.substr(1);
      } else if (piece[0] == ' ') {
        std::size_t dash = piece.find('-');
        std::size_t begin = std::stoul(piece.substr(2, dash - 2));
        std::size_t end = std::stoul(piece.substr(dash + 1));
        ASSERT_EQ(begin, rebuilt.size()) << round;
        rebuilt += s.substr(begin, end - begin);
      }
    }
    ASSERT_EQ(rebuilt, s) << round;
  }
}

// Python's bytes.splitlines knows exactly CR, LF and CR LF, as our lines do.
TEST(LineMaker, AgreesWithPythonSplitlines) {
  ORV_REQUIRE_TOOL("python3");
  TempFolder folder;
  std::string path = folder.File("input");

  std::mt19937 random(7);
  const char alphabet[] = {'q', '\r', '\n', '\r', '\n', '\t'};
  std::string s(5000, ' ');
  for (char& c : s)
    c = alphabet[random() % 6];
  WriteFile(path, s);

  std::string command =
      "python3 -c \"import sys\n"
      "data = open(sys.argv[1], 'rb').read()\n"
      "pos = 0\n"
      "for line in data.splitlines(keepends=True):\n"
      "    text = line.rstrip(b'\\r\\n')\n"
      "    if len(line) > len(text): print(pos + len(text), pos + len(line))\n"
      "    pos += len(line)\n"
      "\" " +
      ShellQuote(path);
  const std::string pythonBreaks = CheckedOutput(command);
  ASSERT_FALSE(pythonBreaks.empty());

  class Breaks : public IgnoreLineReceiver {
   public:
    void ReceiveLineBreak(Range<unsigned long long> b) override {
      text += std::to_string(b.first) + " " + std::to_string(b.second) + "\n";
    }
    std::string text;
  } breaks;
  LineMaker maker(breaks);
  maker.Start();
  for (std::size_t at = 0; at < s.size(); at += 333)
    maker.Receive(ConstData(s.data() + at, std::min<std::size_t>(333, s.size() - at)));
  maker.ReceiveEnd();
  EXPECT_EQ(breaks.text, pythonBreaks);
}

TEST(LineMaker, ExceptionsOfTheTargetPropagate) {
  struct Thrower : IgnoreLineReceiver {
    void ReceiveLineBreak(Range<unsigned long long>) override { throw std::runtime_error("stop"); }
  } thrower;
  LineMaker maker(thrower);
  maker.Start();
  EXPECT_THROW(maker.Receive(ConstData("a\nb")), std::runtime_error);
}

std::vector<std::string> Texts(const std::vector<CopiedUString<UTF8>>& list) {
  std::vector<std::string> out;
  for (const CopiedUString<UTF8>& l : list)
    out.emplace_back(l.begin(), l.end());
  return out;
}

TEST(LineListMaker, CollectsEveryLineAndAFinalOne) {
  struct Case {
    std::string input;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"a\nb\n", {"a", "b", ""}},
      {"", {""}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"\xc3\xa9t\xc3\xa9\rx", {"\xc3\xa9t\xc3\xa9", "x"}},
      {std::string(200, 'z'), {std::string(200, 'z')}},  // beyond the inline area
  };
  std::vector<CopiedUString<UTF8>> list;
  LineListMaker lists;
  LineMaker maker(lists(list));
  for (const Case& c : cases) {
    // Byte by byte, so long lines come in many pieces.
    maker.Start();
    for (char ch : c.input)
      maker.Receive(ConstData(&ch, 1));
    maker.ReceiveEnd();
    EXPECT_EQ(Texts(list), c.lines) << c.input;  // Start emptied the previous list
  }
}

TEST(LineListMaker, TakesTextPieces) {
  std::vector<CopiedUString<UTF8>> list{CopiedUString<UTF8>(U8("old"))};
  LineListMaker lists(list);
  LineReceiver& r = lists;
  r.Start(0);
  lists.Receive(U8("ab"));
  r.Receive(ConstData("c"));
  r.ReceiveLineBreak({3, 4});
  r.ReceiveEnd(4);
  EXPECT_EQ(Texts(list), (std::vector<std::string>{"abc", ""}));
}

TEST(LineFlattener, ReplacesEveryBreak) {
  struct Case {
    std::string input;
    std::string lineBreak;
    std::string output;
  };
  const Case cases[] = {
      {"x\ny\rz", "\r\n", "x\r\ny\r\nz"},
      {"x\r\ny\n\n", "\n", "x\ny\n\n"},
      {"a\r\nb\rc\n", "", "abc"},
      {"", "\n", ""},
  };
  LineFlattener flattener;
  LineMaker maker;
  for (const Case& c : cases) {
    std::string out = "stale";
    StringReceiver collect(out);
    maker(flattener(ConstData(c.lineBreak.data(), c.lineBreak.size()), collect));
    maker.Start();
    for (std::size_t at = 0; at < c.input.size(); at += 2)
      maker.Receive(ConstData(c.input.data() + at, std::min<std::size_t>(2, c.input.size() - at)));
    maker.ReceiveEnd();
    EXPECT_EQ(out, c.output) << c.input;
  }
}

TEST(LineStreams, ReadReaderFeedsALineReceiver) {
  std::string big;
  for (int i = 0; i < 1000; ++i)
    big += "line " + std::to_string(i) + "\r\n";
  ConstDataReader reader(ConstData(big.data(), big.size()));
  RecordingLineReceiver r;
  ReadReader(reader, r);  // reads 2,048 bytes at a time, so breaks straddle reads
  EXPECT_EQ(r.Events(), ReferenceEvents(big));
}

TEST(LineStreams, IgnoreIsOneSharedReceiver) {
  EXPECT_EQ(&LineReceiver::Ignore(), &LineReceiver::Ignore());
  LineMaker maker(LineReceiver::Ignore());
  StartReceiveAndEnd(maker, ConstData("a\nb"));
  EXPECT_EQ(maker.Position(), 3u);
}

TEST(WSSplit, SplitsAtWhiteSpace) {
  struct Case {
    std::string text;
    std::vector<std::string> tokens;
  };
  const Case cases[] = {
      {"  a  bc d ", {"a", "bc", "d"}},
      {"   \t\n ", {}},
      {"", {}},
      {"one", {"one"}},
      {"\ttab\vvt\fff\rcr", {"tab", "vt", "ff", "cr"}},
      {"\xe9 x", {"\xe9", "x"}},  // a high byte is not white space in the C locale
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WSSplit::predicateSplit(c.text, WSSplit::isspaceWrapper), c.tokens) << c.text;
    std::vector<std::string> out{"stale"};
    WSSplit::predicateSplit(c.text.data(), c.text.data() + c.text.size(), out,
                            WSSplit::isspaceWrapper);
    EXPECT_EQ(out, c.tokens) << c.text;
  }
}

TEST(WSSplit, SplitterTakesAnyPredicate) {
  const std::string text = ",a,,b,";
  WSSplit::CharPtrSplitter splitter;
  splitter.init(text.data(), text.data() + text.size(), [](char c) { return c == ','; });
  auto first = splitter.nextToken();
  EXPECT_EQ(std::string(first.first, first.second), "a");
  auto second = splitter.nextToken();
  EXPECT_EQ(std::string(second.first, second.second), "b");
  auto none = splitter.nextToken();
  EXPECT_EQ(none.first, text.data() + text.size());
  EXPECT_EQ(none.second, text.data() + text.size());
}

// The examples of lines.h.
TEST(LineStreams, Examples) {
  std::vector<CopiedUString<UTF8>> lines;
  LineListMaker list;
  LineMaker maker(list(lines));
  StartReceiveAndEnd(maker, ConstData("a\r\nb\n"));
  EXPECT_EQ(Texts(lines), (std::vector<std::string>{"a", "b", ""}));

  std::string out;
  StringReceiver collect(out);
  LineFlattener flattener;
  LineMaker toLf(flattener(ConstData("\n"), collect));
  StartReceiveAndEnd(toLf, ConstData("x\r\ny\rz"));
  EXPECT_EQ(out, "x\ny\nz");

  std::vector<std::string> words = WSSplit::predicateSplit("  a  bc d ", WSSplit::isspaceWrapper);
  EXPECT_EQ(words, (std::vector<std::string>{"a", "bc", "d"}));
}

// Runs: each starts where the stream stands, never cuts a CR LF, and together with the
// single events they cover every byte once, in order, however the stream is cut.
TEST(LineMaker, RunsHoldWholeBreaksAndCoverTheStream) {
  class Runs : public LineReceiver {
   public:
    explicit Runs(const std::string& stream) : stream_(stream) {}
    void Start(std::uint64_t p) override { EXPECT_EQ(p, 0u); }
    void Receive(ConstData text) override { Add(text); }
    void ReceiveLineBreak(Range<unsigned long long> b) override {
      EXPECT_EQ(b.first, seen.size());
      Add(ConstData(stream_.data() + b.first, b.second - b.first));
    }
    void ReceiveLines(ConstData run, std::uint64_t p) override {
      ASSERT_FALSE(run.IsEmpty());
      EXPECT_EQ(p, seen.size());
      if (p != 0) {
        EXPECT_FALSE(stream_[p - 1] == '\r' && run[0] == '\n') << p;
      }
      const std::uint64_t after = p + run.Length();
      if (run[run.Length() - 1] == '\r') {
        EXPECT_TRUE(after < stream_.size() && stream_[after] != '\n') << after;
      }
      Add(run);
    }
    void ReceiveEnd(std::uint64_t p) override { EXPECT_EQ(p, stream_.size()); }
    std::string seen;

   private:
    void Add(ConstData d) { seen.append(reinterpret_cast<const char*>(d.Start()), d.Length()); }
    const std::string& stream_;
  };
  std::mt19937 random(11);
  for (int round = 0; round < 300; ++round) {
    std::string stream;
    const std::size_t length = random() % 200;
    for (std::size_t i = 0; i < length; ++i)
      stream += "ab\r\n"[random() % 4];
    Runs runs(stream);
    LineMaker maker(runs);
    PushInPieces(maker, ConstData(stream.data(), stream.size()), static_cast<unsigned>(round), 9);
    EXPECT_EQ(runs.seen, stream) << round;
  }
}

}  // namespace

}  // namespace orv::base

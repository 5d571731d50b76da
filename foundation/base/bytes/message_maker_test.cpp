#include "foundation/base/bytes/message_maker.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "foundation/base/bytes/message_receiver.h"
#include "foundation/base/numbers/ascii.h"

namespace orv::base {

namespace {

// Writes every event of a message into one log. Value and body text is
// joined across pieces, so streams cut differently give the same log:
//   S<offset>                      Start
//   F<offset>:<name>=<value>       StartField, the value between < and >
//   /<offset>                      EndField
//   B<offset> s<offset> ... e<offset>  StartBody, the body's Start, lines
//                                  (R<text>, b<begin>-<end>) and ReceiveEnd
//   E<offset>                      ReceiveEnd
class RecordingMessage : public MessageReceiver {
 public:
  void Start(std::uint64_t offset) override {
    log.clear();
    log += "S" + std::to_string(offset);
  }
  DataReceiver& StartField(std::uint64_t offset, ConstData name) override {
    log += " F" + std::to_string(offset) + ":" + MakeString(name) + "=";
    return value_;
  }
  void EndField(std::uint64_t offset) override { log += " /" + std::to_string(offset); }
  LineReceiver& StartBody(std::uint64_t offset) override {
    log += " B" + std::to_string(offset);
    return body_;
  }
  void ReceiveEnd(std::uint64_t offset) override { log += " E" + std::to_string(offset); }

  std::string log;

 private:
  class Value : public DataReceiver {
   public:
    using DataReceiver::Receive;
    explicit Value(std::string& log) : log_(log) {}
    void Start() override { log_ += "<"; }
    void Receive(ConstData d) override { log_ += MakeString(d); }
    void ReceiveEnd() override { log_ += ">"; }

   private:
    std::string& log_;
  };
  class Body : public LineReceiver {
   public:
    explicit Body(std::string& log) : log_(log) {}
    void Start(std::uint64_t offset) override {
      log_ += " s" + std::to_string(offset);
      inText_ = false;
    }
    void Receive(ConstData text) override {
      if (!inText_)
        log_ += " R";
      inText_ = true;
      log_ += MakeString(text);
    }
    void ReceiveLineBreak(Range<unsigned long long> b) override {
      log_ += " b" + std::to_string(b.first) + "-" + std::to_string(b.second);
      inText_ = false;
    }
    void ReceiveEnd(std::uint64_t offset) override { log_ += " e" + std::to_string(offset); }

   private:
    std::string& log_;
    bool inText_ = false;
  };

  Value value_{log};
  Body body_{log};
};

// Feeds s through a LineMaker and the maker in chunks of the given lengths
// (the rest as the last chunk).
void Feed(LineReceiver& maker, const std::string& s, const std::vector<std::size_t>& cuts) {
  LineMaker lines(maker);
  lines.Start();
  std::size_t at = 0;
  for (std::size_t n : cuts) {
    n = std::min(n, s.size() - at);
    lines.Receive(ConstData(s.data() + at, n));
    at += n;
  }
  lines.Receive(ConstData(s.data() + at, s.size() - at));
  lines.ReceiveEnd();
}

struct Case {
  const char* id;
  std::string input;
  std::string log;
};

const std::string name47(47, 'N');
const std::string name48(48, 'N');

const Case messageCases[] = {
    {"starts-with-empty-line-lf", "\nbody", "S0 B1 s1 Rbody e5 E5"},
    {"starts-with-empty-line-crlf", "\r\nbody", "S0 B2 s2 Rbody e6 E6"},
    {"empty", "", "S0 B0 s0 e0 E0"},
    {"no-empty-line", "A: 1\nB: 2", "S0 F0:a=<1> /4 F5:b=<2> /9 B9 s9 e9 E9"},
    {"continuation", "Name:  value\n\tmore text\n\nx",
     "S0 F0:name=<value more text> /23 B25 s25 Rx e26 E26"},
    {"field-ends-at-stream-end", "a: b", "S0 F0:a=<b> /4 B4 s4 e4 E4"},
    {"field-ends-at-last-break", "a: b\n", "S0 F0:a=<b> /4 B5 s5 e5 E5"},
    {"continuation-ends-at-stream-end", "a: b\n c", "S0 F0:a=<b c> /7 B7 s7 e7 E7"},
    {"no-colon-dropped", "junk\nb: 2\n\n", "S0 F5:b=<2> /9 B11 s11 e11 E11"},
    {"no-colon-continuation-dropped", "junk\n more\nc:d\n", "S0 F11:c=<d> /14 B15 s15 e15 E15"},
    {"trailing-blanks-kept", "a: \t v  \n\n", "S0 F0:a=<v  > /8 B10 s10 e10 E10"},
    {"empty-name", ":x\n\n", "S0 F0:=<x> /2 B4 s4 e4 E4"},
    {"empty-value", "a:\n\n", "S0 F0:a=<> /2 B4 s4 e4 E4"},
    {"blank-line-is-continuation", "a: b\n  \n\nx", "S0 F0:a=<b > /7 B9 s9 Rx e10 E10"},
    {"body-lines", "a:1\r\n\r\nl1\r\nl2", "S0 F0:a=<1> /3 B7 s7 Rl1 b9-11 Rl2 e13 E13"},
    {"body-keeps-empty-lines", "\n\n\nA: 1\n", "S0 B1 s1 b1-2 b2-3 RA: 1 b7-8 e8 E8"},
    {"name-lowered-value-colons-kept", "Content-Type: text/x: Y\n\n",
     "S0 F0:content-type=<text/x: Y> /23 B25 s25 e25 E25"},
    {"high-bytes-not-lowered", "\xC9X: 1\n\n", "S0 F0:\xC9x=<1> /5 B7 s7 e7 E7"},
    {"name-47-reported", name47 + ": v\n\tc\n\n",
     "S0 F0:" + std::string(47, 'n') + "=<v c> /53 B55 s55 e55 E55"},
    {"name-48-dropped", name48 + ": v\n\tc\nz: 1\n\n", "S0 F55:z=<1> /59 B61 s61 e61 E61"},
    {"name-longer-dropped", name48 + "NN: v\n\n", "S0 B55 s55 e55 E55"},
};

TEST(MessageMaker, ReportsTheMessage) {
  RecordingMessage events;
  MessageMaker maker(events);  // one maker for every message: Start resets it
  for (const Case& c : messageCases) {
    Feed(maker, c.input, {});
    EXPECT_EQ(events.log, c.log) << c.id;
  }
}

TEST(MessageMaker, SameEventsHoweverCut) {
  std::mt19937 random(99);
  RecordingMessage events;
  MessageMaker maker;
  maker(events);
  for (const Case& c : messageCases) {
    std::vector<std::size_t> bytewise(c.input.size(), 1);
    Feed(maker, c.input, bytewise);
    EXPECT_EQ(events.log, c.log) << c.id << " byte by byte";
    for (int round = 0; round < 20; ++round) {
      std::vector<std::size_t> cuts;
      for (std::size_t at = 0; at < c.input.size();) {
        std::size_t n = random() % 5;
        cuts.push_back(n);
        at += n;
      }
      Feed(maker, c.input, cuts);
      EXPECT_EQ(events.log, c.log) << c.id << " round " << round;
    }
  }
}

// Random messages of header-like lines: however they are cut, the events are
// those of the whole message.
TEST(MessageMaker, RandomMessagesSameEventsHoweverCut) {
  std::mt19937 random(5);
  const std::string pieces[] = {"Ab", ":", " ", "\t", "x", "\r", "\n", "\r\n", "\n\n", "C: d"};
  RecordingMessage events;
  MessageMaker maker(events);
  for (int round = 0; round < 1000; ++round) {
    std::string s;
    for (int i = random() % 20; i > 0; --i)
      s += pieces[random() % 10];
    Feed(maker, s, {});
    std::string whole = events.log;
    std::vector<std::size_t> cuts;
    for (std::size_t at = 0; at < s.size();) {
      std::size_t n = random() % 4;
      cuts.push_back(n);
      at += n;
    }
    Feed(maker, s, cuts);
    ASSERT_EQ(events.log, whole) << round;
  }
}

TEST(MessageMaker, EmptyPiecesDoNotEndTheLine) {
  RecordingMessage events;
  MessageMaker maker(events);
  LineReceiver& lines = maker;
  lines.Start(0);
  lines.Receive(ConstData("a: 1"));
  lines.ReceiveLineBreak({4, 5});
  lines.Receive(ConstData());
  lines.ReceiveLineBreak({5, 6});  // still the empty line that ends the header
  lines.Receive(ConstData("x"));
  lines.ReceiveEnd(7);
  EXPECT_EQ(events.log, "S0 F0:a=<1> /4 B6 s6 Rx e7 E7");
}

// Passes a stream on as single events, each line's text one byte a call: the maker's
// piece-by-piece steps, none of its whole-line handling of runs.
class OneByteAtATime : public LineReceiver {
 public:
  explicit OneByteAtATime(LineReceiver& target) : target_(target) {}
  void Start(std::uint64_t offset) override { target_.Start(offset); }
  void Receive(ConstData text) override {
    for (const unsigned char* p = text.Start(); p != text.End(); ++p)
      target_.Receive(ConstData(p, p + 1));
  }
  void ReceiveLineBreak(Range<unsigned long long> lineBreak) override {
    target_.ReceiveLineBreak(lineBreak);
  }
  void ReceiveEnd(std::uint64_t offset) override { target_.ReceiveEnd(offset); }

 private:
  LineReceiver& target_;
};

// Fields whose name begins with "i" go to the receiver that drops everything, and so does the
// body of a message with such a field.
class SomeIgnored : public RecordingMessage {
 public:
  void Start(std::uint64_t offset) override {
    RecordingMessage::Start(offset);
    ignoreBody_ = false;
  }
  DataReceiver& StartField(std::uint64_t offset, ConstData name) override {
    DataReceiver& value = RecordingMessage::StartField(offset, name);
    if (name.IsEmpty() || name[0] != 'i')
      return value;
    ignoreBody_ = true;
    return DataReceiver::Ignore();
  }
  LineReceiver& StartBody(std::uint64_t offset) override {
    LineReceiver& body = RecordingMessage::StartBody(offset);
    return ignoreBody_ ? LineReceiver::Ignore() : body;
  }

 private:
  bool ignoreBody_ = false;
};

// Runs of header lines are taken whole, 64 bytes looked at a time; a line cut by a chunk's
// end, and a stream given as single events, take the steps piece by piece. Generated
// messages (short, long and overlong names, lines longer than the look, every kind of
// break, continuations, lines without a colon) give the same events fed whole, cut in two
// at every byte and one byte at a time.
TEST(MessageMaker, WholeLinesAndPiecesGiveTheSameEvents) {
  std::mt19937 random(17);
  const std::string pieces[] = {
      "Content-Type",       "x-pragle-id", "Ignored", "S",  "ab",   std::string(47, 'N'),
      std::string(48, 'M'), ":",           ": ",      " ",  "\t",   "v: w",
      std::string(70, 'x'), "\r\n",        "\n",      "\r", "\n\r", "\r\n ",
      "\r\n\r\nbody\r\n",   "\n\n"};
  constexpr int pieceCount = sizeof pieces / sizeof pieces[0];
  SomeIgnored whole, cut, single;
  MessageMaker wholeMaker(whole), cutMaker(cut), singleMaker(single);
  OneByteAtATime bytes(singleMaker);
  for (int round = 0; round < 400; ++round) {
    std::string s;
    for (int i = 1 + random() % 24; i > 0; --i)
      s += pieces[random() % pieceCount];
    Feed(wholeMaker, s, {});
    Feed(bytes, s, {});
    ASSERT_EQ(whole.log, single.log) << round << ": " << s;
    for (std::size_t at = 1; at < s.size(); ++at) {
      Feed(cutMaker, s, {at});
      ASSERT_EQ(cut.log, whole.log) << round << " cut at " << at << ": " << s;
    }
  }
}

TEST(HeaderMaker, ReportsFieldsOnly) {
  RecordingMessage events;
  events.log = "before";
  HeaderMaker header;
  Feed(header(events), "a: 1\n\nb: 2\n", {3});
  // The empty line ends nothing here and there is no body; the field before
  // it ends at the last break before the next field line.
  EXPECT_EQ(events.log, "before F0:a=<1> /5 F6:b=<2> /10");
}

// A name is lowered eight bytes at a time: every byte value at every place of every length a
// name may have comes out as the case table says (only A-Z lowered), whole or in one-byte pieces.
TEST(HeaderMaker, LowersEveryByteOfEveryNameLength) {
  RecordingMessage events;
  HeaderMaker header(events);
  for (std::size_t length = 1; length < HeaderMaker::nameBufferSize; ++length) {
    for (unsigned first = 0; first < 256; first += length) {
      std::string name, lowered;
      for (std::size_t i = 0; i < length; ++i) {
        unsigned char b = static_cast<unsigned char>(first + i * 37);
        if (b == ':' || b == '\r' || b == '\n' || (i == 0 && (b == ' ' || b == '\t')))
          b = 'Q';
        name += static_cast<char>(b);
        lowered += static_cast<char>(Ascii::lowercaseTable[b]);
      }
      const std::string expected = " F0:" + lowered + "=<v> /" + std::to_string(length + 3);
      for (const std::vector<std::size_t>& cuts :
           {std::vector<std::size_t>{}, std::vector<std::size_t>(length + 4, 1)}) {
        events.log.clear();
        Feed(header, name + ": v\n", cuts);
        ASSERT_EQ(events.log, expected) << "length " << length << " first byte " << first;
      }
    }
  }
}

TEST(HeaderMaker, StartsAtTheGivenOffset) {
  RecordingMessage events;
  HeaderMaker header(events);
  LineMaker lines(header);
  lines.Start(100);
  lines.Receive(ConstData("k: v\n"));
  lines.ReceiveEnd();
  EXPECT_EQ(events.log, " F100:k=<v> /104");
}

TEST(MessageMaker, ReadReaderWiresTheChain) {
  std::string message = "Subject: hello\r\nX-Long: " + std::string(5000, 'v') + "\r\n\r\nbody";
  ConstDataReader reader(ConstData(message.data(), message.size()));
  RecordingMessage events;
  ReadReader(reader, events);
  EXPECT_EQ(events.log, "S0 F0:subject=<hello> /14 F16:x-long=<" + std::string(5000, 'v') +
                            "> /5024 B5028 s5028 Rbody e5032 E5032");
}

TEST(MessageMaker, ExceptionsOfTheReceiverPropagate) {
  struct Refuse : IgnoreMessageReceiver {
    DataReceiver& StartField(std::uint64_t, ConstData) override { throw std::runtime_error("no"); }
  } refuse;
  MessageMaker maker(refuse);
  EXPECT_THROW(Feed(maker, "a: b\n\n", {}), std::runtime_error);
}

// The example of message_maker.h.
TEST(MessageMaker, Examples) {
  RecordingMessage events;
  ConstDataReader reader(ConstData("Subject: hello\r\n\r\nbody"));
  ReadReader(reader, events);
  EXPECT_EQ(events.log, "S0 F0:subject=<hello> /14 B18 s18 Rbody e22 E22");

  RecordingMessage pushed;
  MessageMaker message(pushed);
  LineMaker lines(message);
  StartReceiveAndEnd(lines, ConstData("Subject: hello\r\n\r\nbody"));
  EXPECT_EQ(pushed.log, events.log);
}

}  // namespace

}  // namespace orv::base

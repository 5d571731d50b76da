/*
 * Checks that multipart bodies are cut into the right parts at the right positions, however their
 * bytes arrive. Text goes through a LineMaker into the splitters or the part walker, and receivers
 * at the far end write each event with its position into a string that is compared with the
 * expected one. Hand-written tables pin down single rules. Generated bodies are compared with a
 * second run of the same code, fed byte by byte or one line at a time, and a few whole messages
 * with what Python's email package reads. The receivers hold references to the strings, walkers
 * and messages they work on, so in each test those are declared first and destroyed last.
 */
#include "trust/mime/multipart.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/base/bytes/encoders.h"
#include "foundation/base/bytes/hex_encoder.h"
#include "foundation/base/bytes/lines.h"
#include "foundation/base/bytes/message_maker.h"
#include "foundation/base/text/text_receivers.h"
#include "testing/foundation/test_support.h"

namespace orv::mime {

using namespace orv::base;

namespace {

// The bytes through a LineMaker into target, cut as asked.
void PushLines(LineReceiver& target, const std::string& bytes, Cut cut) {
  // A new LineMaker for each call makes positions count from 0 in each text, even when the same
  // target is fed twice.
  LineMaker lines(target);
  // The number passed after the cut depends only on the length of the bytes, so a failing case is
  // called with the same arguments when it is run again.
  PushCut(lines, ConstData(bytes.data(), bytes.size()), cut,
          static_cast<unsigned>(bytes.size()) * 31u + 5, 6);
}

// Writes a line stream as "S<pos>", the text of each line, "|<begin>-<end>" per break and
// "E<pos>", with the pieces of a line joined, so that streams cut differently compare equal.
class LineLog : public LineReceiver {
 public:
  // The log is borrowed and only appended to: a receiver that serves several parts, or several
  // bodies, leaves their records one after another in the same string.
  explicit LineLog(std::string& log) : log_(&log) {}
  void Start(std::uint64_t p) override { *log_ += "S" + std::to_string(p) + " "; }
  void Receive(ConstData text) override { *log_ += MakeString(text); }
  // The range is half open: the CR LF at bytes 13 and 14 is written "|13-15", an LF alone at 12 is
  // "|12-13".
  void ReceiveLineBreak(MultipartRange r) override {
    *log_ += "|" + std::to_string(r.first) + "-" + std::to_string(r.second);
  }
  // The space before E is written even after no text, so an empty part at 9 reads "S9  E9;" with
  // two spaces.
  void ReceiveEnd(std::uint64_t p) override { *log_ += " E" + std::to_string(p) + ";"; }

 private:
  std::string* log_;
};

// ---- MultipartSplitter --------------------------------------------------------------------

std::string Split(const std::string& body, const std::string& boundary, Cut cut) {
  // Stays empty when the body has no delimiter line, which is how the table states that nothing
  // reached the part receiver, not even a Start.
  std::string log;
  LineLog parts(log);
  MultipartSplitter splitter(parts, TextRef(boundary));
  PushLines(splitter, body, cut);
  return log;
}

// One body with its boundary and the LineLog text its parts must give; id only names the case in a
// failure message.
struct SplitCase {
  const char* id;
  std::string body;
  std::string boundary;
  std::string parts;
};

// Positions count from the start of the body. In the first case "pre" and its break take 0 to 4
// and the line "--b" with its break 5 to 9, so the part starts at 10. "two" covers 15 to 17, and
// the part ends at 18, where the break before the next delimiter begins; that break is therefore
// missing from the log. Where no delimiter follows, as in
// "no-closing-delimiter-keeps-final-break", the last break is logged and the part ends after it.
const SplitCase splitCases[] = {
    {"preamble-two-parts-epilogue", "pre\r\n--b\r\none\r\ntwo\r\n--b\r\nthree\r\n--b--\r\nepi\r\n",
     "b", "S10 one|13-15two E18;S25 three E30;"},
    {"first-line-is-delimiter", "--b\nx\n--b--", "b", "S4 x E5;"},
    {"trailing-bytes-after-boundary", "--b  \t\nx\n--b; junk\ny\n--b--junk\nz", "b",
     "S7 x E8;S19 y E20;"},
    {"partial-boundary-is-content", "--b\n--\n--bo\n-b\n--B\n--b--", "bo",
     "S12 -b|14-15--B|18-19--b-- E24;"},
    {"other-case-is-content", "--Bound\n--bound\nx\n--BOUND--\n--bound--", "bound",
     "S16 x|17-18--BOUND-- E27;"},
    {"no-delimiter-reaches-nobody", "just\r\ntext\r\n", "b", ""},
    {"no-closing-delimiter-keeps-final-break", "--b\r\nx\r\ny\r\n", "b", "S5 x|6-8y|9-11 E11;"},
    {"last-line-delimiter-without-break-ends-with-empty-part", "--b\nx\n--b", "b",
     "S4 x E5;S9  E9;"},
    {"empty-parts", "--b\n--b\n\n--b--\n", "b", "S4  E4;S8  E8;"},
    {"blank-lines-kept", "--b\n\nx\n\n\n--b--", "b", "S4 |4-5x|6-7|7-8 E8;"},
    {"delimiter-prefix-then-more-text", "--b\n--bx\nq\n--b--", "b", "S4  E4;S9 q E10;"},
    {"cr-only-breaks", "--b\rx\ry\r--b--\r", "b", "S4 x|5-6y E7;"},
    {"boundary-as-long-as-a-content-type-keeps",
     "--" + std::string(80, 'q') + "\nx\n--" + std::string(80, 'q') + "--\nepilogue",
     std::string(80, 'q'), "S83 x E84;"},
    // Longer: matched by its head, so its closing line is one more delimiter line.
    {"longer-boundary-matched-by-its-head",
     "--" + std::string(90, 'q') + "\nx\n--" + std::string(90, 'q') + "--\nepilogue",
     std::string(90, 'q'), "S93 x E94;S190 epilogue E198;"},
    {"closing-then-more-delimiters-ignored", "--b\nx\n--b--\n--b\ny\n", "b", "S4 x E5;"},
};

// The expected text is the same for each cut, because LineLog joins the pieces of a line: a
// difference between cuts can only come from lost, added or misplaced events.
TEST(MultipartSplitter, SplitsBodiesHoweverTheLinesArrive) {
  for (const SplitCase& c : splitCases) {
    for (Cut cut : allCuts)
      EXPECT_EQ(Split(c.body, c.boundary, cut), c.parts) << c.id << " cut " << int(cut);
  }
}

// Runs of lines are split with the delimiter lines taken whole where they stand alone on
// their line; generated bodies of delimiter lines, their look-alikes and every kind of break
// give the same parts whole, line by line and cut at every byte.
TEST(MultipartSplitter, RunsSplitAsSingleLinesDo) {
  // The fixed seed gives the same bodies on each run, so a reported failure can be repeated.
  std::mt19937 random(4142);
  // The pieces are joined with nothing between them, so neighbours form new cases: "--b" and "--"
  // make a closing delimiter, "\r" and "\n" a single CR LF, and "x" and "--b" a line with the
  // boundary text in its middle.
  const char* const pieces[] = {"--b", "--b--", "--bx", "--", "-b", "x", "\r\n", "\n", "\r"};
  for (int round = 0; round < 300; ++round) {
    std::string body;
    // Takes 0 to 23 pieces, so an empty body occurs too.
    for (unsigned n = random() % 24; n > 0; --n)
      body += pieces[random() % std::size(pieces)];
    // The byte by byte result serves as the reference: there no delimiter line or CR LF arrives in
    // one piece, so the matching has to carry its state from call to call.
    const std::string expected = Split(body, "b", Cut::byteByByte);
    EXPECT_EQ(Split(body, "b", Cut::whole), expected) << body;
    // Runs up to and including the size, so the first or the second piece may be empty. A cut
    // between CR and LF has to give one break, and a cut inside "--b" must not lose the bytes
    // matched before it.
    for (std::size_t cut = 0; cut <= body.size(); ++cut) {
      std::string log;
      LineLog parts(log);
      // The temporary string is gone after this statement; that works because the splitter keeps
      // its own copy of the boundary in its delimiter text.
      MultipartSplitter splitter(parts, TextRef(std::string("b")));
      LineMaker lines(splitter);
      lines.Start();
      lines.Receive(ConstData(body.data(), cut));
      lines.Receive(ConstData(body.data() + cut, body.size() - cut));
      lines.ReceiveEnd();
      // Stops at the first bad cut, since the remaining cuts of the same body would mostly repeat
      // the message.
      ASSERT_EQ(log, expected) << body << " cut at " << cut;
    }
  }
}

// The first body leaves the splitter behind a closing delimiter, where further lines are dropped.
// That the second body still yields a part shows that its state starts over. "--a" is then plain
// preamble, because the boundary is now "bb", and the part begins at 9, after the 4 bytes of "--a"
// and the 5 of "--bb" with their breaks.
TEST(MultipartSplitter, CanBeReboundAndRestarted) {
  std::string log;
  LineLog parts(log);
  MultipartSplitter splitter;
  PushLines(splitter(parts, U8("a")), "--a\nx\n--a--", Cut::whole);
  PushLines(splitter(parts, U8("bb")), "--a\n--bb\ny\n--bb--", Cut::byteByByte);
  EXPECT_EQ(log, "S4 x E5;S9 y E10;");
  EXPECT_EQ(splitter.DelimiterText(), ConstData("--bb--"));
}

// ---- Signed bodies ------------------------------------------------------------------------

TEST(SignatureSplitter, DigestsTheFirstPartJoinedByCrLf) {
  // The blank line before the second delimiter tells the two kinds of break apart. The LF at 21
  // ends "line two" and is content; the LF at 22 ends the empty line, belongs to the delimiter and
  // is dropped. The first part is therefore 4 to 22 and ends with a break.
  const std::string body =
      "--s\nline one\nline two\n\n--s\nsignature a\n--s\r\nsignature b\r\n--s--\n";
  for (Cut cut : allCuts) {
    std::string content, signature, signedBytes;
    LineLog contentLog(content), signatureLog(signature);
    StringReceiver digest(signedBytes);
    SignatureSplitter signatureSplitter(contentLog, digest, signatureLog);
    MultipartSplitter splitter(signatureSplitter, U8("s"));
    PushLines(splitter, body, cut);
    // The file breaks lines with LF alone, yet the digest gets CR LF, while the content log below
    // keeps the one-byte ranges of the file.
    EXPECT_EQ(signedBytes, "line one\r\nline two\r\n") << int(cut);
    EXPECT_EQ(content, "S4 line one|12-13line two|21-22 E22;") << int(cut);
    // A third part goes to the same receiver as the second: what counts is only whether a part is
    // the first.
    EXPECT_EQ(signature, "S27 signature a E38;S44 signature b E55;") << int(cut);
    EXPECT_EQ(signatureSplitter.FirstPartRange(), (MultipartRange{4, 22})) << int(cut);
  }
}

TEST(SignatureSplitter, ResetMakesTheNextPartTheFirst) {
  std::string content, signature, signedBytes;
  LineLog contentLog(content), signatureLog(signature);
  StringReceiver digest(signedBytes);
  SignatureSplitter signatureSplitter;
  MultipartSplitter splitter(signatureSplitter(contentLog, digest, signatureLog), U8("s"));
  PushLines(splitter, "--s\na\n--s\nsig\n--s--", Cut::whole);
  // A SignatureSplitter sees parts, not where a body begins, so it cannot tell by itself that a
  // new body has started. Without this call "b" would be taken for a later part and go to the
  // signature receiver.
  signatureSplitter.Reset();
  PushLines(splitter, "--s\nb\n--s--", Cut::whole);
  // The content log holds the first parts of both bodies, while the digest string holds the bytes
  // of the second one alone.
  EXPECT_EQ(signedBytes, "b");
  EXPECT_EQ(content, "S4 a E5;S4 b E5;");
  EXPECT_EQ(signature, "S10 sig E13;");
}

TEST(SignatureRemover, PassesOnlyTheFirstPart) {
  for (Cut cut : allCuts) {
    std::string content;
    LineLog contentLog(content);
    SignatureRemover remover(contentLog);
    MultipartSplitter splitter(remover, U8("s"));
    PushLines(splitter, "pre\n--s\nkept\r\nlines\n--s\ndropped\n--s\nalso\n--s--\n", cut);
    // The remover leaves breaks as they are in the file: the CR LF keeps its two-byte range 12-14,
    // and the part ends at 19, before the LF that belongs to the delimiter.
    EXPECT_EQ(content, "S8 kept|12-14lines E19;") << int(cut);
    EXPECT_EQ(remover.FirstPartRange(), (MultipartRange{8, 19})) << int(cut);
  }
}

// ---- Walking nested parts -----------------------------------------------------------------

// Enters every multipart body, through one DigestSplitterFactory, and writes every event.
class PartLog : public MessagePartReceiver {
 public:
  // Format: "<pos" for Start, " name=" and the value for a field, " type:" and the text for a body
  // handed over whole, ">pos" for ReceiveEnd, " [type@pos" for a body that is entered and "
  // type]@pos" for its end. The brackets of an entered body thus enclose the records of its parts.
  std::string log;
  DigestSplitterFactory factory;
  // When false, RecurseStartBody declines multipart bodies too, and they arrive through StartBody
  // like any other body.
  bool enter = true;

  void Start(std::uint64_t p) override { log += "<" + std::to_string(p); }
  DataReceiver& StartField(std::uint64_t, ConstData name) override {
    log += " " + MakeString(name) + "=";
    return value_;
  }
  void EndField(std::uint64_t) override {}
  LineReceiver& StartBody(std::uint64_t) override {
    // Asks the walker for the type while StartBody is running, so the log also shows the type a
    // part without a Content-Type field was given.
    log += " " + std::to_string(unsigned(walker->CurrentType()));
    log += ":";
    return body_;
  }
  void ReceiveEnd(std::uint64_t p) override { log += ">" + std::to_string(p); }
  bool RecurseStartBody(std::uint64_t p, MIMEType& type) override {
    // Only multipart types are entered; a message/rfc822 body is logged as plain lines, as the
    // "digest-parts-default-to-rfc822" case expects.
    if (!enter || type.Major() != MIMEMajorType::Multipart)
      return false;
    log += " [" + std::to_string(unsigned(type)) + "@" + std::to_string(p);
    return true;
  }
  void RecurseEnd(std::uint64_t p, MIMEType& type) override {
    log += " " + std::to_string(unsigned(type)) + "]@" + std::to_string(p);
  }
  MessageSplitterFactory& SplitterFactory(MIMEType&) override { return factory; }

  // Has to be set before the message is fed, since StartBody uses it unchecked. It can't be a
  // constructor argument because the walker itself needs this receiver to be built.
  MessagePartMaker* walker = nullptr;

 private:
  class Value : public DataReceiver {
   public:
    using DataReceiver::Receive;
    explicit Value(std::string& log) : log_(log) {}
    void Start() override {}
    void Receive(ConstData d) override { log_ += MakeString(d); }
    void ReceiveEnd() override {}

   private:
    std::string& log_;
  };
  class Body : public LineReceiver {
   public:
    explicit Body(std::string& log) : log_(log) {}
    void Start(std::uint64_t) override {}
    void Receive(ConstData d) override { log_ += MakeString(d); }
    // Breaks are written as "/" without their positions, so CR LF, LF and CR look alike here;
    // exact ranges are the business of LineLog.
    void ReceiveLineBreak(MultipartRange) override { log_ += "/"; }
    void ReceiveEnd(std::uint64_t) override {}

   private:
    std::string& log_;
  };
  Value value_{log};
  Body body_{log};
};

std::string Walk(const std::string& message, Cut cut, bool enter = true) {
  // Declared before the walker and so destroyed after it: if a parser throws, the walker's
  // destructor still releases its open splitters through parts.factory.
  PartLog parts;
  parts.enter = enter;
  MessagePartMaker walker(parts);
  parts.walker = &walker;
  MessageMaker maker(walker);
  PushLines(maker, message, cut);
  // Checked while the walker is still alive, so the end of the message itself must have released
  // each entered body, not the destructor.
  EXPECT_EQ(parts.factory.Depth(), 0u);
  return parts.log;
}

struct WalkCase {
  const char* id;
  std::string message;
  // The PartLog text, or "!InvalidMIMEData" when the walk must throw. In the first case the header
  // and its blank line take 43 bytes, hence "[20480@43"; the line "--b" and its break take four
  // more, so the first part starts at 47. Its blank line at 47 ends an empty header, "one" covers
  // 48 to 50, and the part ends at 51.
  std::string events;
};

// Type numbers: 0 text/plain, 3 text/html, 20480 multipart/mixed, 20482 multipart/digest,
// 24576 message/rfc822, 20481 multipart/alternative.
const WalkCase walkCases[] = {
    {"mixed-two-text-parts",
     "Content-Type: multipart/mixed; boundary=b\n\n--b\n\none\n--b\nContent-Type: text/html\n\n"
     "<p>\n--b--\n",
     "<0 content-type=multipart/mixed; boundary=b [20480@43<47 0:one>51<56 "
     "content-type=text/html 3:<p>>84 20480]@91"},
    {"digest-parts-default-to-rfc822",
     "Content-Type: multipart/digest; boundary=d\n\n--d\n\nSubject: x\n--d\n"
     "Content-Type: text/plain\n\ny\n--d--",
     "<0 content-type=multipart/digest; boundary=d [20482@44<48 24576:Subject: x>59<64 "
     "content-type=text/plain 0:y>91 20482]@97"},
    {"not-multipart", "Subject: s\n\nbody\nlines", "<0 subject=s 0:body/lines>22"},
    {"nested",
     "Content-Type: multipart/mixed; boundary=b\n\n--b\n"
     "Content-Type: multipart/alternative; boundary=c\n\n--c\n\nx\n--c\n\ny\n--c--\n"
     "--b\n\nz\n--b--",
     "<0 content-type=multipart/mixed; boundary=b [20480@43<47 "
     "content-type=multipart/alternative; boundary=c [20481@96<100 0:x>102<107 0:y>109 "
     "20481]@115<120 0:z>122 20480]@128"},
    {"bad-content-type", "Content-Type: text/plain, text/html\n\nx", "!InvalidMIMEData"},
};

TEST(MessagePartMaker, WalksNestedPartsHoweverTheLinesArrive) {
  for (const WalkCase& c : walkCases) {
    for (Cut cut : allCuts) {
      std::string events;
      try {
        events = Walk(c.message, cut);
      } catch (const InvalidMIMEData&) {
        // The events logged before the error are lost with Walk's local objects, so such a case
        // checks just that the error comes through, for each cut.
        events = "!InvalidMIMEData";
      }
      EXPECT_EQ(events, c.events) << c.id << " cut " << int(cut);
    }
  }
}

TEST(MessagePartMaker, HandsBodiesNotEnteredToStartBody) {
  // With nothing entered, the delimiter lines are ordinary text of the body, the type is the
  // multipart's own 20480, and no bracket events appear. The body starts at 43 and has 11 bytes,
  // hence the end at 54.
  EXPECT_EQ(Walk("Content-Type: multipart/mixed; boundary=b\n\n--b\nx\n--b--", Cut::whole, false),
            "<0 content-type=multipart/mixed; boundary=b 20480:--b/x/--b-->54");
}

TEST(MessagePartMaker, NestsDeeperThanItsInlineStacks) {
  // Ten bodies deep: beyond the six inline entries of the walker and the three of the factory.
  const int depth = 10;
  std::string message;
  // Each level is a header followed at once by its first delimiter line, so the next level's
  // header is the start of its first part. The boundaries b0 to b9 have one digit each: at a depth
  // of 11, "--b10" would also begin with "--b1" and be a delimiter line of an enclosing body.
  for (int i = 0; i < depth; ++i)
    message += "Content-Type: multipart/mixed; boundary=b" + std::to_string(i) + "\n\n--b" +
               std::to_string(i) + "\n";
  // The leading break ends an empty header, which makes the innermost part text/plain, type 0.
  message += "\ninnermost\n";
  // Closes from the inside out; an outer delimiter line first would end the inner bodies before
  // their own closing lines came.
  for (int i = depth - 1; i >= 0; --i)
    message += "--b" + std::to_string(i) + "--\n";
  for (Cut cut : allCuts) {
    const std::string events = Walk(message, cut);
    EXPECT_NE(events.find(" 0:innermost>"), std::string::npos) << events;
    std::size_t opened = 0, closed = 0;
    // Moves on by one character after each match, so the search does not find the same one again.
    for (std::size_t at = 0; (at = events.find(" [20480@", at)) != std::string::npos; ++at)
      ++opened;
    for (std::size_t at = 0; (at = events.find(" 20480]@", at)) != std::string::npos; ++at)
      ++closed;
    EXPECT_EQ(opened, std::size_t(depth));
    EXPECT_EQ(closed, std::size_t(depth));
  }
}

// Each level of nesting is one call deeper for every line below it: a message nested tens
// of thousands deep would overflow the stack, so the walker refuses to go deeper than its
// limit and releases what it entered.
TEST(MessagePartMaker, RefusesNestingBeyondItsLimit) {
  // Leaves the bodies without closing delimiters, so they end with the message. The last break is
  // then content of the innermost part, which is why the text looked for below is "x/>" and not
  // "x>".
  auto nested = [](std::uint32_t depth) {
    std::string message;
    for (std::uint32_t i = 0; i < depth; ++i) {
      const std::string boundary = std::to_string(1000 + i);  // none a prefix of another
      message += "Content-Type: multipart/mixed; boundary=" + boundary + "\n\n--" + boundary + "\n";
    }
    return message + "\nx\n";
  };
  // Exactly at the limit the innermost part is still delivered, and Walk also checks that the end
  // of the message releases all 128 bodies.
  EXPECT_NE(Walk(nested(MessagePartMaker::maxEnteredBodies), Cut::whole).find(" 0:x/>"),
            std::string::npos);
  // Lives outside the block so that its factory can still be asked for its depth once the walker
  // is gone.
  PartLog parts;
  {
    MessagePartMaker walker(parts);
    parts.walker = &walker;
    MessageMaker maker(walker);
    EXPECT_THROW(PushLines(maker, nested(MessagePartMaker::maxEnteredBodies + 1), Cut::whole),
                 MIMENestingTooDeep);
    // The body that was refused has no splitter: the 128 entered before it are still open after
    // the exception and stay so until the walker is destroyed at the end of the block.
    EXPECT_EQ(parts.factory.Depth(), MessagePartMaker::maxEnteredBodies);
  }
  EXPECT_EQ(parts.factory.Depth(), 0u);
}

TEST(MessagePartMaker, ResetReleasesBodiesLeftOpen) {
  PartLog parts;
  MessagePartMaker walker(parts);
  parts.walker = &walker;
  MessageMaker maker(walker);
  LineMaker lines(maker);
  lines.Start();
  const std::string head =
      "Content-Type: multipart/mixed; boundary=b\n\n--b\n"
      "Content-Type: multipart/mixed; boundary=c\n\n--c\nx";
  // No ReceiveEnd follows, so both bodies stay open, the inner one within its first part.
  lines.Receive(ConstData(head.data(), head.size()));
  EXPECT_EQ(parts.factory.Depth(), 2u);
  walker.Reset();  // the message was abandoned
  EXPECT_EQ(parts.factory.Depth(), 0u);
  EXPECT_EQ(walker.CurrentType(), MIMEType::MessageRFC822);
}

// The receiver and the content type are mere fillers, as no line is ever delivered. Releasing
// first while second is on top changes nothing, and neither does a receiver the factory never
// made. After second is released, first is the newest and can go.
TEST(DigestSplitterFactory, ReleasesOnlyTheNewestSplitter) {
  DigestSplitterFactory factory;
  ContentTypeReceiver contentType;
  LineReceiver& first = factory.CreateSplitter(MessageReceiver::Ignore(), contentType);
  LineReceiver& second = factory.CreateSplitter(MessageReceiver::Ignore(), contentType);
  factory.Release(first);
  EXPECT_EQ(factory.Depth(), 2u);
  factory.Release(LineReceiver::Ignore());
  EXPECT_EQ(factory.Depth(), 2u);
  factory.Release(second);
  factory.Release(first);
  EXPECT_EQ(factory.Depth(), 0u);
}

// ---- Python's email package reads the same messages ---------------------------------------

// One line per leaf part: its type, its charset and its body as the walker delivers it,
// sliced out of the message by the positions of StartBody and ReceiveEnd.
class Leaves : public MessagePartReceiver {
 public:
  // Keeps a reference to the message, which must outlive this object, because the bodies are
  // sliced out of it.
  explicit Leaves(const std::string& message) : message_(message), body_(*this) {}
  std::string leaves;
  MessagePartMaker* walker = nullptr;

  void Start(std::uint64_t) override {}
  DataReceiver& StartField(std::uint64_t, ConstData) override { return DataReceiver::Ignore(); }
  void EndField(std::uint64_t) override {}
  LineReceiver& StartBody(std::uint64_t) override { return body_; }
  void ReceiveEnd(std::uint64_t) override {}
  bool RecurseStartBody(std::uint64_t, MIMEType& type) override {
    return type.Major() == MIMEMajorType::Multipart;
  }
  void RecurseEnd(std::uint64_t, MIMEType&) override {}
  MessageSplitterFactory& SplitterFactory(MIMEType&) override { return factory_; }

 private:
  // Ignores the text and the breaks it is given and relies on the positions alone, so a wrong
  // Start or end shows up as a wrong slice. One object serves the leaves in turn; that works
  // because a leaf ends before the next one starts.
  class Body : public LineReceiver {
   public:
    explicit Body(Leaves& owner) : owner_(owner) {}
    void Start(std::uint64_t p) override { start_ = p; }
    void Receive(ConstData) override {}
    void ReceiveLineBreak(MultipartRange) override {}
    void ReceiveEnd(std::uint64_t p) override {
      // The walker still holds this leaf's content type here: no other header has been read since
      // the leaf's own.
      const ContentTypeReceiver& ct = owner_.walker->ContentType();
      const std::string body = owner_.message_.substr(start_, p - start_);
      owner_.leaves += std::to_string(unsigned(owner_.walker->CurrentType())) + " " +
                       StringOf(ct.CharacterSet()) + " " +
                       HexEncode(ConstData(body.data(), body.size())) + "\n";
    }

   private:
    Leaves& owner_;
    std::uint64_t start_ = 0;
  };

  const std::string& message_;
  DigestSplitterFactory factory_;
  Body body_;
};

TEST(MessagePartMaker, AgreesWithPythonEmailOnPartsAndBodies) {
  ORV_REQUIRE_TOOL("python3");
  // Between them the messages have a preamble and an epilogue, blanks after a delimiter, a part
  // without a header, nested bodies, a folded field, bytes outside ASCII and mixed case in type
  // and parameter names. The last boundary itself begins with "--", so its delimiter lines start
  // with four dashes, and "--not the boundary" and "--" remain content.
  const std::vector<std::string> messages = {
      "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\npre\r\n--b\r\n"
      "Content-Type: text/plain; charset=utf-8\r\n\r\nline1\r\nline2\r\n\r\n--b \t\r\n\r\n"
      "no header\n--b--\r\nepilogue\r\n",
      "Content-Type: multipart/mixed; boundary=\"b\"\n\n--b\n"
      "Content-Type: multipart/alternative; boundary=c\n\n--c\n\nx\n--c\n"
      "Content-Type: text/html; charset=\"ISO-8859-1\"\n\n<b>y</b>\n--c--\n--b\n\nz\n--b--",
      "Content-Type: multipart/signed; protocol=\"application/pkcs7-signature\"; "
      "micalg=sha-256; boundary=\"----=_Part_1.2\"\r\n\r\nThis is an S/MIME signed message\r\n"
      "\r\n------=_Part_1.2\r\nContent-Type: multipart/related; boundary=inner;\r\n"
      " type=\"text/plain\"\r\n\r\n--inner\r\nContent-Type: text/plain\r\n\r\nsite text\r\n"
      "--inner\r\nContent-Type: application/octet-stream\r\n\r\n\x01\x02\xff bytes\r\n"
      "--inner--\r\n\r\n------=_Part_1.2\r\nContent-Type: application/pkcs7-signature\r\n\r\n"
      "MIIB\r\nAAAA\r\n\r\n------=_Part_1.2--\r\n",
      "Content-Type: Multipart/Mixed; Boundary=\"--==x\"\n\n----==x\nContent-Type: image/x-bmp\n\n"
      "BM\n\n----==x\n\n--not the boundary\n--\n----==x--\n",
  };
  TempFolder dir;
  std::string input;
  // Hex puts each message on a single line of plain text, whatever breaks and bytes it contains,
  // so the script can read one message per line.
  for (const std::string& m : messages)
    input += HexEncode(ConstData(m.data(), m.size())) + "\n";
  WriteFile(dir.File("messages"), input);
  // Prints one line per message with its leaves separated by tabs, each as type, charset and body
  // in hex. A missing charset is printed as iso-8859-1, which is what the walker's content type
  // must report for such a part. A defect found by Python becomes an entry of its own, so a
  // message it considers malformed can't pass unnoticed.
  WriteFile(dir.File("peer.py"), R"(
import sys
from email import message_from_bytes
from email.policy import compat32
for line in open(sys.argv[1]):
    m = message_from_bytes(bytes.fromhex(line.strip()), policy=compat32)
    out = []
    for p in m.walk():
        if p.defects:
            out.append('defect ' + repr(p.defects))
        if not p.is_multipart():
            out.append(p.get_content_type() + ' ' + (p.get_content_charset() or 'iso-8859-1') +
                       ' ' + p.get_payload(decode=True).hex())
    print('\t'.join(out))
)");
  // The script runs once for all messages and answers in their order, so the loop below reads one
  // line for each.
  std::istringstream answers(CheckedOutput("python3 " + ShellQuote(dir.File("peer.py")) + " " +
                                           ShellQuote(dir.File("messages"))));
  for (const std::string& message : messages) {
    std::string line;
    ASSERT_TRUE(std::getline(answers, line)) << message;
    std::string expected;
    std::istringstream leaves(line);
    for (std::string leaf; std::getline(leaves, leaf, '\t');) {
      // rfind with start 0 finds "defect" only at the very beginning of the entry, so this is a
      // prefix test.
      ASSERT_NE(leaf.rfind("defect", 0), 0u) << leaf << " in " << message;
      std::istringstream fields(leaf);
      std::string type, charset, body;
      fields >> type >> charset >> body;
      const std::size_t slash = type.find('/');
      // Python gives the type by name, while Leaves writes numbers, so the name is split at the
      // slash and looked up before the two are compared.
      const MIMEType t =
          MIMEType::Lookup(MIMEMajorType::Lookup(ConstData(type.data(), slash)),
                           ConstData(type.data() + slash + 1, type.size() - slash - 1));
      expected += std::to_string(unsigned(t)) + " " + charset + " " + body + "\n";
    }
    for (Cut cut : allCuts) {
      Leaves ours(message);
      MessagePartMaker walker(ours);
      ours.walker = &walker;
      MessageMaker maker(walker);
      PushLines(maker, message, cut);
      EXPECT_EQ(ours.leaves, expected) << message << " cut " << int(cut);
    }
  }
}

// ---- Runs of lines ------------------------------------------------------------------------

// Passes every event on singly: its ReceiveLines is LineReceiver's, which cuts each run into
// lines, so the chain behind it works line by line, as a reference for the runs.
class OneLineAtATime : public LineReceiver {
 public:
  explicit OneLineAtATime(LineReceiver& target) : target_(target) {}
  void Start(std::uint64_t p) override { target_.Start(p); }
  void Receive(ConstData text) override { target_.Receive(text); }
  void ReceiveLineBreak(MultipartRange r) override { target_.ReceiveLineBreak(r); }
  void ReceiveEnd(std::uint64_t p) override { target_.ReceiveEnd(p); }

 private:
  // Borrowed; positions and ranges pass through unchanged, so logs taken with and without this
  // receiver can be compared directly.
  LineReceiver& target_;
};

// Lines that are, nearly are or hide delimiter lines of "bd" and of a nested "in", with
// CR LF, LF and lone CR breaks, and long lines that span many pieces.
std::string RandomBody(std::mt19937& random) {
  // "--bdx" and "--bd--junk" are a delimiter and a closing delimiter, as what follows on the line
  // does not matter. "x--bd", "\t--bd" and "-----bd" are content, because the line does not begin
  // with "--bd". The Content-Type line may open a nested body in the walk, which makes the "--in"
  // lines count.
  static const char* const lines[] = {"--bd",     "--bd--",
                                      "--bdx",    "--b",
                                      "--",       "-",
                                      "",         "text",
                                      "a-b --bd", "--in",
                                      "--in--",   "--bd--junk",
                                      "x--bd",    "Content-Type: multipart/mixed; boundary=in",
                                      "\t--bd",   "=?q?--bd",
                                      "-----bd"};
  // "\n\r" is an LF and then a CR, so it adds an empty line, unless the next text begins with LF
  // and turns the CR into a CR LF.
  static const char* const breaks[] = {"\r\n", "\n", "\r", "\r\n", "\n\r"};
  std::string body;
  const int count = static_cast<int>(random() % 80);
  for (int i = 0; i < count; ++i) {
    // About one line in nine is a single character repeated 0 to 299 times; when that character is
    // a dash, the line begins like a delimiter but never reaches the boundary.
    if (random() % 9 == 0)
      body += std::string(random() % 300, "A-\x7f"[random() % 3]);
    else
      body += lines[random() % std::size(lines)];
    // The last line goes without a break one time in three, so bodies also end in the middle of a
    // line or directly after a delimiter.
    if (i + 1 < count || random() % 3 != 0)
      body += breaks[random() % std::size(breaks)];
  }
  return body;
}

// The events of the signed-body chain and of the walk, with the lines given in runs (fed as
// cut) or one at a time.
std::string SignedEvents(const std::string& body, Cut cut, bool singly) {
  std::string content, signature, signedBytes;
  LineLog contentLog(content), signatureLog(signature);
  StringReceiver digest(signedBytes);
  SignatureSplitter signatureSplitter(contentLog, digest, signatureLog);
  MultipartSplitter splitter(signatureSplitter, U8("bd"));
  OneLineAtATime single(splitter);
  // The cast gives both branches the type LineReceiver, which the conditional needs to pick one of
  // two different classes by reference. The chain behind is the same either way.
  PushLines(singly ? static_cast<LineReceiver&>(single) : splitter, body, cut);
  // None of the generated lines contains "#", so text can't shift from one field to the next
  // without the comparison noticing.
  return content + "#" + signature + "#" + signedBytes + "#" +
         std::to_string(signatureSplitter.FirstPartRange().first) + "-" +
         std::to_string(signatureSplitter.FirstPartRange().second);
}

std::string WalkEvents(const std::string& message, Cut cut, bool singly) {
  PartLog parts;
  MessagePartMaker walker(parts);
  parts.walker = &walker;
  MessageMaker maker(walker);
  OneLineAtATime single(maker);
  PushLines(singly ? static_cast<LineReceiver&>(single) : maker, message, cut);
  return parts.log;
}

TEST(MultipartSplitter, RunsGiveTheEventsOfSingleLines) {
  std::mt19937 random(20);
  for (int round = 0; round < 400; ++round) {
    const std::string body = RandomBody(random);
    // Odd rounds use CR LF and a bare boundary, even rounds LF and a quoted one; the body follows
    // directly after the blank line.
    const std::string message =
        std::string(round % 2 ? "Content-Type: multipart/mixed; boundary=bd\r\n\r\n"
                              : "Content-Type: multipart/mixed; boundary=\"bd\"\n\n") +
        body;
    // The references are made once per round from single lines. The whole cut then offers the
    // longest runs, and the random cut runs that stop and resume at arbitrary bytes.
    const std::string signedReference = SignedEvents(body, Cut::whole, true);
    const std::string walkReference = WalkEvents(message, Cut::whole, true);
    for (Cut cut : {Cut::whole, Cut::random}) {
      EXPECT_EQ(SignedEvents(body, cut, false), signedReference) << round << " " << body;
      EXPECT_EQ(WalkEvents(message, cut, false), walkReference) << round << " " << message;
    }
  }
}

}  // namespace

}  // namespace orv::mime

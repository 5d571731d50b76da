// The walk over message files as content authors write them: digests of messages, signed
// wrappers, messages inside messages, read from real files through the open-file pool.

#include "content/evaluation/digest_receiver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/files/file_errors.h"
#include "testing/exchange/site_fixture.h"

namespace orv::evaluation {

using namespace orv::mime;
using namespace orv::registry;
using namespace orv::base;

namespace {

// Names the types the expected events mention, so a whole walk can be compared as plain strings.
// Any other type reads "other", so an unplanned type shows up as a mismatch in the event text
// instead of passing unnoticed.
std::string TypeName(MIMEType t) {
  switch (t.AsValue()) {
    case MIMEType::TextPlain:
      return "text/plain";
    case MIMEType::MultipartDigest:
      return "multipart/digest";
    case MIMEType::MultipartSigned:
      return "multipart/signed";
    case MIMEType::MultipartMixed:
      return "multipart/mixed";
    case MIMEType::MultipartRelated:
      return "multipart/related";
    case MIMEType::MessageRFC822:
      return "message/rfc822";
    default:
      return "other";
  }
}

// Collects one field value into a string that the call operator picks. The operator has to run
// before Start(), which writes through target_; until then the pointer is null.
class StringSink : public DataReceiver {
 public:
  using DataReceiver::Receive;
  DataReceiver& operator()(std::string& target) {
    target_ = &target;
    return *this;
  }
  void Start() override { target_->clear(); }
  void Receive(ConstData d) override { target_->append(d.begin(), d.end()); }
  void ReceiveEnd() override {}

 private:
  std::string* target_ = nullptr;
};

// Collects a body with '|' in place of each line break, whatever bytes the break has. LF and CR LF
// files therefore give the same trace: "a\nb" is recorded as "a|b".
class BodySink : public LineReceiver {
 public:
  LineReceiver& operator()(std::string& target) {
    target_ = &target;
    return *this;
  }
  void Start(std::uint64_t) override { target_->clear(); }
  void Receive(ConstData d) override { target_->append(d.begin(), d.end()); }
  void ReceiveLineBreak(Range<unsigned long long>) override { *target_ += '|'; }
  void ReceiveEnd(std::uint64_t) override {}

 private:
  std::string* target_ = nullptr;
};

// Writes one line per event. Leaves show their subject and body; every message end shows
// where the message began (relative to `origin`) and the type the walk is back at.
class Trace : public DigestReceiver {
 public:
  // A null text turns off the byte check in ReceiveEnd. The origin is the stream offset at which
  // the first byte of the text lies. The pointer is kept, so the string has to outlive the walk.
  explicit Trace(const std::string* text = nullptr, std::uint64_t origin = 0)
      : text_(text), origin_(origin) {}

  void Start(std::uint64_t at) override {
    // The base goes first so that Depth() already counts the new message: the outermost one is
    // logged as "start 1". A nested start also clears the subject of the message around it, which
    // is why subjects are printed for leaves alone.
    DigestReceiver::Start(at);
    subject_.clear();
    events.push_back("start " + std::to_string(Depth()));
  }
  DataReceiver& StartField(std::uint64_t at, ConstData name) override {
    // The subject is kept here and everything else goes to the base, which needs "content-type" to
    // follow the nesting. The files write "Subject", so this comparison counts on the parser
    // handing over names in lower case.
    if (name == ConstData("subject"))
      return sink_(subject_);
    return DigestReceiver::StartField(at, name);
  }
  LineReceiver& StartBody(std::uint64_t at) override {
    // Leaf() and the entered parser are decided by the base call, so it precedes both the event
    // and the choice of receiver.
    LineReceiver& inner = DigestReceiver::StartBody(at);
    events.push_back("body " + std::to_string(Depth()) + " " + TypeName(CurrentType()) +
                     (Leaf() ? " leaf" : " container"));
    // A leaf's text goes to the sink so that it can be printed. A container has to get the base's
    // receiver back, otherwise the messages inside it would not be parsed.
    if (Leaf())
      return body_(bodyText_);
    bodyText_.clear();
    return inner;
  }
  void ReceiveEnd(std::uint64_t at) override {
    // Depth and start belong to the ending message and are read before the base call, which steps
    // back to the enclosing message. Leaf() and CurrentType() are read after it, so the arrow in
    // the event names the enclosing type.
    const std::uint32_t depth = Depth();
    const std::uint64_t begun = MessageStart();
    DigestReceiver::ReceiveEnd(at);
    std::string e = "end " + std::to_string(depth);
    if (Leaf())
      e += " [" + subject_ + "] " + bodyText_;
    e += " -> " + TypeName(CurrentType());
    events.push_back(e);
    // Checks that the reported range really covers the message. With an origin of 35, a message
    // begun at stream offset 135 starts at index 100 of the text. Containers and leaves without a
    // subject have nothing to look for and are skipped.
    if (Leaf() && text_ != nullptr && !subject_.empty()) {
      // The message's bytes hold its own header and start on a line of their own.
      const std::size_t from = static_cast<std::size_t>(begun - origin_);
      const std::string bytes = text_->substr(from, static_cast<std::size_t>(at - begun));
      EXPECT_NE(bytes.find("Subject: " + subject_), std::string::npos) << subject_;
      EXPECT_TRUE(from == 0 || (*text_)[from - 1] == '\n') << subject_;
    }
  }

  std::vector<std::string> events;

 private:
  const std::string* text_;
  std::uint64_t origin_;
  std::string subject_;
  std::string bodyText_;
  StringSink sink_;
  BodySink body_;
};

// Feeds the whole text in one piece from offset 0 into a fresh receiver. The other tests use the
// result as the reference for walks that are cut into blocks, start elsewhere or reuse a receiver.
std::vector<std::string> Walk(const std::string& text) {
  Trace trace(&text);
  AdviceMaker maker(trace);
  maker.StartFile();
  maker.Receive(ConstData(text.data(), text.size()));
  maker.EndFile();
  return trace.events;
}

// A digest file as a content author writes it: each part a blank part header and a
// message (the digest's parts are messages when they carry no type).
std::string DigestOf(const std::vector<std::string>& messages, const char* nl = "\n") {
  std::string s = std::string("MIME-Version: 1.0") + nl +
                  "Content-Type: multipart/digest; boundary=\"==part==\"" + nl + nl +
                  "A preamble nobody reads." + nl;
  // The first break ends the boundary line and the second ends an empty part header, so the part
  // has no type. The break after the message belongs to the next boundary: the body "body one" is
  // traced without a trailing '|'.
  for (const std::string& m : messages)
    s += std::string("--==part==") + nl + nl + m + nl;
  s += std::string("--==part==--") + nl;
  return s;
}

// Adds no break after the body. A body that brings its own keeps it as a trailing '|' in the
// trace, because DigestOf's break is taken by the boundary.
std::string Msg(const std::string& subject, const std::string& body, const char* nl = "\n") {
  return "Subject: " + subject + nl + "X-Relevant-When: true" + nl + nl + body;
}

struct WalkCase {
  const char* name;
  std::string text;
  std::vector<std::string> events;
};

// One untyped part of a digest: a message/rfc822 container holding a text message.
std::vector<std::string> DigestPart(const std::string& subject, const std::string& body) {
  // The depths 2 and 3 hold for a digest that is itself the outermost message. Inside a signed
  // wrapper the same part sits at 3 and 4, so that case spells its events out.
  return {"start 2",
          "body 2 message/rfc822 container",
          "start 3",
          "body 3 text/plain leaf",
          "end 3 [" + subject + "] " + body + " -> message/rfc822",
          "end 2 -> multipart/digest"};
}

std::vector<std::string> Join(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (auto& p : parts)
    all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST(DigestReceiver, WalksNestedMessagesByContentType) {
  // The signature part carries a "Subject" line on purpose: if the part were walked as a message
  // instead of being dropped, extra events would appear.
  const std::string signedDigest =
      "Content-Type: multipart/signed; protocol=\"application/pkcs7-signature\"; "
      "boundary=\"outer\"\n\n"
      "--outer\n" +
      DigestOf({Msg("one", "body one"), Msg("two", "body two")}) +
      "--outer\n"
      "Content-Type: application/pkcs7-signature\n\n"
      "Subject: not a message\n\nMIIB\n"
      "--outer--\n";
  // The type stands before the subject in one part and after it in the other, so the walk must not
  // depend on the order of header fields. Typed parts are leaves at depth 2, with no
  // message/rfc822 level between.
  const std::string typedParts =
      "Content-Type: multipart/digest; boundary=b\n\n"
      "--b\nContent-Type: text/plain\nSubject: first\n\nline 1\nline 2\n"
      "--b\nSubject: second\nContent-Type: text/plain\n\nonly line\n"
      "--b--\n";
  // After the inner digest closes, the next outer part must be back at depth 2. This catches a
  // walk that leaves an inner splitter or a level open.
  const std::string nestedDigest =
      "Content-Type: multipart/digest; boundary=outer\n\n"
      "--outer\nContent-Type: multipart/digest; boundary=inner\n\n"
      "--inner\n\n" +
      Msg("deep", "deep body") +
      "\n--inner--\n"
      "--outer\n\n" +
      Msg("after", "after body") +
      "\n"
      "--outer--\n";
  // The inner part looks like a message with a subject of its own. As multipart/related is a leaf
  // to StartBody, its boundaries and header have to come out as body text.
  const std::string related =
      "Subject: analysis\n"
      "Content-Type: multipart/related; type=\"application/x-velkor-devuvazi-analysis\"; "
      "boundary=r\n\n"
      "--r\nContent-Type: text/plain\nSubject: hidden\n\nx\n--r--\n";

  const std::vector<WalkCase> cases = {
      {"digest of three untyped messages",
       DigestOf({Msg("one", "body one"), Msg("two", "body two"), Msg("three", "a\nb")}),
       Join({{"start 1", "body 1 multipart/digest container"},
             DigestPart("one", "body one"),
             DigestPart("two", "body two"),
             DigestPart("three", "a|b"),
             {"end 1 -> message/rfc822"}})},
      {"typed parts of a digest",
       typedParts,
       {"start 1", "body 1 multipart/digest container", "start 2", "body 2 text/plain leaf",
        "end 2 [first] line 1|line 2 -> multipart/digest", "start 2", "body 2 text/plain leaf",
        "end 2 [second] only line -> multipart/digest", "end 1 -> message/rfc822"}},
      {"signed digest without its signature part", signedDigest,
       Join({{"start 1", "body 1 multipart/signed container", "start 2",
              "body 2 multipart/digest container"},
             // The digest's parts sit one level deeper inside the signed wrapper.
             {"start 3", "body 3 message/rfc822 container", "start 4", "body 4 text/plain leaf",
              "end 4 [one] body one -> message/rfc822", "end 3 -> multipart/digest", "start 3",
              "body 3 message/rfc822 container", "start 4", "body 4 text/plain leaf",
              "end 4 [two] body two -> message/rfc822", "end 3 -> multipart/digest"},
             {"end 2 -> multipart/signed", "end 1 -> message/rfc822"}})},
      {"digest inside a digest",
       nestedDigest,
       {"start 1", "body 1 multipart/digest container", "start 2",
        "body 2 multipart/digest container", "start 3", "body 3 message/rfc822 container",
        "start 4", "body 4 text/plain leaf", "end 4 [deep] deep body -> message/rfc822",
        "end 3 -> multipart/digest", "end 2 -> multipart/digest", "start 2",
        "body 2 message/rfc822 container", "start 3", "body 3 text/plain leaf",
        "end 3 [after] after body -> message/rfc822", "end 2 -> multipart/digest",
        "end 1 -> message/rfc822"}},
      {"multipart/related is a leaf",
       related,
       {"start 1", "body 1 multipart/related leaf",
        "end 1 [analysis] --r|Content-Type: text/plain|Subject: hidden||x|--r--| -> "
        "message/rfc822"}},
  };
  for (const WalkCase& c : cases)
    EXPECT_EQ(Walk(c.text), c.events) << c.name;
}

TEST(DigestReceiver, RecognisesAnalysisTypeIgnoringCase) {
  struct Case {
    const char* contentType;
    bool analysis;
  };
  // The cases that must fail differ in one place each: another last word, one letter too many, the
  // right parameter on another multipart type, or no parameter.
  const Case cases[] = {
      {"multipart/related; type=\"application/x-velkor-devuvazi-analysis\"", true},
      {"Multipart/Related; TYPE=\"Application/X-Velkor-DeVuvazi-Analysis\"", true},
      {"multipart/related; type=\"application/x-velkor-devuvazi-action\"", false},
      {"multipart/related; type=\"application/x-velkor-devuvazi-analysisx\"", false},
      {"multipart/mixed; type=\"application/x-velkor-devuvazi-analysis\"", false},
      {"multipart/related", false},
  };
  for (const Case& c : cases) {
    class Probe : public DigestReceiver {
     public:
      LineReceiver& StartBody(std::uint64_t at) override {
        // Read at the body start, when the header is complete and the type parameter has been
        // taken in.
        analysis = AnalysisType();
        return DigestReceiver::StartBody(at);
      }
      bool analysis = false;
    } probe;
    AdviceMaker maker(probe);
    maker.StartFile();
    const std::string text = std::string("Content-Type: ") + c.contentType + "\n\nbody\n";
    maker.Receive(ConstData(text.data(), text.size()));
    maker.EndFile();
    EXPECT_EQ(probe.analysis, c.analysis) << c.contentType;
  }
}

// Hostile nesting ends neither in an exhausted stack nor in an error: past the bound a body
// is a leaf whose text is left unread, and the walk ends as any other. A malformed type
// raises; the receiver is whole again afterwards either way.
TEST(DigestReceiver, BoundsNestingAndRecoversAfterAnError) {
  std::string deepText;
  // 5000 nested headers lie far beyond the bound of 128 containers, so the deeper ones must end up
  // as unread leaf text.
  for (int i = 0; i < 5000; ++i)
    deepText += "Content-Type: message/rfc822\n\n";
  deepText += "Subject: bottom\n\nx\n";
  const std::string deep = deepText;
  const std::string good = DigestOf({Msg("one", "body one")});
  const std::string badType =
      "Content-Type: multipart/digest; boundary=b\n\n"
      "--b\nContent-Type: text/plain; a=\"b\" \x01\n\nx\n--b--\n";

  Trace trace;
  AdviceMaker maker(trace);
  maker.StartFile();
  maker.Receive(ConstData(deep.data(), deep.size()));
  maker.EndFile();
  const std::string bound = std::to_string(DigestReceiver::maxContainers + 1);
  const std::vector<std::string>& e = trace.events;
  // The bound lets 128 containers open and makes message 129 a leaf. Each of the 129 messages
  // gives a start, a body and an end event, 387 in all.
  ASSERT_EQ(e.size(), 3 * (DigestReceiver::maxContainers + 1));
  // The starts and bodies come before any end. The 128 containers take indices 0 to 255, so index
  // 256 is the start of message 129 and 257 its body; the ends follow.
  EXPECT_EQ(e[DigestReceiver::maxContainers * 2], "start " + bound);
  EXPECT_EQ(e[DigestReceiver::maxContainers * 2 + 1], "body " + bound + " message/rfc822 leaf");
  EXPECT_EQ(e.back(), "end 1 -> message/rfc822");
  EXPECT_EQ(trace.Depth(), 0u);
  // One maker and one receiver serve both inputs and the good file after each, so anything left
  // open by the input before would change the next walk.
  for (const std::string* bad : {&deep, &badType}) {
    maker.StartFile();
    if (bad == &badType) {
      // The exception leaves the walk inside a message. Nothing is cleaned up here on purpose: the
      // next StartFile has to do it.
      EXPECT_ANY_THROW({
        maker.Receive(ConstData(bad->data(), bad->size()));
        maker.EndFile();
      });
    } else {
      maker.Receive(ConstData(bad->data(), bad->size()));
      maker.EndFile();
    }
    trace.events.clear();
    maker.StartFile();
    maker.Receive(ConstData(good.data(), good.size()));
    maker.EndFile();
    // Walk() uses a receiver of its own, so equality shows that the reused one kept nothing from
    // the input before.
    EXPECT_EQ(trace.events, Walk(good));
    EXPECT_EQ(trace.Depth(), 0u);
  }
}

// A message of no bytes is none: no event tells of it, wherever it lies.
TEST(DigestReceiver, AMessageOfNoBytesIsNone) {
  const std::string digest = "Content-Type: multipart/digest; boundary=b\n\n";
  const std::string one = "Subject: one\n\nbody one\n";
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> events;
  };
  const std::vector<Case> cases = {
      {"an empty file", "", {}},
      {"a digest of one empty part",
       digest + "--b\n--b--\n",
       {"start 1", "body 1 multipart/digest container", "end 1 -> message/rfc822"}},
      {"cut right after a boundary line",
       digest + "--b\n",
       {"start 1", "body 1 multipart/digest container", "end 1 -> message/rfc822"}},
      // The walk of the same digest without the empty part.
      {"an empty part after a message", digest + "--b\n\n" + one + "--b\n--b--\n",
       Walk(digest + "--b\n\n" + one + "--b--\n")},
      {"an rfc822 body of no bytes",
       "Content-Type: message/rfc822\n\n",
       {"start 1", "body 1 message/rfc822 container", "end 1 -> message/rfc822"}},
  };
  // The same receiver runs through the cases in turn, so a pending empty message left over from
  // one of them would disturb the next.
  Trace trace;
  AdviceMaker maker(trace);
  for (const Case& c : cases) {
    trace.events.clear();
    maker.StartFile();
    maker.Receive(ConstData(c.text.data(), c.text.size()));
    maker.EndFile();
    EXPECT_EQ(trace.events, c.events) << c.name;
    EXPECT_EQ(trace.Depth(), 0u) << c.name;
  }
  // Case 3 takes its expected events from Walk() itself, so two equally wrong walks would agree.
  // The count pins them: two events open the digest, one part gives six and the end one. The index
  // has to follow if the cases are reordered.
  EXPECT_EQ(cases[3].events.size(), 9u);
}

// Gives the tests a site whose files lie on disk, so that reads go through the open-file pool and
// not from memory.
class DigestFileTest : public SiteFixture {
 protected:
  void SetUp() override {
    SiteFixture::SetUp();
    site = MakeSite("digests", OperatorSite(3));
  }
  Site* site = nullptr;
};

// Every byte of the file's messages falls once on the boundary between two 1024-byte reads
// (CR LF breaks, so a break is cut between its two bytes too): the walk is the same.
TEST_F(DigestFileTest, ReadingInBlocksDoesNotDependOnWhereTheBlocksEnd) {
  const char* crlf = "\r\n";
  std::vector<std::string> messages;
  for (int i = 0; i < 5; ++i) {
    std::string body;
    for (int line = 0; line < 8; ++line)
      body += "Relevance line " + std::to_string(i) + "." + std::to_string(line) +
              " of a fixture body that is long enough" + crlf;
    messages.push_back(Msg("message " + std::to_string(i), body, crlf));
  }
  const std::string content = DigestOf(messages, crlf);
  // Above 2048 bytes, block ends at 1024 and 2048 both fall inside the file. Moving the content by
  // 0 to 1023 bytes then slides these cuts across it.
  ASSERT_GT(content.size(), 2 * AdviceMaker::readSize);
  const std::vector<std::string> expected = Walk(content);
  // Two events open the digest, five parts give six each and one closes it: 33. Without this check
  // an empty walk on both sides would pass.
  ASSERT_EQ(expected.size(), 2u + 5 * 6 + 1);

  MessageFile* file = AddFile(*site, "shifted.zqf", content);
  ASSERT_NE(file, nullptr);
  for (unsigned shift = 0; shift < AdviceMaker::readSize; ++shift) {
    // The padding sits in the value of a field that the walk ignores, so it moves the bytes behind
    // it without changing an event.
    const std::string text = "X-Pad: " + std::string(shift, 'p') + crlf + content;
    WriteFile(SiteFolder("digests") + "/shifted.zqf", text);
    Trace trace(&text);
    AdviceMaker maker(trace);
    // The end of the range comes from the text just written, as the file behind the same
    // MessageFile object grows by one byte per round.
    maker.ReadMessageFile(*file, 0, text.size());
    ASSERT_EQ(trace.events, expected) << "shift " << shift;
  }
}

// A range of a file: offsets are those of the stream the caller names, and the file is
// given back to the pool also when the file is shorter than the range.
TEST_F(DigestFileTest, ReadsARangeAndClosesTheFileOnEveryWayOut) {
  const std::string lead = "unrelated bytes before the message\n";
  const std::string message = DigestOf({Msg("one", "body one"), Msg("two", "body two")});
  MessageFile* file = AddFile(*site, "range.zqf", lead + message);
  ASSERT_NE(file, nullptr);

  Trace atZero(&message, 0);
  AdviceMaker maker(atZero);
  // The range starts at byte 35 of the file, but the stream offset defaults to 0, so the messages
  // count from the start of the digest and the origin is 0.
  maker.ReadMessageFile(*file, lead.size(), lead.size() + message.size());
  EXPECT_EQ(atZero.events, Walk(message));
  EXPECT_EQ(file->Users(), 0u);

  Trace atFileOffset(&message, lead.size());
  AdviceMaker second(atFileOffset);
  // Here the fourth argument gives the first byte read the offset 35. The origin passed to the
  // trace has to be the same number, or its byte check would look in the wrong place.
  second.ReadMessageFile(*file, lead.size(), lead.size() + message.size(), lead.size());
  EXPECT_EQ(atFileOffset.events, Walk(message));

  Trace cut;
  AdviceMaker third(cut);
  // An end ten bytes beyond the file makes the read fail during the walk. The user count and the
  // depth must be back at zero although EndFile() was not reached in the normal way.
  EXPECT_ANY_THROW(third.ReadMessageFile(*file, 0, lead.size() + message.size() + 10));
  EXPECT_EQ(file->Users(), 0u);
  EXPECT_EQ(cut.Depth(), 0u);
}

}  // namespace

}  // namespace orv::evaluation

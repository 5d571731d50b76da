// MIME messages as they arrive from outside: the walk over nested parts and the split of a
// multipart/signed body must give the same events, positions and signed bytes whether the
// message arrives whole, in pieces chosen from the input, or one byte at a time; positions
// must stay inside the message and never go back; the signed bytes must be the signed part's
// lines joined by CR LF; and the only failures are a malformed Content-Type and nesting
// beyond the walker's limit.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/base/bytes/lines.h"
#include "foundation/base/bytes/message_maker.h"
#include "fuzz/fuzz_support.h"
#include "trust/mime/multipart.h"

using namespace orv::mime;
using namespace orv::base;

namespace {

// Writes line events and checks that their positions only grow and stay in the message.
class LineLog : public LineReceiver {
 public:
  // The log is written to the caller's string. With flat given, the line text is also gathered
  // there with each break as CR LF, whatever the break was in the input.
  LineLog(std::string& text, std::uint64_t size, std::string* flat = nullptr)
      : text_(text), size_(size), flat_(flat) {}
  void Start(std::uint64_t p) override { At(p), text_ += "<" + std::to_string(p) + ":"; }
  // Adds no mark per call, because how many calls a line takes can depend on how the input was
  // cut; a mark here would make equal reads compare unequal.
  void Receive(ConstData d) override {
    text_.append(reinterpret_cast<const char*>(d.Start()), d.Length());
    if (flat_ != nullptr)
      flat_->append(reinterpret_cast<const char*>(d.Start()), d.Length());
  }
  // A break is one byte or two. For "ab", a break at 2 to 4, then "cd" ending at 6, the log reads
  // "<0:ab|2cd:6>".
  void ReceiveLineBreak(MultipartRange r) override {
    At(r.first);
    At(r.second);
    fuzz::Check(r.second == r.first + 1 || r.second == r.first + 2, "line break length");
    text_ += "|" + std::to_string(r.first);
    if (flat_ != nullptr)
      *flat_ += "\r\n";
  }
  void ReceiveEnd(std::uint64_t p) override { At(p), text_ += ":" + std::to_string(p) + ">"; }

 private:
  // Equal positions pass, so an empty line or part is fine. last_ is not reset by Start, so the
  // order is checked across all the parts one log receives.
  void At(std::uint64_t p) {
    fuzz::Check(p >= last_ && p <= size_, "position out of order or outside the message");
    last_ = p;
  }
  std::string& text_;
  std::uint64_t size_;
  std::string* flat_;
  std::uint64_t last_ = 0;
};

class Walk : public MessagePartReceiver {
 public:
  std::string text;
  DigestSplitterFactory factory;
  // Must be set before the first byte is fed, since StartBody dereferences it.
  MessagePartMaker* walker = nullptr;

  explicit Walk(std::uint64_t size) : body_(text, size) {}
  void Start(std::uint64_t p) override { text += "{" + std::to_string(p); }
  DataReceiver& StartField(std::uint64_t, ConstData name) override {
    text += " " + std::string(reinterpret_cast<const char*>(name.Start()), name.Length());
    return DataReceiver::Ignore();
  }
  void EndField(std::uint64_t) override {}
  // Leaves share body_, so their positions are checked as one sequence over the whole message.
  LineReceiver& StartBody(std::uint64_t) override {
    text += " " + std::to_string(unsigned(walker->CurrentType()));
    return body_;
  }
  void ReceiveEnd(std::uint64_t p) override { text += "}" + std::to_string(p); }
  // Only multipart types are descended into; the body of any other type is logged as a leaf.
  bool RecurseStartBody(std::uint64_t, MIMEType& type) override {
    return type.Major() == MIMEMajorType::Multipart;
  }
  void RecurseEnd(std::uint64_t p, MIMEType& type) override {
    text += " " + std::to_string(unsigned(type)) + "]" + std::to_string(p);
  }
  MessageSplitterFactory& SplitterFactory(MIMEType&) override { return factory; }

 private:
  LineLog body_;
};

// The top-level body split as multipart/signed, whatever its type.
class Signed : public MessageReceiver {
 public:
  std::string content, signature, signedBytes, flat;
  explicit Signed(std::uint64_t size)
      : field_(contentType_),
        contentLog_(content, size, &flat),
        signatureLog_(signature, size),
        digest_(signedBytes) {}
  void Start(std::uint64_t) override {}
  // The lower-case comparison suffices because MessageMaker hands over field names in lower case.
  DataReceiver& StartField(std::uint64_t, ConstData name) override {
    return name == ConstData("content-type") ? static_cast<DataReceiver&>(field_)
                                             : DataReceiver::Ignore();
  }
  void EndField(std::uint64_t) override {}
  // Needs the header fields to be complete, as the boundary comes from contentType_. The multipart
  // splitter feeds the signature splitter, which passes lines to the two logs and the signed bytes
  // to digest_.
  LineReceiver& StartBody(std::uint64_t) override {
    return splitter_(signatureSplitter_(contentLog_, digest_, signatureLog_),
                     contentType_.Boundary());
  }
  void ReceiveEnd(std::uint64_t) override {}
  MultipartRange Range() const { return signatureSplitter_.FirstPartRange(); }

 private:
  class Collect : public DataReceiver {
   public:
    using DataReceiver::Receive;
    explicit Collect(std::string& s) : s_(s) {}
    void Start() override { s_.clear(); }
    void Receive(ConstData d) override {
      s_.append(reinterpret_cast<const char*>(d.Start()), d.Length());
    }
    void ReceiveEnd() override {}

   private:
    std::string& s_;
  };
  // Declared before field_, which is constructed with a reference to it.
  ContentTypeReceiver contentType_;
  StructuredFieldMaker field_;
  LineLog contentLog_, signatureLog_;
  Collect digest_;
  SignatureSplitter signatureSplitter_;
  MultipartSplitter splitter_;
};

// Returns an empty string on success, or the kind of an expected failure; any other exception
// escapes. What the receiver logged before a failure stays in it.
template <class R>
std::string Feed(R& receiver, const std::uint8_t* data, std::size_t size,
                 const std::vector<std::size_t>& cuts) {
  MessageMaker maker(receiver);
  LineMaker lines(maker);
  try {
    lines.Start();
    fuzz::ForEachPiece(data, size, cuts, [&](const std::uint8_t* from, const std::uint8_t* to) {
      lines.Receive(ConstData(from, to));
    });
    lines.ReceiveEnd();
  } catch (const InvalidMIMEData& e) {
    return fuzz::Kind(e);
  } catch (const MIMENestingTooDeep& e) {
    return fuzz::Kind(e);
  }
  return "";
}

std::string Read(const std::uint8_t* data, std::size_t size, const std::vector<std::size_t>& cuts) {
  std::string out;
  {
    Walk walk(size);
    MessagePartMaker walker(walk);
    walk.walker = &walker;
    const std::string failure = Feed(walker, data, size, cuts);
    // Checked only on success: an exception leaves the walk midway, where splitters may still be
    // open.
    if (failure.empty())
      fuzz::Check(walk.factory.Depth() == 0, "splitters left after a whole message");
    // Includes the events before a failure, so the cuts may not change how far the walk got
    // either.
    out = walk.text + failure;
  }
  Signed sig(size);
  out += "#" + Feed(sig, data, size, cuts);
  // The two strings are built separately, one by the splitter and one by the content log, and must
  // agree even when Feed stopped on a failure.
  fuzz::CheckEqual(sig.signedBytes, sig.flat, "signed bytes are the lines joined by CR LF");
  const MultipartRange r = sig.Range();
  fuzz::Check(r.first <= r.second && r.second <= size, "first part range");
  return out + "#" + sig.content + "#" + sig.signature + "#" + std::to_string(r.first) + "-" +
         std::to_string(r.second);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // No cuts means one piece. Read builds its receivers anew, so nothing carries over between the
  // three runs.
  const std::string whole = Read(data, size, {});
  fuzz::CheckEqual(Read(data, size, fuzz::CutsFor(data, size)), whole, "read in pieces");
  fuzz::CheckEqual(Read(data, size, fuzz::EveryByte(size)), whole, "read byte by byte");
  return 0;
}

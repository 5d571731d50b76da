// Message files as they arrive from a site: arbitrary bytes walked message by message by the
// digest receiver (content/evaluation/digest_receiver.h) through an AdviceMaker. Checks:
// - the only failure is a malformed content type (InvalidMIMEData): nesting beyond the bound
//   makes a leaf;
// - the walk is the same whether the file arrives whole, in pieces chosen from the input or
//   one byte at a time;
// - every message ends after it began (a message of no bytes is none), inside the input, at
//   the depth it started;
//   no more containers are open than the bound allows; after the file the receiver is back
//   at depth 0, and it walks a second file as if it were new.
// The same bytes are also read as the body of a multipart/related action message (boundary
// "b") by the leaf content filler, whose parts are walked as messages too: again only that
// failure, and the same answers however the bytes are cut.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "content/evaluation/action_content.h"
#include "content/evaluation/digest_receiver.h"
#include "fuzz/fuzz_support.h"

using namespace orv::evaluation;
using namespace orv::mime;
using namespace orv::base;

namespace {

class Walk : public DigestReceiver {
 public:
  explicit Walk(std::uint64_t size) : size_(size) {}

  void Start(std::uint64_t at) override {
    DigestReceiver::Start(at);
    fuzz::Check(at <= size_, "message file: a message begins past the input");
    fuzz::Check(Depth() <= 2 * maxContainers + 2, "message file: nesting passed its bound");
    starts_.push_back(at);
    trace += "S" + std::to_string(Depth()) + "@" + std::to_string(at);
  }
  LineReceiver& StartBody(std::uint64_t at) override {
    LineReceiver& body = DigestReceiver::StartBody(at);
    trace += " B" + std::to_string(unsigned(CurrentType().AsValue())) + (Leaf() ? "L" : "C") + "@" +
             std::to_string(at);
    return body;
  }
  void ReceiveEnd(std::uint64_t at) override {
    const std::uint32_t depth = Depth();
    DigestReceiver::ReceiveEnd(at);
    fuzz::Check(!starts_.empty() && starts_.back() < at && at <= size_,
                "message file: a message ends where it begins, before it or past the input");
    fuzz::Check(Depth() + 1 == depth, "message file: an end at another depth");
    starts_.pop_back();
    trace += " E" + std::string(Leaf() ? "L" : "C") + "@" + std::to_string(at) + "\n";
  }
  void Reset() override {
    DigestReceiver::Reset();
    starts_.clear();
  }

  void SetSize(std::uint64_t size) { size_ = size; }

  std::string trace;

 private:
  std::uint64_t size_;
  std::vector<std::uint64_t> starts_;
};

std::string Read(const std::uint8_t* data, std::size_t size, const std::vector<std::size_t>& cuts) {
  Walk walk(size);
  AdviceMaker maker(walk);
  std::string outcome;
  try {
    maker.StartFile();
    fuzz::ForEachPiece(data, size, cuts, [&](const std::uint8_t* from, const std::uint8_t* to) {
      maker.Receive(ConstData(from, to));
    });
    maker.EndFile();
    outcome = "read";
  } catch (const InvalidMIMEData& e) {
    outcome = fuzz::Kind(e);
  } catch (const std::exception& e) {
    fuzz::Fail("message file: a failure the walk does not document", fuzz::Bytes(data, size),
               fuzz::Outcome(e));
  }
  if (outcome == "read")
    fuzz::Check(walk.Depth() == 0, "message file: depth left over after the file");

  const std::string trace = walk.trace;

  // The same receiver serves the next file as a new one would.
  static const char next[] =
      "Content-Type: multipart/digest; boundary=b\n\n--b\n\nSubject: x\n\ny\n--b--\n";
  const ConstData nextFile(next, sizeof next - 1);
  Walk alone(nextFile.Length());
  AdviceMaker fresh(alone);
  fresh.StartFile();
  fresh.Receive(nextFile);
  fresh.EndFile();
  walk.trace.clear();
  walk.SetSize(nextFile.Length());
  maker.StartFile();
  maker.Receive(nextFile);
  maker.EndFile();
  fuzz::CheckEqual(alone.trace, walk.trace, "message file: a used receiver walks otherwise");
  return outcome + "\n" + trace;
}

std::string ReadRelatedBody(const std::uint8_t* data, std::size_t size,
                            const std::vector<std::size_t>& cuts) {
  LeafContentFiller filler(MIMEType::MultipartRelated, U8("b"));
  std::string outcome;
  try {
    LineReceiver& body = filler.StartBody(0);
    LineMaker lines(body);
    lines.Start(0);
    fuzz::ForEachPiece(data, size, cuts, [&](const std::uint8_t* from, const std::uint8_t* to) {
      lines.Receive(ConstData(from, to));
    });
    lines.ReceiveEnd();
    outcome = "read";
  } catch (const InvalidMIMEData& e) {
    outcome = fuzz::Kind(e);
  } catch (const std::exception& e) {
    fuzz::Fail("related body: a failure the filler does not document", fuzz::Bytes(data, size),
               fuzz::Outcome(e));
  }
  return outcome + (filler.Action() ? " action" : "") +
         (filler.AnalysisTemplate() ? " template" : "");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string whole = Read(data, size, {});
  fuzz::CheckEqual(whole, Read(data, size, fuzz::CutsFor(data, size)),
                   "message file: pieces give another walk");
  if (size <= 4096)
    fuzz::CheckEqual(whole, Read(data, size, fuzz::EveryByte(size)),
                     "message file: single bytes give another walk");

  const std::string related = ReadRelatedBody(data, size, {});
  fuzz::CheckEqual(related, ReadRelatedBody(data, size, fuzz::CutsFor(data, size, 1)),
                   "related body: pieces give other answers");
  return 0;
}

// Masthead messages as they arrive from outside, read by the masthead message reader alone
// (trust/masthead/masthead_maker.h): the message parser hands it the input, it passes the
// header fields to a recording header receiver and the masthead's parts, as lines, to a
// recording body receiver, unwrapping signed levels on the way. Checks:
// - the only failures are NotAMasthead, the content-type parser's InvalidMIMEData and
//   MIMENestingTooDeep;
// - the fields, the parts and the outcome are the same whether the message arrives whole,
//   in pieces chosen from the input, or one byte at a time;
// - a maker that has read the message once (and failed or not) reads it again as a fresh
//   maker does.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "foundation/base/bytes/lines.h"
#include "foundation/base/bytes/message_maker.h"
#include "fuzz/fuzz_support.h"
#include "trust/masthead/masthead_maker.h"

using namespace orv::masthead;
using namespace orv::mime;
using namespace orv::base;

namespace {

std::string Str(ConstData d) {
  return std::string(reinterpret_cast<const char*>(d.Start()), d.Length());
}

class RecordingHeaders : public MastheadHeaderReceiver {
 public:
  void Reset() override { text += "[reset]"; }
  DataReceiver& StartField(std::uint64_t at, ConstData name) override {
    text += "\n" + std::to_string(at) + " " + Str(name) + "=";
    return value_;
  }
  std::string text;

 private:
  struct Value : DataReceiver {
    using DataReceiver::Receive;
    explicit Value(std::string& t) : target(t) {}
    void Start() override { target += "<"; }
    void Receive(ConstData d) override { target += Str(d); }
    void ReceiveEnd() override { target += ">"; }
    std::string& target;
  } value_{text};
};

class RecordingParts : public LineReceiver {
 public:
  void Start(std::uint64_t at) override { text += "\n[part " + std::to_string(at) + "]"; }
  void Receive(ConstData d) override { text += Str(d); }
  void ReceiveLineBreak(Range<unsigned long long> at) override {
    text += "|" + std::to_string(at.first) + "-" + std::to_string(at.second) + "|";
  }
  void ReceiveEnd(std::uint64_t at) override { text += "[end " + std::to_string(at) + "]"; }
  std::string text;
};

struct Run {
  std::string headers;
  std::string parts;
  std::string outcome;
};

Run Read(MastheadMaker& maker, const std::uint8_t* data, std::size_t size,
         const std::vector<std::size_t>& cuts) {
  RecordingHeaders headers;
  RecordingParts body;
  MessageMaker message(maker(headers, body));
  LineMaker lines(message);
  Run run;
  try {
    lines.Start();
    fuzz::ForEachPiece(data, size, cuts, [&](const std::uint8_t* from, const std::uint8_t* to) {
      lines.Receive(ConstData(from, to));
    });
    lines.ReceiveEnd();
    run.outcome = "read";
  } catch (const NotAMasthead& e) {
    run.outcome = fuzz::Kind(e);
  } catch (const InvalidMIMEData& e) {
    run.outcome = fuzz::Kind(e);
  } catch (const MIMENestingTooDeep& e) {
    run.outcome = fuzz::Kind(e);
  } catch (const std::exception& e) {
    fuzz::Fail("masthead message: a failure the reader does not document", fuzz::Bytes(data, size),
               fuzz::Outcome(e));
  }
  run.headers = headers.text;
  run.parts = body.text;
  return run;
}

void CheckSame(const Run& a, const Run& b, const char* how) {
  fuzz::CheckEqual(a.outcome, b.outcome, how);
  fuzz::CheckEqual(a.headers, b.headers, how);
  fuzz::CheckEqual(a.parts, b.parts, how);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  MastheadMaker maker;
  Run whole = Read(maker, data, size, {});

  MastheadMaker pieceMaker;
  CheckSame(whole, Read(pieceMaker, data, size, fuzz::CutsFor(data, size)),
            "masthead message: pieces read otherwise than the whole");
  if (size <= 4096) {
    MastheadMaker byteMaker;
    CheckSame(whole, Read(byteMaker, data, size, fuzz::EveryByte(size)),
              "masthead message: single bytes read otherwise than the whole");
  }
  CheckSame(whole, Read(maker, data, size, {}),
            "masthead message: a reused maker reads otherwise than a fresh one");
  return 0;
}

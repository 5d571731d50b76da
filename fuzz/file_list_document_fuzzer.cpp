// Site file-list documents (exchange/filelist/file_list_reader.h) as the relay sends them.
//
// Checks, for the input read as one list and as a whole document (collections of lists,
// merged and delivered at the end; no signature check):
// - the reading ends in a list or one exception, never anything worse;
// - a receiver sees Start at most once, and ReceiveEnd only after Start;
// - the same input cut into pieces gives the same list or the same failure.
// And for the document's signatures alone (the read that comes before any entry is kept,
// under a policy that trusts no key): one exception, the same however the input is cut.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/lines.h"
#include "foundation/base/bytes/message_maker.h"
#include "fuzz/fuzz_support.h"
#include "exchange/filelist/file_item.h"
#include "exchange/filelist/file_list_reader.h"
#include "exchange/filelist/multipart_reader.h"
#include "exchange/filelist/signature_policy.h"
#include "trust/crypto/startup.h"

using namespace orv::filelist;
using namespace orv::crypto;
using namespace orv::base;

namespace {

struct Summary : FileListReceiver {
  void Start(const FileListHeaderSet& h) override {
    fuzz::Check(starts == 0 || ends == starts, "a list started twice without its end");
    ++starts;
    text += "start v" + std::to_string(h.version) + " u" + std::to_string(h.uniqueId) + " s" +
            std::to_string(h.fullSiteSize) + "\n";
  }
  void ReceiveFileListEntry(const STDFileItem& item) override {
    fuzz::Check(starts > ends, "an entry outside a list");
    const auto path = item.FilePath();
    text += "item " +
            std::string(reinterpret_cast<const char*>(path.Ref().begin()), path.SizeInUnits()) +
            " " + std::to_string(item.size);
    for (const OpenSSLHashValue& h : item.hashes)
      text += " " + h.AsHexString();
    text += "\n";
  }
  void ReceiveEnd() override {
    fuzz::Check(starts == ends + 1, "an end without a start");
    ++ends;
    text += "end\n";
  }
  int starts = 0, ends = 0;
  std::string text;
};

// The input, in the pieces the cuts make, as the lines of a message to the receiver.
void ReceiveLines(MessageReceiver& receiver, const std::uint8_t* data, std::size_t size,
                  const std::vector<std::size_t>& cuts) {
  MessageMaker message(receiver);
  LineMaker lines(message);
  lines.Start();
  fuzz::ForEachPiece(data, size, cuts, [&](const std::uint8_t* b, const std::uint8_t* e) {
    lines.Receive(ConstData(b, static_cast<std::size_t>(e - b)));
  });
  lines.ReceiveEnd();
}

std::string Read(const std::uint8_t* data, std::size_t size, const std::vector<std::size_t>& cuts,
                 bool document) {
  Summary summary;
  FileListMaker list;
  MultipartFileListMaker collections;
  try {
    ReceiveLines(document ? collections(summary) : list(summary), data, size, cuts);
  } catch (const std::exception& e) {
    return summary.text + fuzz::Outcome(e);
  }
  return summary.text;
}

// The signatures alone: nothing is delivered, and no key is trusted, so the reading ends in
// an exception.
std::string Verify(const std::uint8_t* data, std::size_t size,
                   const std::vector<std::size_t>& cuts) {
  FileListSignaturePolicy policy(true, 0, false, false, U8(""));
  MultipartFileListMaker collections;
  try {
    ReceiveLines(collections(policy), data, size, cuts);
  } catch (const std::exception& e) {
    return fuzz::Outcome(e);
  }
  return "";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitializeOpenSSL(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (bool document : {false, true}) {
    const std::string whole = Read(data, size, {}, document);
    const std::string cut = Read(data, size, fuzz::CutsFor(data, size), document);
    fuzz::CheckEqual(whole, cut, "the list depends on how the document was cut");
  }
  const std::string verified = Verify(data, size, {});
  fuzz::CheckEqual(verified, Verify(data, size, fuzz::CutsFor(data, size)),
                   "the signatures' check depends on how the document was cut");
  return 0;
}

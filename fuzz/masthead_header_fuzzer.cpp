// Masthead header fields as they arrive from outside: the input is a masthead's header
// (lines of "name: value", continuation lines, then anything), read by the message parser
// into the masthead header set maker (trust/masthead/header_set_maker.h) the way the
// masthead reader hands it over. Checks:
// - the only failure is the interval grammar's ParsingFailure;
// - the header set, the clauses the guard received and the outcome are the same whether the
//   header arrives whole, in pieces chosen from the input, or one byte at a time;
// - a maker reset for a second masthead gives what a fresh maker gives;
// - the read operations of the set agree with themselves: the omitted-site count is stable,
//   the hash-algorithm lists are never empty, and the SHA-1 switches follow the lists.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <string>
#include <vector>

#include "foundation/base/bytes/lines.h"
#include "foundation/base/bytes/message_maker.h"
#include "foundation/base/time/parsing_failure.h"
#include "fuzz/fuzz_support.h"
#include "trust/masthead/header_set_maker.h"

using namespace orv::crypto;
using namespace orv::masthead;
using namespace orv::mime;
using namespace orv::base;

namespace {

std::string Str(ConstData d) {
  return std::string(reinterpret_cast<const char*>(d.Start()), d.Length());
}
std::string Str(const UStringRef<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

// Records the clauses a guard is handed, however they are cut.
class RecordingGuard : public GuardReceiverBase {
 public:
  using GuardReceiverBase::Receive;
  void Start() override { text += "<"; }
  void Receive(ConstData d) override { text += Str(d); }
  void ReceiveEnd() override { text += ">"; }
  void Reset() override { text += "[reset]"; }
  std::string text;
};

// The masthead reader's side: every message starts the maker afresh, the fields go to it,
// the body is not read here.
class HeaderFeeder : public MessageReceiver {
 public:
  explicit HeaderFeeder(MastheadHeaderReceiver& headers) : headers_(headers) {}
  void Start(std::uint64_t) override { headers_.Reset(); }
  DataReceiver& StartField(std::uint64_t offset, ConstData name) override {
    return headers_.StartField(offset, name);
  }
  void EndField(std::uint64_t) override {}
  LineReceiver& StartBody(std::uint64_t) override { return LineReceiver::Ignore(); }
  void ReceiveEnd(std::uint64_t) override {}

 private:
  MastheadHeaderReceiver& headers_;
};

std::string Dump(const MastheadHeaderSet& s) {
  std::string out;
  auto text = [&](const BufferMaster& b) { out += Str(b.Used()) + "\n"; };
  auto number = [&](long long n) { out += std::to_string(n) + "\n"; };
  number(s.referenceVersion);
  using Texts = std::initializer_list<const BufferMaster*>;
  for (const BufferMaster* b : Texts{&s.organizationCommonName,
                                     &s.organization,
                                     &s.from,
                                     &s.subject,
                                     &s.webPage,
                                     &s.bbs,
                                     &s.siteLocation,
                                     &s.gatherURL,
                                     &s.siteName,
                                     &s.absoluteDirectory,
                                     &s.date,
                                     &s.assertion,
                                     &s.codicil,
                                     &s.reportURL,
                                     &s.mirrorGatherURL,
                                     &s.mirrorDownloadURL,
                                     &s.registrationURL,
                                     &s.actionLockController,
                                     &s.actionLockInitial,
                                     &s.pendingOmitSite,
                                     &s.zqfCharset,
                                     &s.reportCharset,
                                     &s.minimumClientLevel,
                                     &s.minimumRelayLevel,
                                     &s.fallbackServer})
    text(*b);
  number(s.updateFrequency.Microseconds());
  out += Str(s.relevance.Ref()) + "\n";
  for (const CopiedUString<UTF8>& site : s.omitSites)
    out += "[" + Str(site.Ref()) + "]";
  out += "\n" + s.downloadHashText + "\n" + s.signatureHashText + "\n";
  out += Str(s.tlsCiphers.Ref()) + "\n";
  for (std::uint32_t n : {s.serialNumber, std::uint32_t(s.mastheadVersion), s.uniqueSiteId,
                          s.requireFIPS, s.requireTLS12, s.archiveAllowUTF8})
    number(n);
  number(s.clientCertificateMaxValidity.Microseconds());
  number(s.clientCertificateRefreshBefore.Microseconds());
  return out;
}

bool HoldsSHA1(const HashAlgorithms& list) {
  for (const CopiedUString<UTF8>& name : list)
    if (Str(name.Ref()) == "sha1")
      return true;
  return false;
}

// What the read operations give, checked against themselves.
std::string ReadBack(const std::string& input, const MastheadHeaderSet& s) {
  std::uint32_t count = s.GetOmitCount();
  fuzz::Check(s.GetOmitCount() == count, "masthead: the omitted-site count changes", input);
  fuzz::Check(s.pendingOmitSite.UsedLength() == 0, "masthead: a pending omitted site stays", input);
  std::string out = std::to_string(count);
  for (std::uint32_t i = 0; i < count; ++i)
    out += "[" + Str(s.GetOmit(i)) + "]";
  const HashAlgorithms& download = s.GetDownloadHashAlgorithmList();
  const HashAlgorithms& signature = s.GetSignatureHashAlgorithmList();
  fuzz::Check(!download.empty() && !signature.empty(), "masthead: an empty hash list", input);
  fuzz::Check(s.DisableSHA1Downloads() == !HoldsSHA1(download) &&
                  s.DisableSHA1Signatures() == !HoldsSHA1(signature),
              "masthead: a SHA-1 switch disagrees with its list", input);
  out += Str(download.ToString().Ref()) + "/" + Str(signature.ToString().Ref());
  fuzz::Check(s.downloadHashText.empty() && s.signatureHashText.empty(),
              "masthead: a hash text is parsed again", input);
  return out;
}

struct Run {
  std::string set;
  std::string clauses;
  std::string outcome;
};

Run Read(MastheadHeaderSetMaker& maker, RecordingGuard& guard, MastheadHeaderSet& set,
         const std::uint8_t* data, std::size_t size, const std::vector<std::size_t>& cuts) {
  guard.text.clear();
  HeaderFeeder feeder(maker(set, 2));
  MessageMaker message(feeder);
  LineMaker lines(message);
  Run run;
  try {
    lines.Start();
    fuzz::ForEachPiece(data, size, cuts, [&](const std::uint8_t* from, const std::uint8_t* to) {
      lines.Receive(ConstData(from, to));
    });
    lines.ReceiveEnd();
    run.outcome = "read";
  } catch (const ParsingFailure& e) {
    run.outcome = fuzz::Outcome(e);
  } catch (const std::exception& e) {
    fuzz::Fail("masthead: a header failed with an exception the maker does not document",
               fuzz::Bytes(data, size), fuzz::Outcome(e));
  }
  run.set = Dump(set);
  run.clauses = guard.text;
  return run;
}

void CheckSame(const std::string& input, const Run& a, const Run& b, const char* how) {
  fuzz::CheckEqual(a.outcome, b.outcome, how);
  fuzz::CheckEqual(a.set, b.set, how);
  fuzz::CheckEqual(a.clauses, b.clauses, how);
  (void)input;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string input = fuzz::Bytes(data, size);
  RecordingGuard guard;
  MastheadHeaderSet set;
  MastheadHeaderSetMaker maker(guard);

  Run whole = Read(maker, guard, set, data, size, {});
  std::string readBack = ReadBack(input, set);

  RecordingGuard pieceGuard;
  MastheadHeaderSet pieceSet;
  MastheadHeaderSetMaker pieceMaker(pieceGuard);
  Run pieces = Read(pieceMaker, pieceGuard, pieceSet, data, size, fuzz::CutsFor(data, size));
  CheckSame(input, whole, pieces, "masthead: pieces give another header set than the whole");
  fuzz::CheckEqual(readBack, ReadBack(input, pieceSet),
                   "masthead: pieces read back otherwise than the whole");

  if (size <= 4096) {
    RecordingGuard byteGuard;
    MastheadHeaderSet byteSet;
    MastheadHeaderSetMaker byteMaker(byteGuard);
    Run bytes = Read(byteMaker, byteGuard, byteSet, data, size, fuzz::EveryByte(size));
    CheckSame(input, whole, bytes, "masthead: single bytes give another header set than the whole");
  }

  // The first maker, reset by the second message, forgets the first entirely.
  Run again = Read(maker, guard, set, data, size, {});
  CheckSame(input, whole, again, "masthead: a reused maker gives another header set");
  return 0;
}

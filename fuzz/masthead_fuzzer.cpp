// Masthead files as they arrive from outside, read the whole way: the S/MIME structure, the
// masthead message with its header fields and parts, the signatures verified and authorized
// under the masthead policy (trust/masthead/masthead_reading.h), and the loading of the
// masthead object from a file (trust/masthead/masthead.h). Checks:
// - reading never fails in any other way than by an exception of the system's own;
// - the header set, the part ranges, the clauses the guard received and the outcome are the
//   same whether the file arrives whole, in pieces chosen from the input, or byte by byte;
// - Load fails with InvalidMastheadError or NoAuthorizedSignature, and exactly then the
//   masthead is left as a new one; NoAuthorizedSignature from the reading stays that, any
//   other failure becomes InvalidMastheadError; an authorized masthead's part ranges lie
//   inside the file.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <initializer_list>
#include <string>
#include <vector>

#include "foundation/base/bytes/stream.h"
#include "trust/crypto/startup.h"
#include "foundation/files/file_location.h"
#include "fuzz/fuzz_support.h"
#include "trust/masthead/header_set_maker.h"
#include "trust/masthead/masthead.h"
#include "trust/masthead/masthead_reading.h"
#include "trust/masthead/part_locator.h"
#include "trust/masthead/signature_policy.h"

using namespace orv::crypto;
using namespace orv::masthead;
using namespace orv::mime;
using namespace orv::signatures;
using namespace orv::base;
using namespace orv::files;

namespace {

std::string Str(ConstData d) {
  return std::string(reinterpret_cast<const char*>(d.Start()), d.Length());
}

// Serves the input in the pieces of a cut plan, one piece per read.
class CutReader : public DataReader {
 public:
  using DataReader::operator>>;
  CutReader(const std::uint8_t* data, std::size_t size, std::vector<std::size_t> cuts)
      : data_(data), size_(size), cuts_(std::move(cuts)) {}
  void Reset() override {
    at_ = 0;
    cut_ = 0;
  }
  bool Finished() const override { return at_ >= size_; }
  DataReader& operator>>(Buffer& out) override {
    std::size_t to = size_;
    while (cut_ < cuts_.size() && cuts_[cut_] <= at_)
      ++cut_;
    if (cut_ < cuts_.size())
      to = cuts_[cut_];
    std::size_t n = std::min<std::size_t>(to - at_, out.RoomLength());
    out << ConstData(data_ + at_, n);
    at_ += n;
    return *this;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::vector<std::size_t> cuts_;
  std::size_t at_ = 0;
  std::size_t cut_ = 0;
};

// Records the clauses the guard is handed.
class RecordingGuard : public GuardReceiverBase {
 public:
  using GuardReceiverBase::Receive;
  void Start() override { text += "<"; }
  void Receive(ConstData d) override { text += Str(d); }
  void ReceiveEnd() override { text += ">"; }
  void Reset() override { text += "[reset]"; }
  std::string text;
};

std::string Transcript(const MastheadHeaderSet& h, const MastheadPartSet& p) {
  std::string t;
  for (const BufferMaster* b : std::initializer_list<const BufferMaster*>{
           &h.organizationCommonName, &h.organization, &h.from, &h.subject, &h.siteLocation,
           &h.gatherURL, &h.siteName, &h.assertion, &h.actionLockController, &h.pendingOmitSite,
           &h.zqfCharset, &h.minimumClientLevel})
    t += Str(b->Used()) + "|";
  t += std::to_string(h.updateFrequency.Microseconds()) + "|" + std::to_string(h.serialNumber) +
       "|" + std::to_string(h.mastheadVersion) + "|" + std::to_string(h.omitSites.size()) + "|" +
       h.downloadHashText + "|" + std::to_string(h.clientCertificateMaxValidity.Microseconds());
  for (const MastheadPartRange* r :
       {&p.image, &p.description, &p.operatorList, &p.encryptionCertificate})
    t += "|" + std::to_string(r->start) + "-" + std::to_string(r->end);
  return t;
}

struct Result {
  std::string transcript;
  std::string outcome;
};

Result Read(const std::uint8_t* data, std::size_t size, const std::vector<std::size_t>* cuts) {
  MastheadHeaderSet headers;
  RecordingGuard guard;
  MastheadHeaderSetMaker maker(guard);
  MastheadPartSet parts;
  MastheadPartLocator locator;
  MastheadSignaturePolicy policy;
  SignatureSet signatures;
  Result r;
  try {
    MastheadHeaderReceiver& h = maker(headers, 2);
    MessageReceiver& p = locator(parts);
    const SignatureAcceptancePolicy& bound =
        policy(headers, MastheadTypeSet(MastheadTypeEnterprise) | MastheadTypeAction);
    if (cuts) {
      CutReader reader(data, size, *cuts);
      ReadMasthead(reader, h, p, signatures, bound);
    } else {
      ReadMasthead(fuzz::Bytes(data, size), h, p, signatures, bound);
    }
    r.outcome = "read " + std::to_string(signatures.AuthorizedSignerCount());
  } catch (const NoVerifiedSignature& e) {
    r.outcome = fuzz::Kind(e);
  } catch (const NoAuthorizedSignature& e) {
    r.outcome = fuzz::Kind(e);
  } catch (const DebuggableException& e) {
    r.outcome = fuzz::Kind(e);
  } catch (const std::exception& e) {
    fuzz::Fail("an exception that is not the system's own", fuzz::Outcome(e), "");
  }
  r.transcript = Transcript(headers, parts) + "|" + guard.text;
  return r;
}

const std::string& InputFile() {
  return fuzz::ScratchFile("masthead_fuzzer");
}

void CheckLoad(const std::uint8_t* data, std::size_t size, const Result& read) {
  const std::string& path = InputFile();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0)
    std::abort();
  const auto* p = reinterpret_cast<const std::uint8_t*>(path.data());
  FileLocation file(UStringRef<UTF8>(p, p + path.size()));

  Masthead masthead;
  GuardReceiverBase plain;
  std::string outcome = "loaded";
  try {
    masthead.Load(file, file, plain);
  } catch (const InvalidMastheadError& e) {
    outcome = fuzz::Kind(e);
  } catch (const NoVerifiedSignature& e) {
    fuzz::Fail("Load let NoVerifiedSignature through", fuzz::Outcome(e), "");
  } catch (const NoAuthorizedSignature& e) {
    outcome = fuzz::Kind(e);
  } catch (const std::exception& e) {
    fuzz::Fail("Load failed with another exception", fuzz::Outcome(e), "");
  }
  bool readAuthorized = read.outcome.rfind("read ", 0) == 0;
  if (read.outcome == "!NoAuthorizedSignature")
    fuzz::CheckEqual(outcome, "!NoAuthorizedSignature", "Load changed NoAuthorizedSignature");
  else if (!readAuthorized)
    fuzz::CheckEqual(outcome, "!InvalidMastheadError", "Load did not refuse");
  fuzz::Check(masthead.IsAuthorized() == (outcome == "loaded"), "authorized without loading");
  if (masthead.IsAuthorized()) {
    for (const MastheadPartRange* r :
         {&masthead.parts().image, &masthead.parts().description, &masthead.parts().operatorList,
          &masthead.parts().encryptionCertificate})
      fuzz::Check(r->start <= r->end && r->end <= size, "a part outside the file");
    (void)masthead.ReadDescription(file);
    MastheadOperatorSet operators;
    (void)masthead.OperatorSet(file, operators);
  } else {
    fuzz::Check(masthead.setCount() == 0 && masthead.GatherUrl().IsEmpty() &&
                    masthead.parts() == MastheadPartSet() && masthead.state() == 0,
                "a refused masthead left a trace");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitializeOpenSSL(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 64 * 1024)
    return 0;
  Result whole = Read(data, size, nullptr);
  std::vector<std::size_t> cuts = fuzz::CutsFor(data, size);
  Result pieces = Read(data, size, &cuts);
  fuzz::CheckEqual(whole.outcome, pieces.outcome, "outcome, whole and in pieces");
  fuzz::CheckEqual(whole.transcript, pieces.transcript, "values, whole and in pieces");
  if (size <= 2048) {
    std::vector<std::size_t> every = fuzz::EveryByte(size);
    Result bytes = Read(data, size, &every);
    fuzz::CheckEqual(whole.outcome, bytes.outcome, "outcome, whole and byte by byte");
    fuzz::CheckEqual(whole.transcript, bytes.transcript, "values, whole and byte by byte");
  }
  CheckLoad(data, size, whole);
  return 0;
}

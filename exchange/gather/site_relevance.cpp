/*
 * Decides whether a site applies to this computer, feeds the revocation data of a site's folder
 * into the shared store, and builds the changing part of a request's query. The relevance check
 * compares the new answer with the bits kept on the site, then empties the list if the site does
 * not apply. The revocation update first gathers a pool of certificates, because each list is
 * added together with that pool. Its failures end in debug messages, whereas an exception from
 * evaluating relevance reaches the caller.
 */
#include "exchange/gather/site_relevance.h"

#include <exception>
#include <string>

#include "runtime/control/client_cpu_budget.h"
#include "runtime/control/client_log.h"
#include "runtime/control/diagnostic_log.h"
#include "foundation/base/errors/debuggable_exception.h"
#include "content/evaluation/advice_list_receiver.h"
#include "content/evaluation/velkor_context.h"
#include "trust/crypto/certificate_files.h"
#include "trust/crypto/random.h"
#include "trust/crypto/x509_stack.h"
#include "foundation/files/file_loop.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/site_type.h"
#include "exchange/filelist/site_file_list.h"
#include "exchange/gather/internal/sync_text.h"
#include "trust/mime/relevance_guard.h"
#include "trust/registry/site.h"
#include "trust/secrets/crl_files.h"
#include "trust/signatures/certificate_stack_files.h"
#include "trust/signatures/revocation_store.h"
#include "trust/signatures/signed_message.h"

using namespace orv::filelist;
using namespace orv::control;
using namespace orv::agent_state;
using namespace orv::evaluation;
using namespace orv::agent_inspectors;
using namespace orv::values;
using namespace orv::http;

namespace orv::gather {

using namespace orv::crypto;
using namespace orv::mime;
using namespace orv::registry;
using namespace orv::secrets;
using namespace orv::signatures;
using namespace orv::base;
using namespace orv::files;

namespace {

using sync_text::Text;
using sync_text::View;

bool EndsWith(const std::string& name, const std::string& suffix) {
  // The size test keeps the subtraction from wrapping below zero: a name of 3 characters against a
  // suffix of 8 is simply no match.
  return name.size() >= suffix.size() &&
         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool Evaluate(const Site& site, const UStringRef<UTF8>& relevance) {
  // The context must be in place before the guard is built and stay until the answer is read, so
  // it is a local that outlives the guard.
  NewEvaluationContext scope(site.GetSiteMap(), 0xFFFFFFFFu, false);
  GuardReceiver guard(AdviceListReceiver::context);
  guard.Reset();
  guard.Start();
  guard.ReceiveUTF8(relevance);
  guard.ReceiveEnd();
  guard.Test();
  return guard.IsRelevant();
}

// Counts the entries of both walks of the site folder and lets the main loop have its
// share after every 16th.
class WalkPacer {
 public:
  void Entry() {
    // One pacer serves both walks, so the count carries over: a folder of 10 entries walked twice
    // makes 20 calls and one balance, at the 16th, during the second walk.
    if (++count_ % 16 == 0)
      ClientCpuBudget::The().Balance();
  }

 private:
  std::uint64_t count_ = 0;
};

void LoadRevocations(const Site& site, SignatureAcceptancePolicy& policy) {
  const FileLocation& folder = site.SiteFolder();
  WalkPacer pacer;
  AutoX509Stack certificates = CreateX509Stack();

  bool certificateFound = false;
  for (FileLoop loop(folder, U8(""), false); loop.Unfinished(); ++loop) {
    pacer.Entry();
    if (loop->IsDirectory() || !EndsWith(Text(loop->Name().NameURef()), "_crt.dat"))
      continue;
    try {
      AutoX509 certificate = ReadX509File(loop->Location());
      PushX509(certificates, certificate.Get());
      // Set only after a successful read, so a folder whose certificate files are all damaged
      // still falls back to the certificate store below.
      certificateFound = true;
    } catch (...) {
      // A certificate file that cannot be read adds nothing to the pool.
    }
  }
  if (!certificateFound) {
    try {
      certificates = ReadX509StackFile(folder.Child(U8("CertStore.dat")));
    } catch (...) {
      // No certificate store either: the pool stays empty.
    }
  }

  bool listFound = false;
  // A second walk is needed because a folder may yield a list before its issuer's certificate, and
  // the pool has to be complete before the first list is added.
  for (FileLoop loop(folder, U8(""), false); loop.Unfinished(); ++loop) {
    pacer.Entry();
    if (loop->IsDirectory() || !EndsWith(Text(loop->Name().NameURef()), "_crl.dat"))
      continue;
    try {
      AutoX509_CRL list = ReadCRLFile(loop->Location());
      X509RevocationStore::The().Add(list.Get(), certificates.Get());
      // Reached only when the list was read and added; if every list fails, "Revocations.dat"
      // still gets its turn.
      listFound = true;
    } catch (...) {
      // A revocation list that cannot be read adds nothing to the store.
    }
  }

  const FileLocation computers = folder.Child(U8("ComputersRevoked.crl"));
  if (Exists(computers)) {
    // Outside any try block here, so an exception leaves the function and "Revocations.dat" is not
    // looked at. Lists added before this point stay in the store.
    AutoX509_CRL list = ReadComputersRevokedCRLFile(computers, DebugLogger);
    X509RevocationStore::The().Add(list.Get(), certificates.Get());
  }

  const FileLocation revocations = folder.Child(U8("Revocations.dat"));
  if (!listFound && Exists(revocations)) {
    try {
      // The lists carried by the signatures reach the store while they are verified.
      SignatureSet signatures;
      // The signatures collected are dropped at the end of the block; the call is made for what
      // verification does to the store.
      ReadActionFile(revocations, policy, signatures, certificates.Get());
    } catch (...) {
      // Unreadable revocations leave the store as it was; the next synchronisation reads them
      // again.
    }
  }
}

}  // namespace

bool CheckSTDFileListRelevance(Site& site, STDFileList& list) {
  const SiteType& type = site.GetSiteType();
  const UStringRef<UTF8> relevance = list.relevance.Ref();
  const bool plainActionSite = type.isActionSite && !type.isOperatorSite && !type.isMailboxSite;
  // The order of the tests matters: a plain action site or an empty relevance settles the answer
  // without any evaluation.
  const bool relevant =
      plainActionSite || relevance.SizeInUnits() == 0 || Evaluate(site, relevance);

  std::uint32_t& flags = site.m_siteFlagsTag;
  const bool known = (flags & kSiteRelevanceKnown) != 0;
  // Compared before the bits are written below. Bits 3 and a new answer of false count as changed,
  // bits 1 and false do not, and with the known bit clear any answer counts as changed.
  const bool changed = !(known && ((flags & kSiteRelevant) != 0) == relevant);
  if (changed && relevance.SizeInUnits() != 0) {
    std::string line = "Site level relevance is now: ";
    line += relevant ? "True" : "False";
    line += " for relevance '" + Text(relevance) + "'";
    Log::MakeEntry(site, View(line));
  }
  // Does not depend on the change, since each call may bring a full list even when the answer is
  // the same as before.
  if (!relevant)
    list.RemoveItems();
  // Only the two relevance bits are touched: 0xF0 with an answer of false becomes 0xF1, and with
  // true 0xF3.
  flags |= kSiteRelevanceKnown;
  if (relevant)
    flags |= kSiteRelevant;
  else
    flags &= ~kSiteRelevant;
  return changed;
}

void UpdateRevocationStore(const Site& site, SignatureAcceptancePolicy& policy) {
  try {
    // Nothing is rolled back when this throws: whatever reached the store before the failure
    // remains there.
    LoadRevocations(site, policy);
  } catch (const std::exception& e) {
    EMsg::DebugMessage(U8("UpdateRevocationStore error"), View(e.what()));
  } catch (...) {
    EMsg::DebugMessage(U8("Unknown UpdateRevocationStore error"));
  }
}

AutoUString<UTF8> RandomQueryText(const TimeObject& localTime, std::uint32_t random, bool oldForm) {
  static const char kHex[] = "0123456789abcdef";
  auto twoDigits = [](unsigned value) {
    // Pads with a zero and keeps only the last two digits: 7 gives "07" and 59 gives "59".
    return std::string{char('0' + value / 10 % 10), char('0' + value % 10)};
  };
  std::string text = oldForm ? "?Time=" : "Time=";
  text += twoDigits(localTime.date.day);
  text += Text(MonthToText(localTime.date.month));
  text += twoDigits(localTime.time.hour) + ":" + twoDigits(localTime.time.minute) + ":" +
          twoDigits(localTime.time.second);
  text += oldForm ? "?rand=" : "&rand=";
  for (int byte = 0; byte < 4; ++byte) {
    // Byte 0 is the lowest, so 0x12AB34CD is written as cd, 34, ab, 12. Within a byte the high
    // digit comes first.
    const unsigned value = (random >> (8 * byte)) & 0xFFu;
    text += kHex[value >> 4];
    text += kHex[value & 0xFu];
  }
  return MakeUString(View(text));
}

AutoUString<UTF8> GetRandomQuery(const Site&, bool oldForm) {
  return RandomQueryText(TimeObject(Instant::Now(), TimeZone::Local()), SecureRandom32(), oldForm);
}

void DebugLogger(const UStringRef<UTF8>& text) {
  EMsg::DebugMessage(text);
}

}  // namespace orv::gather

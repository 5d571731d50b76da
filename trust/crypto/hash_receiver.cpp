/*
 * Turns stream events into digests, for one algorithm or for several at once. A single receiver
 * builds a fresh stream chain at Start, writes the received bytes to its head and computes the
 * digest when Value is first asked for it. A set owns one such receiver per algorithm and repeats
 * its own events to them, so it must be bound before Start for anything to be digested.
 */
#include "trust/crypto/hash_receiver.h"

#include "trust/crypto/digest_table.h"

namespace orv::crypto {

using namespace orv::base;

DataReceiver& OpenSSLHashReceiver::operator()(const EVP_MD* digest) {
  digest_ = digest;
  // An empty cache means "not computed yet", so the stream events clear it as well; otherwise
  // Value would return the digest of earlier bytes.
  cached_ = OpenSSLHashValue();
  return *this;
}

DataReceiver& OpenSSLHashReceiver::operator()(int nid) {
  return (*this)(EVPInitializer::The().Get(nid));
}

void OpenSSLHashReceiver::Start() {
  cached_ = OpenSSLHashValue();
  AutoBIODeque chain(NewDigestBIO(digest_));
  // The digest stream is a filter that passes its bytes on, so it needs a stream behind it; the
  // null sink discards them.
  chain.PushBack(NewBIO(BIO_s_null()));
  chain_ = chain;
}

void OpenSSLHashReceiver::Receive(ConstData d) {
  cached_ = OpenSSLHashValue();
  chain_.Head() << d;
}

void OpenSSLHashReceiver::ReceiveEnd() {
  cached_ = OpenSSLHashValue();
  FlushBIO(chain_.Head());
}

const OpenSSLHashValue& OpenSSLHashReceiver::Value() const {
  if (!cached_.IsEmpty())
    return cached_;
  if (!chain_.Head())
    throw HashReceiverNotStarted();
  // This finishes a copy of the digest state, so asking for the value does not end the stream.
  cached_ = MakeOpenSSLHashValue(chain_.Head(), EVP_MD_get_type(digest_));
  return cached_;
}

HashAlgorithmSet& HashAlgorithmSet::operator|=(const HashAlgorithmSet& other) {
  nids_.insert(other.nids_.begin(), other.nids_.end());
  return *this;
}

// Walks both ordered sets in step. For {4, 64, 672} and {64, 673}: 4 is erased, 64 matches and
// both sides advance, 672 is below 673 and is erased, which leaves {64}.
HashAlgorithmSet& HashAlgorithmSet::operator&=(const HashAlgorithmSet& other) {
  auto mine = nids_.begin();
  auto theirs = other.nids_.begin();
  while (mine != nids_.end()) {
    if (theirs == other.nids_.end()) {
      nids_.erase(mine, nids_.end());
      break;
    }
    if (*mine < *theirs) {
      mine = nids_.erase(mine);
    } else if (*mine == *theirs) {
      ++mine;
      ++theirs;
    } else {
      ++theirs;
    }
  }
  return *this;
}

DataReceiver& HashSet::operator()(HashAlgorithmSet algorithms) {
  receivers_.clear();
  // These are plain pointers to the receivers just destroyed, so both containers must be emptied
  // together.
  fanOut_.clear();
  algorithms_ = algorithms;
  for (int nid : algorithms_) {
    auto receiver = std::make_unique<OpenSSLHashReceiver>();
    (*receiver)(GetEVP_MD(nid));
    // The pointer has to be taken before the move below empties the unique_ptr. The fan-out is
    // ordered by address, not by NID, which does not matter because the receivers are independent.
    fanOut_.insert(receiver.get());
    receivers_[nid] = std::move(receiver);
  }
  return *this;
}

const OpenSSLHashReceiver* HashSet::Get(int nid) const {
  auto found = receivers_.find(nid);
  return found == receivers_.end() ? nullptr : found->second.get();
}

std::vector<DataReceiver*> HashSet::Receivers() const {
  return std::vector<DataReceiver*>(fanOut_.begin(), fanOut_.end());
}

void HashSet::Start() {
  for (DataReceiver* receiver : fanOut_)
    receiver->Start();
}

void HashSet::Receive(ConstData d) {
  for (DataReceiver* receiver : fanOut_)
    receiver->Receive(d);
}

void HashSet::ReceiveEnd() {
  for (DataReceiver* receiver : fanOut_)
    receiver->ReceiveEnd();
}

}  // namespace orv::crypto

#pragma once

// Digesting receivers: stream stages that digest what flows through the system's receiver
// chains (foundation/base/bytes/stream.h).
//
//   OpenSSLHashReceiver   one algorithm: bind it (operator()), then per stream Start, any
//                         number of Receive, ReceiveEnd; Value() gives the digest, computed
//                         once and then kept until the receiver is used again
//   HashSet               several algorithms over one pass: bind it to a HashAlgorithmSet
//                         once, before its first stream; every stream event reaches each
//                         algorithm's receiver; Get(nid) gives the receiver of one
//   HashAlgorithmSet      an ordered set of NIDs without duplicates and never 0; it does not
//                         check NIDs against the algorithm table
//
// A receiver's digest runs in a chain of the library's streams: a digest stream with a null
// sink behind it. A digest the library cannot start (a null digest, for a NID outside the
// table) raises NewDigestBIOFailed at Start. Value() before any Start raises
// HashReceiverNotStarted.
//
// Threads: a receiver serves one stream at a time on the caller's thread.
//
// Example:
//   HashSet digests;
//   StartReceiveAndEnd(digests(HashAlgorithmSet(NID_sha1, NID_sha256)), ConstData("abc"));
//   digests.Get(NID_sha256)->Value().AsHexString();   // "ba7816bf..."

#include <openssl/evp.h>

#include <cstddef>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "foundation/base/bytes/stream.h"
#include "foundation/base/errors/debuggable_exception.h"
#include "trust/crypto/bio.h"
#include "trust/crypto/hash_value.h"

namespace orv::crypto {

class HashReceiverNotStarted : public base::DebuggableException {};

class OpenSSLHashReceiver : public base::DataReceiver {
 public:
  using base::DataReceiver::Receive;

  OpenSSLHashReceiver() = default;
  OpenSSLHashReceiver(const OpenSSLHashReceiver&) = delete;
  OpenSSLHashReceiver& operator=(const OpenSSLHashReceiver&) = delete;

  // Binds the digest (not owned) and returns the receiver as the stage to push into.
  base::DataReceiver& operator()(const EVP_MD* digest);
  // The digest of a NID of the system's table (null for any other).
  base::DataReceiver& operator()(int nid);

  void Start() override;
  void Receive(base::ConstData d) override;
  void ReceiveEnd() override;

  const OpenSSLHashValue& Value() const;
  // The head of the chain (the digest stream); null before Start.
  BIO* Bio() const { return chain_.Head(); }
  const EVP_MD* Algorithm() const { return digest_; }

 private:
  const EVP_MD* digest_ = nullptr;
  AutoBIODeque chain_;
  mutable OpenSSLHashValue cached_;
};

class HashAlgorithmSet {
 public:
  HashAlgorithmSet() = default;
  explicit HashAlgorithmSet(int nid) { Insert(nid); }
  HashAlgorithmSet(int a, int b) {
    Insert(a);
    Insert(b);
  }
  HashAlgorithmSet(int a, int b, int c) {
    Insert(a);
    Insert(b);
    Insert(c);
  }

  // 0 is ignored.
  void Insert(int nid) {
    if (nid != 0)
      nids_.insert(nid);
  }
  void Erase(int nid) { nids_.erase(nid); }
  bool Contains(int nid) const { return nids_.count(nid) != 0; }
  bool Empty() const { return nids_.empty(); }
  std::size_t Size() const { return nids_.size(); }
  void Clear() { nids_.clear(); }
  HashAlgorithmSet& operator|=(const HashAlgorithmSet& other);
  // Keeps the NIDs the other set also holds.
  HashAlgorithmSet& operator&=(const HashAlgorithmSet& other);

  // Ascending.
  auto begin() const { return nids_.begin(); }
  auto end() const { return nids_.end(); }

  friend bool operator==(const HashAlgorithmSet&, const HashAlgorithmSet&) = default;

 private:
  std::set<int> nids_;
};

class HashSet : public base::DataReceiver {
 public:
  using base::DataReceiver::Receive;

  HashSet() = default;
  HashSet(const HashSet&) = delete;
  HashSet& operator=(const HashSet&) = delete;

  // Makes one receiver per algorithm (in ascending NID order) and returns the set as the
  // stage to push into. Receivers of an earlier binding are dropped.
  base::DataReceiver& operator()(HashAlgorithmSet algorithms);

  // The receiver of the NID, or null.
  const OpenSSLHashReceiver* Get(int nid) const;
  // The receivers every stream event visits, for a producer that feeds them itself.
  std::vector<base::DataReceiver*> Receivers() const;
  const HashAlgorithmSet& Algorithms() const { return algorithms_; }

  void Start() override;
  void Receive(base::ConstData d) override;
  void ReceiveEnd() override;

 private:
  std::map<int, std::unique_ptr<OpenSSLHashReceiver>> receivers_;
  HashAlgorithmSet algorithms_;
  std::set<base::DataReceiver*> fanOut_;
};

}  // namespace orv::crypto

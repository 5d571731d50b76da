#pragma once

// The crypto library's I/O streams (BIOs) and their owners.
//
//   AutoBIO             owner of one stream; frees only that stream, never those chained
//                       behind it
//   AutoBIODeque        owner of a chain of streams, held by its head (the stream written to
//                       or read from first); frees every stream of the chain, head first
//   NewBIO              a stream of a method, or a read-only memory stream over bytes that
//                       it does not copy (they must outlive the stream)
//   NewDigestBIO        a digest filter stream (put a sink behind it)
//   NewReadingBIO       a stream the library reads from that pulls from a DataReader
//   NewWritingBIO       a stream the library writes to that pushes into a DataWriter
//   stream >> buffer    one read into the buffer's free room
//   stream << bytes     one write of the whole range
//   FlushBIO            drives a filter's last block through to its sink
//
// The reading and writing streams borrow their reader and writer: the caller keeps them
// alive while the stream exists, and destroying the stream leaves them untouched. An
// exception of the reader or writer never passes into the library: the stream answers the
// library's failure value, and the operation that drove it raises its own failure class.
// Writes go straight through to the writer; the stream keeps no buffer of its own.
//
// Failures (each derived from OpenSSLError): NewBIOFailed, NewDigestBIOFailed,
// BIOReadFailed, BIOWriteFailed, FlushBIOFailed.
//
// Threads: streams are used by one thread at a time, by their owner.
//
// Example:
//   std::string out;
//   StringReceiver sink(out);                             // foundation/base/text/text_receivers.h
//   AutoBIODeque chain(NewDigestBIO(EVP_sha256()));
//   chain.PushBack(NewWritingBIO(sink));
//   chain.Head() << ConstData("abc");                     // digested, then written to out
//   FlushBIO(chain.Head());

#include <openssl/bio.h>

#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/stream.h"
#include "trust/crypto/openssl_error.h"
#include "trust/crypto/owner.h"

namespace orv::crypto {

class NewBIOFailed : public OpenSSLError {};
class NewDigestBIOFailed : public OpenSSLError {};
class BIOReadFailed : public OpenSSLError {};
class BIOWriteFailed : public OpenSSLError {};
class FlushBIOFailed : public OpenSSLError {};

class AutoBIO : public CryptoOwner<BIO, AutoBIO> {
 public:
  using CryptoOwner::CryptoOwner;
  static void DisposeBIO(BIO* bio);
  static void Dispose(BIO* bio) { DisposeBIO(bio); }
};

class AutoBIODeque : public CryptoOwner<BIO, AutoBIODeque> {
 public:
  using CryptoOwner::CryptoOwner;
  AutoBIODeque() = default;
  // The stream becomes the head.
  explicit AutoBIODeque(AutoBIO head) : CryptoOwner(head.Release()) {}

  // Unlinks each stream from the head on and frees it.
  static void DisposeBIODeque(BIO* head);
  static void Dispose(BIO* head) { DisposeBIODeque(head); }

  BIO* Head() const { return Get(); }
  // Appends the stream at the end of the chain; on an empty deque it becomes the head.
  void PushBack(AutoBIO bio);
  // Unlinks the head and returns it; the next stream becomes the head.
  AutoBIO PopFront();
};

AutoBIO NewBIO(const BIO_METHOD* method);
AutoBIO NewBIO(base::ConstData bytes);
// A digest stream for digest; NewDigestBIOFailed when the library refuses the digest (null
// included).
AutoBIO NewDigestBIO(const EVP_MD* digest);
AutoBIO NewReadingBIO(base::DataReader& reader);
AutoBIO NewWritingBIO(base::DataWriter& writer);

void FlushBIO(BIO* bio);

}  // namespace orv::crypto

// In the namespace of the byte buffers they take, where argument-dependent lookup finds them
// (the library's BIO is a C type and brings no namespace of its own to the lookup).
namespace orv::base {

// Reads once into the buffer's free room and advances its cursor; a full buffer returns at
// once. BIOReadFailed when the library reads nothing (end of data included).
BIO* operator>>(BIO* bio, Buffer& out);
// Writes the whole range in one call; an empty range returns at once. BIOWriteFailed
// unless the library reports a positive count.
BIO* operator<<(BIO* bio, ConstData bytes);

}  // namespace orv::base

#pragma once

// Multipart signed messages (RFC 1847 "multipart/signed"): a MIME message whose body holds
// the signed content and then the signature, separated by boundary lines. The splitter reads
// such a message as it streams past and hands both parts, line by line, to the caller's
// receiver, with the digest algorithms the Content-Type's "micalg" parameter names.
//
//   MultipartSignedSplitter   a MessageReceiver (crypto/message_receiver.h): bind it to a
//                             MultipartSignedReceiver and feed it the message (MessageMaker
//                             behind a LineMaker, or ReadFile with a MessageReceiver)
//   MultipartSignedReceiver   the caller's side: Start(); StartSignedPart(micalg) returning
//                             the line receiver of the signed content; StartSignaturePart()
//                             for the signature (and for any later part); ReceiveEnd(). The
//                             base class ignores everything, so override what you want.
//   MultipartSignedSignatureIgnorer   passes the signed part to a line receiver of the
//                             caller's and drops the signature
//   MultipartMaker, MultipartSignedMaker
//                             the general multipart machinery the splitter is made of, over
//                             the interfaces and the boundary-line maker of
//                             sites/mime/multipart_writer.h
//
// The Content-Type value is "multipart/signed" (letters in any case) followed by parameters
// name=value, the value a token or a quoted string; "boundary" gives the boundary (the first
// 76 bytes count: the boundary pattern "--" boundary "--" has 80 bytes of room), "micalg" a
// comma-separated list of digest names (crypto/hash_value.h: "sha-256", "sha1", ...; unknown
// names are left out). "protocol" is not examined: the first part is the signed one.
//
// Boundary lines: a line that begins with "--" and the boundary, byte for byte; with "--"
// right after the boundary it is the final boundary line. Text after them on the line is
// dropped. The line break before a boundary line belongs to the boundary, so a part's lines
// end at the break before the next boundary line: the canonical signed content of RFC 1847.
// Lines before the first boundary (the preamble) and after the final one (the epilogue) go
// nowhere. A message without a final boundary ends its last part at the end of the stream.
// Only the 80-byte pattern and one held line break are kept: memory does not grow with the
// message, and the result does not depend on how the input arrives in pieces.
//
// A message whose Content-Type is not multipart/signed (or that has none) raises
// NotASignedMessage when its body starts, before the caller's receiver hears anything.
//
// Threads: one object chain serves one message on one thread.
//
// Example:
//   class Parts : public MultipartSignedReceiver { ... };
//   Parts parts;
//   MultipartSignedSplitter splitter;
//   MessageMaker message(splitter(parts));
//   LineMaker lines(message);
//   StartReceiveAndEnd(lines, smimeText);

#include <cstdint>
#include <memory>
#include <string>

#include "base/bytes/data.h"
#include "base/bytes/lines.h"
#include "base/bytes/range.h"
#include "base/bytes/stream.h"
#include "crypto/hash_receiver.h"
#include "crypto/message_receiver.h"
#include "crypto/signature_set.h"
#include "sites/mime/multipart_writer.h"

class NotASignedMessage : public NoVerifiedSignature {
 public:
  NotASignedMessage() = default;
};

class MultipartSignedReceiver {
 public:
  virtual ~MultipartSignedReceiver();
  virtual void Start() {}
  virtual LineReceiver& StartSignedPart(HashAlgorithmSet micalg);
  virtual LineReceiver& StartSignaturePart();
  virtual void ReceiveEnd() {}
};

class MultipartSignedSignatureIgnorer : public MultipartSignedReceiver {
 public:
  MultipartSignedReceiver& operator()(LineReceiver& signedPart);
  LineReceiver& StartSignedPart(HashAlgorithmSet micalg) override;

 private:
  LineReceiver* signedPart_ = &LineReceiver::Ignore();
};

class MultipartSignedMaker : public MultipartReceiver {
 public:
  MultipartReceiver& operator()(MultipartSignedReceiver& receiver, HashAlgorithmSet micalg);
  void Start(unsigned long long position) override;
  LineReceiver& StartPart(unsigned long long position) override;
  void EndPart(unsigned long long position) override;
  void ReceiveEnd(unsigned long long position) override;

 private:
  MultipartSignedReceiver* receiver_ = nullptr;
  HashAlgorithmSet micalg_;
  bool firstPart_ = true;
};

class MultipartMaker : public MultipartBoundaryReceiver {
 public:
  MultipartMaker() = default;
  MultipartMaker(const MultipartMaker&) = delete;
  MultipartMaker& operator=(const MultipartMaker&) = delete;

  LineReceiver& operator()(ConstData boundary, MultipartReceiver& receiver);

  void Start(unsigned long long position) override;
  void Receive(ConstData text) override;
  void ReceiveLineBreak(MultipartRange lineBreak) override;
  void ReceiveBoundary(MultipartRange boundary) override;
  void ReceiveFinalBoundary(MultipartRange boundary) override;
  void ReceiveEnd(unsigned long long position) override;

 private:
  void Open(unsigned long long position, LineReceiver& section);
  void Close(unsigned long long position);

  MultipartReceiver* receiver_ = nullptr;
  MultipartBoundaryMaker boundaries_;
  LineReceiver* section_ = &LineReceiver::Ignore();
  bool inPart_ = false;
};

class MultipartSignedSplitter : public MessageReceiver {
 public:
  MultipartSignedSplitter();
  MultipartSignedSplitter(const MultipartSignedSplitter&) = delete;
  MultipartSignedSplitter& operator=(const MultipartSignedSplitter&) = delete;
  ~MultipartSignedSplitter() override;

  MessageReceiver& operator()(MultipartSignedReceiver& receiver);

  void Start(std::uint64_t offset) override;
  DataReceiver& StartField(std::uint64_t offset, ConstData name) override;
  void EndField(std::uint64_t offset) override;
  LineReceiver& StartBody(std::uint64_t offset) override;
  void ReceiveEnd(std::uint64_t offset) override;

 private:
  class ContentType;

  MultipartSignedReceiver* receiver_ = nullptr;
  std::unique_ptr<ContentType> contentType_;
  MultipartSignedMaker signedMaker_;
  MultipartMaker multipartMaker_;
};

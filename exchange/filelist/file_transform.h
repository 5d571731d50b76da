#pragma once

// The agent transform of a site file: how the relay stores the file (plain, compressed, or
// encrypted under a per-file AES key), its binary record, and the receiver chains that undo
// and apply it.
//
//   STDFileTransform       the kind and, for the encrypted kind, the AES-256-CBC IV and key
//   WriteSTDFileTransform  the record: version 0x00, type byte (0 plain, 1 compressed,
//                          2 encrypted), then for encrypted the 16-byte IV and 32-byte key;
//                          2 or 50 bytes, no length fields
//   ReadSTDFileTransform   one record from the front of a buffer (the buffer advances past
//                          it; bytes after it belong to whatever holds the record)
//   STDFileDecoder         the chain into which stored bytes are pushed, the file bytes
//                          coming out at the caller's receiver
//   STDFileEncoder         the inverse chain
//
// Decoding:
// - plain (and any type value but 1 and 2): the caller's receiver itself;
// - compressed: a compression remover of the compressed-file head (signature and checksum,
//   the checksum unchecked): a stream that begins with the signature is inflated, any other
//   stream, and one shorter than the head, passes unchanged. Inflating is bounded by the
//   decoder's limit (ZlibInflatedSizeLimit), so the caller states how large the file may
//   become;
// - encrypted: AES-256-CBC decryption under the transform's key and IV, the padding checked
//   and stripped (a wrong key or cut cipher text fails at the end, FlushBIOFailed); the
//   decrypted bytes are not inflated further.
// Encoding: plain gives the receiver, compressed a compressed-file writer into it (its
// checksum field stays zero), encrypted the cipher in the encrypting direction.
//
// Failures: InvalidSTDFileTransform (texts below) from the reader, the buffer's position
// then unspecified. Errors of zlib and of the cipher reach whoever pushes the bytes.
//
// Lifetimes and threads: a decoder or encoder is owned by the caller and must outlive the
// stream pushed through the chain it returned; the caller's receiver is borrowed. Each chain
// serves one stream at a time, on one thread.
//
// Example:
//   ConstBuffer record(ConstData(bytes, 50));
//   STDFileTransform t = ReadSTDFileTransform(record);        // encrypted
//   STDFileDecoder decoder(expectedSize);
//   StartReceiveAndEnd(decoder(fileSink, t), storedBytes);    // the file's own bytes

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/stream.h"
#include "foundation/base/bytes/zlib_filters.h"
#include "foundation/base/errors/exception_pl.h"
#include "foundation/base/text/ustring.h"
#include "foundation/files/file_location.h"
#include "exchange/filelist/compressed_file.h"
#include "trust/signatures/symmetric_cipher.h"

namespace orv::filelist {

// A malformed agent-transform record. Texts:
//   "Invalid agent-transform (incompatible version)"
//   "Invalid agent-transform (type is missing)"
//   "Invalid agent-transform (encryption key size is too short)"
//   "Invalid agent-transform (unknown type)"
class InvalidSTDFileTransform : public base::ExceptionPL {
 public:
  explicit InvalidSTDFileTransform(const base::UStringRef<base::UTF8>& text) : ExceptionPL(text) {}
};

class STDFileTransform {
 public:
  enum TransformType : std::int32_t { plain = 0, compressed = 1, encrypted = 2 };

  // Plain, both vectors empty.
  STDFileTransform() = default;
  STDFileTransform(TransformType type, std::vector<unsigned char> iv,
                   std::vector<unsigned char> key)
      : type_(type), iv_(std::move(iv)), key_(std::move(key)) {}

  static STDFileTransform Plain() { return STDFileTransform(); }
  // Compression takes no IV and no key.
  static STDFileTransform Compressed() { return STDFileTransform(compressed, {}, {}); }
  // AES-256-CBC: a 16-byte IV and a 32-byte key.
  static STDFileTransform Encrypted(std::vector<unsigned char> iv, std::vector<unsigned char> key) {
    return STDFileTransform(encrypted, std::move(iv), std::move(key));
  }

  TransformType Type() const { return type_; }
  const std::vector<unsigned char>& IV() const { return iv_; }
  const std::vector<unsigned char>& Key() const { return key_; }

  friend bool operator==(const STDFileTransform&, const STDFileTransform&) = default;

 private:
  TransformType type_ = plain;
  std::vector<unsigned char> iv_;
  std::vector<unsigned char> key_;
};

std::string WriteSTDFileTransform(const STDFileTransform& transform);
STDFileTransform ReadSTDFileTransform(base::ConstBuffer& record);

class STDFileDecoder {
 public:
  // inflatedLimit bounds the bytes a compressed file may inflate to.
  explicit STDFileDecoder(std::uint64_t inflatedLimit)
      : remover_(inflatedLimit, base::CompressionRemover::signatureAndChecksum) {}
  STDFileDecoder(const STDFileDecoder&) = delete;
  STDFileDecoder& operator=(const STDFileDecoder&) = delete;

  // The receiver for the stored bytes; the file's bytes come out at out.
  base::DataReceiver& operator()(base::DataReceiver& out, const STDFileTransform& transform);

 private:
  base::CompressionRemover remover_;
  signatures::SymmetricCipher cipher_;
};

class STDFileEncoder {
 public:
  STDFileEncoder() = default;
  STDFileEncoder(const STDFileEncoder&) = delete;
  STDFileEncoder& operator=(const STDFileEncoder&) = delete;

  // The receiver for the file's bytes; the stored form comes out at out.
  base::DataReceiver& operator()(base::DataReceiver& out, const STDFileTransform& transform);

 private:
  CompressedFileWriter writer_;
  signatures::SymmetricCipher cipher_;
};

}  // namespace orv::filelist

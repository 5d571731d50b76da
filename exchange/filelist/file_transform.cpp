/*
 * Turns a transform into its byte record and back, and picks the filter that applies or undoes it.
 * The writer and the reader must agree on the order and length of the fields, because the record
 * holds no lengths to check them by. The decoder and the encoder only connect a member filter to
 * the caller's receiver and return a reference; bytes move when the caller pushes them.
 */
#include "exchange/filelist/file_transform.h"

#include <openssl/evp.h>

namespace orv::filelist {

using namespace orv::signatures;
using namespace orv::base;
using namespace orv::files;

namespace {

constexpr unsigned char kRecordVersion = 0x00;
// The IV and key lengths of AES-256-CBC, the one cipher of the encrypted kind; constants, so
// that records are read without the crypto library.
constexpr std::uint64_t kIVLength = 16;
constexpr std::uint64_t kKeyLength = 32;

}  // namespace

std::string WriteSTDFileTransform(const STDFileTransform& transform) {
  std::string record;
  record += char(kRecordVersion);
  record += char(transform.Type() & 0xFF);
  // The IV goes before the key; the reader tells them apart by position alone.
  if (transform.Type() == STDFileTransform::encrypted) {
    record.append(transform.IV().begin(), transform.IV().end());
    record.append(transform.Key().begin(), transform.Key().end());
  }
  return record;
}

STDFileTransform ReadSTDFileTransform(ConstBuffer& record) {
  // The empty test comes first so that Get is not called on an empty buffer; an empty record is
  // therefore reported as a wrong version.
  if (record.IsEmpty() || record.Get() != kRecordVersion)
    throw InvalidSTDFileTransform(U8("Invalid agent-transform (incompatible version)"));
  if (record.IsEmpty())
    throw InvalidSTDFileTransform(U8("Invalid agent-transform (type is missing)"));
  switch (record.Get()) {
    case STDFileTransform::plain:
      return STDFileTransform::Plain();
    case STDFileTransform::compressed:
      return STDFileTransform::Compressed();
    case STDFileTransform::encrypted: {
      // Two bytes are already consumed, so 48 must remain: a 49-byte record leaves 47 and is
      // refused. More than 48 is accepted and stays in the buffer.
      if (record.RestLength() < kIVLength + kKeyLength)
        throw InvalidSTDFileTransform(
            U8("Invalid agent-transform (encryption key size is too short)"));
      std::vector<unsigned char> iv(record.Position(), record.Position() + kIVLength);
      // Moves on only after the IV is copied, so that Position then points at the key.
      record.Advance(kIVLength);
      std::vector<unsigned char> key(record.Position(), record.Position() + kKeyLength);
      record.Advance(kKeyLength);
      return STDFileTransform::Encrypted(std::move(iv), std::move(key));
    }
    default:
      throw InvalidSTDFileTransform(U8("Invalid agent-transform (unknown type)"));
  }
}

DataReceiver& STDFileDecoder::operator()(DataReceiver& out, const STDFileTransform& transform) {
  switch (transform.Type()) {
    case STDFileTransform::compressed:
      return remover_(out);
    case STDFileTransform::encrypted:
      return cipher_(out, EVP_aes_256_cbc(), transform.Key(), transform.IV(),
                     SymmetricCipher::decrypt);
    default:
      return out;
  }
}

// Must use the same cipher, key and IV for each type as the decoder, or stored files could not be
// read back.
DataReceiver& STDFileEncoder::operator()(DataReceiver& out, const STDFileTransform& transform) {
  switch (transform.Type()) {
    case STDFileTransform::compressed:
      return writer_(out);
    case STDFileTransform::encrypted:
      return cipher_(out, EVP_aes_256_cbc(), transform.Key(), transform.IV(),
                     SymmetricCipher::encrypt);
    default:
      return out;
  }
}

}  // namespace orv::filelist

/*
 * Decodes a staged download and puts the result in its place, in one pass over the file. The
 * digest is chosen first, so an item that can't be checked fails before any file is written.
 * ReadFile then pushes the bytes through the decoder into a tee that feeds a counter, a digest and
 * the output file together. Size and digest are compared once the output is finished, and only a
 * match leads to the move.
 */
#include "exchange/gather/agent_transform.h"

#include "foundation/base/bytes/data_tee.h"
#include "foundation/base/bytes/zlib_filters.h"
#include "foundation/base_services/client_file_retry_log.h"
#include "foundation/base_services/file_writer.h"
#include "trust/crypto/hash_receiver.h"
#include "foundation/files/read_file.h"
#include "foundation/files/retry.h"
#include "exchange/gather/gather.h"
#include "exchange/gather/internal/update_streams.h"
#include "trust/signatures/allowable_hash_algorithms.h"

using namespace orv::filelist;
using namespace orv::http;

namespace orv::gather {

using namespace orv::crypto;
using namespace orv::signatures;
using namespace orv::base;
using namespace orv::base_services;
using namespace orv::files;

namespace {

TransportStatus ChecksumError(const UStringRef<UTF8>& text) {
  return TransportStatus(TransportStatusCode::ContentChecksumError, text);
}

}  // namespace

FileLocation DecodedSiblingOf(const FileLocation& staged) {
  AutoUString<UTF8> name;
  name.append(U8("___"));
  name.append(staged.Name().NameURef());
  return staged.Parent().Child(name.Ref());
}

TransportStatus AgentTransformSiteFile(const FileLocation& staged, const STDFileItem& item,
                                       const HashAlgorithms& hashes) {
  if (item.agentTransform.Type() == STDFileTransform::plain)
    return TransportStatus::Success();

  const std::vector<OpenSSLHashValue>& expected = ExpectedLocalHashes(item);
  const OpenSSLHashValue* chosen = nullptr;
  // The emptiness test guards front(), which is undefined on an empty vector. An opened record
  // with no digest therefore goes through the normal choice instead.
  if (item.decrypted && !expected.empty())
    chosen = &expected.front();
  else
    chosen = AllowableHashAlgorithms::ChooseBestHash(hashes, expected);
  if (chosen == nullptr)
    return ChecksumError(U8("No valid hash algorithm configured"));
  const EVP_MD* md = GetEVP_MD(chosen->GetAlgorithm());
  if (md == nullptr)
    return ChecksumError(U8("Not a valid hash algorithm"));

  const std::uint64_t expectedSize = ExpectedLocalSize(item);
  const FileLocation decoded = DecodedSiblingOf(staged);
  std::uint64_t counted = 0;
  // Stands outside the block, as counted does, because both are read after the writer and the tee
  // have been destroyed.
  OpenSSLHashReceiver digest;
  {
    FileWritingPath out(decoded, OpenNewFileOrAsNewFile);
    FileDataSink sink;
    ByteCounter counter(counted);
    DataTee<3> tee(counter, digest(md), sink(out, 0));
    // A compressed file may not inflate past the size the list gives it.
    STDFileDecoder decoder(expectedSize);
    try {
      ReadFile(staged, decoder(tee, item.agentTransform), 0, nullptr);
    } catch (const ZlibInflatedSizeLimit&) {
      return ChecksumError(
          U8("Length of transformed file doesn't match mailbox directory listing"));
    }
  }
  // Catches output that is too short, which never trips the inflate limit, as well as a decrypted
  // file of the wrong length.
  if (counted != expectedSize)
    return ChecksumError(U8("Length of transformed file doesn't match mailbox directory listing"));
  if (!(digest.Value() == *chosen))
    return ChecksumError(U8("Hash of transformed file doesn't match mailbox directory listing"));
  // Comes last on purpose: until this move the staged file still has its downloaded bytes, so the
  // failure returns above leave it untouched.
  ForceMoveFileWithRetry(decoded, staged, ClientFileRetryLog::The());
  return TransportStatus::Success();
}

}  // namespace orv::gather

// File metadata records and agent-transform records (exchange/filelist/file_item.h,
// exchange/filelist/file_transform.h), as they arrive inside file-list entries.
//
// Checks, for the input:
// - read as a metadata record it fails only with the record's, the transform's or the
//   digest type's own failure, and leaves its targets untouched when it fails; a record
//   that reads, written again, reads back to the same transform, size and digest;
// - read as a transform record, it consumes 2 or 50 bytes and writes back as those bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/base/bytes/data.h"
#include "trust/crypto/hash_value.h"
#include "fuzz/fuzz_support.h"
#include "exchange/filelist/file_item.h"
#include "exchange/filelist/file_transform.h"

using namespace orv::filelist;
using namespace orv::crypto;
using namespace orv::base;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ConstData input(data, size);
  STDFileTransform transform = STDFileTransform::Compressed();
  std::uint64_t fileSize = 12345;
  std::vector<OpenSSLHashValue> hashes(2);
  bool read = false;
  try {
    ReadSTDFileMetadata(input, transform, fileSize, hashes);
    read = true;
  } catch (const InvalidSTDFileMetadata&) {
  } catch (const InvalidSTDFileTransform&) {
  } catch (const OpenSSLBadHashValueAlgorithm&) {
  }
  if (!read) {
    fuzz::Check(
        transform == STDFileTransform::Compressed() && fileSize == 12345 && hashes.size() == 2,
        "metadata: a failed record changed its targets");
  } else {
    fuzz::Check(hashes.size() == 1, "metadata: a record gave other than one digest");
    if (!hashes[0].IsEmpty()) {
      const std::string again = WriteSTDFileMetadata(transform, fileSize, hashes[0]);
      STDFileTransform t2;
      std::uint64_t s2 = 0;
      std::vector<OpenSSLHashValue> h2;
      ReadSTDFileMetadata(ConstData(again.data(), again.size()), t2, s2, h2);
      fuzz::Check(t2 == transform && s2 == fileSize && h2.size() == 1 && h2[0] == hashes[0],
                  "metadata: a written record reads back otherwise");
    }
  }

  ConstBuffer in(input);
  try {
    const STDFileTransform t = ReadSTDFileTransform(in);
    const std::uint64_t used = size - in.RestLength();
    fuzz::Check(used == 2 || used == 50, "transform: a record of another length");
    fuzz::CheckEqual(WriteSTDFileTransform(t),
                     std::string(reinterpret_cast<const char*>(data), used),
                     "transform: a record writes back otherwise");
  } catch (const InvalidSTDFileTransform&) {
  }
  return 0;
}

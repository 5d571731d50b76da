// Compressed files (exchange/filelist/compressed_file.h) read under an untrusted-byte limit.
//
// Checks, for the input:
// - as a stored compressed file: read with two buffer sizes chosen from the input, the
//   reader gives the same bytes or the same kind of failure; the byte count never passes
//   the limit by more than one buffer and the read-ahead; every byte read is counted; a
//   stream that reads whole inflates to the same bytes through the compression remover of
//   the same head, unless the remover refuses bytes after the stream's end;
// - as content: written by the writer and read back, it is itself.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/stream.h"
#include "foundation/base/bytes/zlib_filters.h"
#include "foundation/base/text/text_receivers.h"
#include "fuzz/fuzz_support.h"
#include "exchange/filelist/compressed_file.h"

using namespace orv::filelist;
using namespace orv::base;

namespace {

constexpr std::uint64_t kLimit = 1 << 20;

std::string ReadWith(const std::uint8_t* data, std::size_t size, std::size_t bufferSize) {
  ConstDataReader source(ConstData(data, size));
  std::string out;
  try {
    CompressedFileReader reader(source);
    reader.SetUntrustedByteLimit(kLimit);
    std::string area(bufferSize, '\0');
    while (reader.Unfinished()) {
      Buffer b(Data(area.data(), area.size()));
      reader >> b;
      out.append(area.data(),
                 std::size_t(b.Position() - reinterpret_cast<unsigned char*>(area.data())));
      fuzz::Check(reader.ByteCount() <= kLimit + bufferSize + CompressedFileReader::lookAheadSize +
                                            kCompressedFileHeadLength,
                  "compressed file: the count runs past the limit");
    }
    fuzz::Check(reader.ByteCount() == kCompressedFileHeadLength + out.size(),
                "compressed file: the count is not the head and the bytes read");
    return "=" + out;
  } catch (const std::exception& e) {
    return fuzz::Kind(e);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::uint64_t h = fuzz::Hash(data, size);
  const std::size_t first = 1 + std::size_t(h % 5000);
  const std::size_t second = 1 + std::size_t(fuzz::Mix(h) % 70000);
  const std::string a = ReadWith(data, size, first);
  const std::string b = ReadWith(data, size, second);
  // A read that stops at the limit stops at another read with another buffer size.
  if (a != "!UntrustedByteLimitExceeded" && b != "!UntrustedByteLimitExceeded")
    fuzz::CheckEqual(a, b, "compressed file: two buffer sizes disagree");

  if (!a.empty() && a[0] == '=') {
    std::string removed;
    StringReceiver collect(removed);
    CompressionRemover remover(kLimit * 2, CompressionRemover::signatureAndChecksum);
    try {
      StartReceiveAndEnd(remover(collect), ConstData(data, size));
      fuzz::CheckEqual(a.substr(1), removed, "compressed file: the remover inflates otherwise");
    } catch (const ZlibException&) {
      // Bytes after the stream's end: the reader ignores them, the remover refuses them.
    }
  }

  std::string stored;
  StringReceiver collect(stored);
  CompressedFileWriter writer;
  StartReceiveAndEnd(writer(collect), ConstData(data, size));
  ConstDataReader source(ConstData(stored.data(), stored.size()));
  CompressedFileReader reader(source);
  fuzz::CheckEqual(ReadReader(reader), std::string(reinterpret_cast<const char*>(data), size),
                   "compressed file: written content does not read back");
  return 0;
}

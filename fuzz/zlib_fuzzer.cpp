// zlib and gzip streams (foundation/base/bytes/zlib_filters.h), always inflated under a size limit.
//
// Checks, for the input:
// - as compressed data (zlib and gzip containers, and behind the compressed-file signature
//   through CompressionRemover): inflating it whole and through a stream stage fed the
//   pieces of a cut plan gives the same bytes or the same kind of failure; a result never
//   exceeds the limit;
// - as plain data: compressed in either container (one shot and through a stage fed in
//   pieces) it inflates back to itself, behind the signature too; with a limit below its
//   size the inflation fails with ZlibInflatedSizeLimit; two gzip members inflate to the
//   two halves joined; a plain stream passes CompressionRemover unchanged.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/stream.h"
#include "foundation/base/bytes/zlib_filters.h"
#include "foundation/base/text/text_receivers.h"
#include "fuzz/fuzz_support.h"

using namespace orv::base;

namespace {

// The compressed-file signature, as CompressionRemover probes for it.
const std::string kSignature("##SC001\0", 8);

ConstData D(const std::string& s) {
  return ConstData(s.data(), s.size());
}

// The stage's output for the pieces of data, or the kind of its failure.
std::string Through(DataReceiver& stage, std::string& out, const std::uint8_t* data,
                    std::size_t size, const std::vector<std::size_t>& cuts) {
  try {
    stage.Start();
    fuzz::ForEachPiece(data, size, cuts, [&](const std::uint8_t* from, const std::uint8_t* to) {
      stage.Receive(ConstData(from, std::size_t(to - from)));
    });
    stage.ReceiveEnd();
    return out;
  } catch (const std::exception& e) {
    return fuzz::Kind(e);
  }
}

template <class F>
std::string OneShot(F&& f) {
  try {
    return f();
  } catch (const std::exception& e) {
    return fuzz::Kind(e);
  }
}

bool Failed(const std::string& outcome) {
  return !outcome.empty() && outcome[0] == '!';
}

void CheckInflation(const std::uint8_t* data, std::size_t size, std::uint64_t limit,
                    const std::vector<std::size_t>& cuts) {
  const ConstData input(data, size);
  for (ZlibFilter::ZlibAction action : {ZlibFilter::ZlibInflate, ZlibFilter::GzipInflate}) {
    std::string whole = OneShot([&] {
      return action == ZlibFilter::ZlibInflate ? Decompress(input, limit)
                                               : DecompressGzip(input, limit);
    });
    if (!Failed(whole))
      fuzz::Check(whole.size() <= limit, "zlib: inflated beyond the limit",
                  fuzz::Bytes(data, size));
    std::string out;
    StringReceiver collect(out);
    ZlibDataMaker maker(action, limit);
    std::string pieces = Through(maker(collect), out, data, size, cuts);
    fuzz::CheckEqual(whole, pieces,
                     action == ZlibFilter::ZlibInflate
                         ? "zlib: pieces inflate otherwise than the whole"
                         : "zlib: gzip pieces inflate otherwise than the whole");
  }

  // Behind the signature, and a stream that lacks it passes unchanged.
  std::string expected =
      fuzz::Bytes(data, size).compare(0, 8, kSignature) == 0 && size >= 8
          ? OneShot([&] { return Decompress(ConstData(data + 8, size - 8), limit); })
          : fuzz::Bytes(data, size);
  std::string out;
  StringReceiver collect(out);
  CompressionRemover remover(limit);
  std::string removed = Through(remover(collect), out, data, size, cuts);
  fuzz::CheckEqual(expected, removed, "zlib: CompressionRemover gives another stream");
}

void CheckRoundTrip(const std::uint8_t* data, std::size_t size,
                    const std::vector<std::size_t>& cuts) {
  const ConstData input(data, size);
  const std::string plain = fuzz::Bytes(data, size);
  const std::uint64_t enough = size;

  std::string packed = Compress(input);
  fuzz::CheckEqual(plain, OneShot([&] { return Decompress(D(packed), enough); }),
                   "zlib: compressed data do not inflate back");
  std::string gz = CompressGzip(input);
  fuzz::CheckEqual(plain, OneShot([&] { return DecompressGzip(D(gz), enough); }),
                   "zlib: gzip data do not inflate back");
  if (size > 0) {
    fuzz::CheckEqual("!ZlibInflatedSizeLimit",
                     OneShot([&] { return Decompress(D(packed), size - 1); }),
                     "zlib: inflating past the limit is not refused");
    fuzz::CheckEqual("!ZlibInflatedSizeLimit",
                     OneShot([&] { return DecompressGzip(D(gz), size - 1); }),
                     "zlib: gzip inflating past the limit is not refused");
  }

  // Compressed through stages fed in pieces.
  for (ZlibFilter::ZlibAction action : {ZlibFilter::ZlibDeflate, ZlibFilter::GzipDeflate}) {
    std::string out;
    StringReceiver collect(out);
    ZlibDataMaker maker(action, 0);
    std::string deflated = Through(maker(collect), out, data, size, cuts);
    fuzz::Check(!Failed(deflated), "zlib: deflating in pieces fails", plain, deflated);
    fuzz::CheckEqual(plain, OneShot([&] {
                       return action == ZlibFilter::ZlibDeflate
                                  ? Decompress(D(deflated), enough)
                                  : DecompressGzip(D(deflated), enough);
                     }),
                     "zlib: data deflated in pieces do not inflate back");
  }

  // Two gzip members are one stream.
  std::size_t half = size / 2;
  std::string members =
      CompressGzip(ConstData(data, half)) + CompressGzip(ConstData(data + half, size - half));
  fuzz::CheckEqual(plain, OneShot([&] { return DecompressGzip(D(members), enough); }),
                   "zlib: two gzip members do not inflate to both halves");

  // Behind the signature, in pieces.
  std::string signed_ = kSignature + packed;
  std::string out;
  StringReceiver collect(out);
  CompressionRemover remover(enough);
  const auto* p = reinterpret_cast<const std::uint8_t*>(signed_.data());
  fuzz::CheckEqual(
      plain, Through(remover(collect), out, p, signed_.size(), fuzz::CutsFor(p, signed_.size())),
      "zlib: CompressionRemover does not inflate a signed stream");
}

constexpr std::uint64_t kLimits[] = {0, 1, 100, 1024, 1 << 20};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::size_t> cuts = fuzz::CutsFor(data, size);
  std::uint64_t limit = kLimits[fuzz::Hash(data, size, 1) % (sizeof kLimits / sizeof kLimits[0])];
  CheckInflation(data, size, limit, cuts);
  CheckRoundTrip(data, size, cuts);
  return 0;
}

#pragma once

// Reading a body sent with "Transfer-Encoding: chunked".
//
// ChunkedBodyDecoder takes the body's bytes as they arrive, in any cuts, and gives back
// the data of its chunks. The form read:
//
//   chunk     = size [ ";" extension ] line-break, size bytes of data, line-break
//   last      = "0" [ ";" extension ] line-break, trailer lines, an empty line
//
// Sizes are hexadecimal numerals of at most 32 bits; blanks after the size are allowed,
// extensions and trailer fields are read over and dropped. Line breaks are CR LF or a bare
// LF; empty lines before a size line are passed over. Failures:
//   - a size token longer than maximumSizeToken bytes, or a size line longer than
//     maximumSizeLine: ChunkSizeLineTooLong;
//   - a size token that is not a hexadecimal numeral (an empty one included): the
//     exception of ReadAsciiHexNumeral (NotANumeral, NumeralTooLarge);
//   - a chunk's data not followed by a line break, or trailers beyond maximumTrailer
//     bytes: ChunkedBodyMalformed.
// Finished() is true once the empty line after the last chunk has been read; the decoder
// then takes nothing more, so what follows in the input belongs to the next response.
//
// ReadChunkedData reads a whole chunked body from a connection with a caller's read step,
// starting with the bytes already received after the head.
//
// Not thread-safe; one decoder reads one body.
//
// Example:
//   ChunkedBodyDecoder decoder;
//   ConstBuffer input(ConstData("3\r\nabc\r\n0\r\n\r\n"));
//   while (!input.IsEmpty() && !decoder.Finished()) {
//     ConstData piece = decoder.Next(input);       // "abc", then empty pieces
//     ...
//   }

#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/stream.h"
#include "foundation/base/errors/debuggable_exception.h"

namespace orv::http {

class ChunkSizeLineTooLong : public base::DebuggableException {};
class ChunkedBodyMalformed : public base::DebuggableException {};

class ChunkedBodyDecoder {
 public:
  static constexpr std::size_t maximumSizeToken = 1023;
  static constexpr std::size_t maximumSizeLine = 4096;
  static constexpr std::size_t maximumTrailer = 64 * 1024;

  // Reads from input as far as the next piece of chunk data or the end of the body and
  // advances it; returns that piece (a view into input, possibly empty).
  base::ConstData Next(base::ConstBuffer& input);
  bool Finished() const { return state_ == State::kDone; }

 private:
  enum class State {
    kSizeStart,  // before a size line; blank lines are passed over
    kSize,       // in the size token
    kSizeRest,   // after the token, up to the LF that ends the line
    kData,       // in a chunk's data
    kDataEnd,    // the line break after the data
    kTrailer,    // trailer lines after the last chunk, up to an empty line
    kDone,
  };

  void EndSizeToken();

  State state_ = State::kSizeStart;
  std::string token_;
  std::size_t lineLength_ = 0;
  std::uint64_t remaining_ = 0;
  bool lastChunk_ = false;
  bool sawCR_ = false;
  std::size_t trailerBytes_ = 0;
  std::size_t trailerLine_ = 0;
};

// The read step of ReadChunkedData: reads one block into buffer[0, size) and returns its
// length, 0 when the peer has closed the connection; a failed read throws.
class BlockReader {
 public:
  virtual ~BlockReader();
  virtual std::size_t ReadBlock(unsigned char* buffer, std::size_t size) = 0;
};

// Reads a chunked body to its end: first [position, position + unconsumed), then blocks
// read into buffer. Each piece of data goes to sink (which is neither started nor ended
// here). On return position and unconsumed describe what followed the body in the last
// block. Returns true when the body ended properly, false when the peer closed first (a
// failed transfer for a body that was wanted; a drained one may ignore it).
bool ReadChunkedData(BlockReader& reader, base::DataReceiver& sink, unsigned char* buffer,
                     std::size_t size, const unsigned char*& position, std::size_t& unconsumed);

}  // namespace orv::http

#include "net/http/chunked_body.h"

#include <algorithm>

#include "foundation/base/numbers/numeral.h"

namespace orv::http {

using namespace orv::base;

BlockReader::~BlockReader() = default;

void ChunkedBodyDecoder::EndSizeToken() {
  const unsigned size = ReadAsciiHexNumeral(ConstData(token_.data(), token_.size()));
  token_.clear();
  remaining_ = size;
  lastChunk_ = size == 0;
  state_ = State::kSizeRest;
}

ConstData ChunkedBodyDecoder::Next(ConstBuffer& input) {
  while (!input.IsEmpty()) {
    switch (state_) {
      case State::kSizeStart: {
        const unsigned char b = input.Peek();
        if (b == '\r' || b == '\n') {
          input.Advance(1);
          break;
        }
        lineLength_ = 0;
        state_ = State::kSize;
        break;
      }
      case State::kSize: {
        const unsigned char b = input.Peek();
        if (b == ' ' || b == '\t' || b == '\r' || b == '\n' || b == ';') {
          EndSizeToken();  // the terminator is read by kSizeRest
          break;
        }
        if (token_.size() >= maximumSizeToken)
          throw ChunkSizeLineTooLong();
        token_.push_back(static_cast<char>(b));
        ++lineLength_;
        input.Advance(1);
        break;
      }
      case State::kSizeRest: {
        const unsigned char b = input.Get();
        if (b == '\n') {
          state_ = lastChunk_ ? State::kTrailer : State::kData;
          trailerLine_ = 0;
          if (state_ == State::kData && remaining_ == 0)
            state_ = State::kDataEnd;
          break;
        }
        if (++lineLength_ > maximumSizeLine)
          throw ChunkSizeLineTooLong();
        break;
      }
      case State::kData: {
        const std::uint64_t n = std::min<std::uint64_t>(remaining_, input.RestLength());
        const ConstData piece(input.Position(), n);
        input.Advance(n);
        remaining_ -= n;
        if (remaining_ == 0) {
          state_ = State::kDataEnd;
          sawCR_ = false;
        }
        return piece;
      }
      case State::kDataEnd: {
        const unsigned char b = input.Get();
        if (b == '\r' && !sawCR_) {
          sawCR_ = true;
        } else if (b == '\n') {
          state_ = State::kSizeStart;
        } else {
          throw ChunkedBodyMalformed();
        }
        break;
      }
      case State::kTrailer: {
        const unsigned char b = input.Get();
        if (++trailerBytes_ > maximumTrailer)
          throw ChunkedBodyMalformed();
        if (b == '\n') {
          if (trailerLine_ == 0) {
            state_ = State::kDone;
            return ConstData();
          }
          trailerLine_ = 0;
        } else if (b != '\r') {
          ++trailerLine_;
        }
        break;
      }
      case State::kDone:
        return ConstData();
    }
  }
  return ConstData();
}

bool ReadChunkedData(BlockReader& reader, DataReceiver& sink, unsigned char* buffer,
                     std::size_t size, const unsigned char*& position, std::size_t& unconsumed) {
  ChunkedBodyDecoder decoder;
  ConstBuffer input(ConstData(position, unconsumed));
  for (;;) {
    while (!input.IsEmpty() && !decoder.Finished()) {
      const ConstData piece = decoder.Next(input);
      if (!piece.IsEmpty())
        sink.Receive(piece);
    }
    if (decoder.Finished()) {
      position = input.Position();
      unconsumed = static_cast<std::size_t>(input.RestLength());
      return true;
    }
    const std::size_t n = reader.ReadBlock(buffer, size);
    if (n == 0) {
      position = buffer;
      unconsumed = 0;
      return false;
    }
    input = ConstBuffer(ConstData(buffer, n));
  }
}

}  // namespace orv::http

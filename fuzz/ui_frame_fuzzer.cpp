// The frame reader of the UI pipes (ui/messages/ui_frame.h) over any byte stream.
//
// Checks, for the input as the bytes a UI process wrote into its pipe:
// - frames are read one after another until the stream ends or a frame is refused; no frame
//   is longer than kMaxUIFrameLength, and each one encoded again gives exactly the bytes it
//   was read from;
// - the stream fed in the pieces of a cut plan, with EINTR between pieces, gives the same
//   frames and the same ending (end of file, or the same kind of refusal);
// - a refusal for an oversized length comes only with a length above the limit.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "ui/messages/ui_frame.h"

using namespace orv::messages;

namespace {

struct PlannedSource {
  const std::uint8_t* data;
  std::size_t size;
  std::vector<std::size_t> cuts;  // ascending offsets where a read must stop
  bool interrupt;
  std::size_t at = 0;
  std::size_t nextCut = 0;
  bool interruptedLast = false;

  ssize_t operator()(void* buffer, std::size_t want) {
    if (interrupt && !interruptedLast) {
      interruptedLast = true;
      errno = EINTR;
      return -1;
    }
    interruptedLast = false;
    if (at == size)
      return 0;
    while (nextCut < cuts.size() && cuts[nextCut] <= at)
      ++nextCut;
    std::size_t limit = nextCut < cuts.size() ? cuts[nextCut] : size;
    std::size_t n = std::min(want, limit - at);
    std::memcpy(buffer, data + at, n);
    at += n;
    return static_cast<ssize_t>(n);
  }
};

// Every frame's text, then how the stream ended ("end" or "!" and the refusal's kind).
std::vector<std::string> ReadAll(PlannedSource source) {
  std::vector<std::string> out;
  std::size_t consumed = 0;
  try {
    std::string text;
    while (ReadUIFrame(std::ref(source), text)) {
      fuzz::Check(text.size() <= kMaxUIFrameLength, "frame over the limit");
      std::string again = EncodeUIFrame(text);
      fuzz::Check(source.at == consumed + again.size(), "frame size and bytes taken differ");
      fuzz::CheckEqual(
          std::string(reinterpret_cast<const char*>(source.data) + consumed, again.size()), again,
          "frame encoded again");
      consumed = source.at;
      out.push_back(text);
    }
    out.push_back("end");
  } catch (const UIFrameError& e) {
    if (e.GetKind() == UIFrameError::Oversized) {
      std::uint32_t length = 0;
      fuzz::Check(source.size - consumed >= 4, "oversized without a whole length");
      std::memcpy(&length, source.data + consumed, 4);
      fuzz::Check(length > kMaxUIFrameLength, "a length within the limit was refused");
    }
    out.push_back("!" + std::to_string(static_cast<int>(e.GetKind())));
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> whole = ReadAll(PlannedSource{data, size, {}, false});
  std::vector<std::string> pieces =
      ReadAll(PlannedSource{data, size, fuzz::CutsFor(data, size, 47), true});
  fuzz::Check(whole.size() == pieces.size(), "frame count with pieces",
              std::to_string(whole.size()), std::to_string(pieces.size()));
  for (std::size_t i = 0; i < whole.size(); ++i)
    fuzz::CheckEqual(whole[i], pieces[i], "frame");
  return 0;
}

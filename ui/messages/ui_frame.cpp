#include "ui/messages/ui_frame.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "foundation/base/threads/sigpipe_block.h"

namespace orv::messages {

using namespace orv::base;

namespace {

enum class Fill { Complete, EndBeforeAny, Short };

// Reads exactly `size` bytes unless the source ends or fails; errno tells which.
Fill FillFrom(const UIFrameSource& source, char* buffer, size_t size, int& errorNumber) {
  size_t done = 0;
  errorNumber = 0;
  while (done < size) {
    ssize_t got = source(buffer + done, size - done);
    if (got > 0) {
      done += static_cast<size_t>(got);
      continue;
    }
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0) {
      errorNumber = errno;
      if (errorNumber == ECANCELED)
        throw UIFrameError(UIFrameError::Cancelled, ECANCELED);
    }
    return done == 0 ? Fill::EndBeforeAny : Fill::Short;
  }
  return Fill::Complete;
}

}  // namespace

std::string EncodeUIFrame(std::string_view text) {
  if (text.size() > kMaxUIFrameLength)
    throw UIFrameError(UIFrameError::Oversized, 0);
  uint32_t length = static_cast<uint32_t>(text.size());
  std::string frame(kUIFrameHeaderSize + text.size(), '\0');
  std::memcpy(frame.data(), &length, kUIFrameHeaderSize);
  if (!text.empty())
    std::memcpy(frame.data() + kUIFrameHeaderSize, text.data(), text.size());
  return frame;
}

void WriteUIFrame(const UIFrameSink& sink, std::string_view text) {
  if (text.empty())
    return;
  std::string frame = EncodeUIFrame(text);
  DirectSigpipeBlock quiet;  // a UI that has gone fails the write with EPIPE
  size_t done = 0;
  while (done < frame.size()) {
    ssize_t put = sink(frame.data() + done, frame.size() - done);
    if (put > 0) {
      done += static_cast<size_t>(put);
      continue;
    }
    if (put < 0 && errno == EINTR)
      continue;
    // write(2) returns 0 only for a zero-length request; treat it as a refusal all the same.
    int errorNumber = put < 0 ? errno : 0;
    throw UIFrameError(
        errorNumber == ECANCELED ? UIFrameError::Cancelled : UIFrameError::WriteFailed, errorNumber,
        done >= kUIFrameHeaderSize);
  }
}

void WriteUIFrame(int fd, std::string_view text) {
  WriteUIFrame([fd](const void* buffer, size_t size) { return ::write(fd, buffer, size); }, text);
}

bool ReadUIFrame(const UIFrameSource& source, std::string& text) {
  text.clear();
  char header[kUIFrameHeaderSize];
  int errorNumber = 0;
  switch (FillFrom(source, header, sizeof header, errorNumber)) {
    case Fill::Complete:
      break;
    case Fill::EndBeforeAny:
      if (errorNumber == 0)
        return false;
      throw UIFrameError(UIFrameError::ShortLength, errorNumber);
    case Fill::Short:
      throw UIFrameError(UIFrameError::ShortLength, errorNumber);
  }
  uint32_t length = 0;
  std::memcpy(&length, header, sizeof length);
  if (length > kMaxUIFrameLength)
    throw UIFrameError(UIFrameError::Oversized, 0);
  std::string body(length, '\0');
  if (length != 0 && FillFrom(source, body.data(), length, errorNumber) != Fill::Complete)
    throw UIFrameError(UIFrameError::ShortBody, errorNumber);
  text = std::move(body);
  return true;
}

bool ReadUIFrame(int fd, std::string& text) {
  return ReadUIFrame([fd](void* buffer, size_t size) { return ::read(fd, buffer, size); }, text);
}

}  // namespace orv::messages

#include "ui/messages/file_transfer.h"

#include <string>

#include "foundation/base/text/encoding_cast.h"
#include "foundation/base/text/text_receivers.h"
#include "foundation/files/read_file.h"
#include "foundation/files/text_file.h"

namespace orv::messages {

using namespace orv::base;
using namespace orv::files;

DataReceiver& Base64EncodingLineMaker::operator()(LineReceiver& target) {
  target_ = &target;
  return *this;
}

void Base64EncodingLineMaker::Start() {
  pendingCount_ = 0;
  lineUsed_ = 0;
  delivered_ = 0;
  target_->Start(0);
}

void Base64EncodingLineMaker::Deliver(const char* begin, const char* end) {
  delivered_ += static_cast<uint64_t>(end - begin);
  target_->Receive(ConstData(begin, end));
  target_->ReceiveLineBreak(Range<unsigned long long>{delivered_, delivered_});
}

void Base64EncodingLineMaker::TakeEncoded(const std::string& characters) {
  for (char c : characters) {
    line_[lineUsed_++] = c;
    if (lineUsed_ == kLineLength) {
      Deliver(line_, line_ + kLineLength);
      lineUsed_ = 0;
    }
  }
}

void Base64EncodingLineMaker::Receive(ConstData data) {
  const unsigned char* p = data.Start();
  const unsigned char* end = data.end();
  // Whole groups of three only, so that no padding appears before the end.
  while (p != end && pendingCount_ != 0 && pendingCount_ < 3)
    pending_[pendingCount_++] = *p++;
  if (pendingCount_ == 3) {
    TakeEncoded(Base64Encode(ConstData(pending_, pending_ + 3)));
    pendingCount_ = 0;
  }
  const std::size_t whole = static_cast<std::size_t>(end - p) / 3 * 3;
  // A chunk of 48 input bytes fills one line exactly; encode in such slices.
  constexpr std::size_t kSlice = 48 * 64;
  for (std::size_t done = 0; done < whole; done += kSlice) {
    const std::size_t n = std::min(kSlice, whole - done);
    TakeEncoded(Base64Encode(ConstData(p + done, p + done + n)));
  }
  p += whole;
  while (p != end)
    pending_[pendingCount_++] = *p++;
}

void Base64EncodingLineMaker::ReceiveEnd() {
  // The padded last group joins the buffer, which it may fill exactly (groups of four
  // characters, so the buffer held at most 60): that line is then the last one.
  if (pendingCount_ != 0)
    for (char c : Base64Encode(ConstData(pending_, pending_ + pendingCount_)))
      line_[lineUsed_++] = c;
  pendingCount_ = 0;
  Deliver(line_, line_ + lineUsed_);
  lineUsed_ = 0;
  target_->ReceiveEnd(delivered_);
}

// ---------------------------------------------------------------------------------------

FileTransfer::FileTransfer(const FileLocation& source, const FileName& fileName,
                           const FileName& subFolder)
    : fileName(fileName), subFolder(subFolder) {
  ReadFromFile(source);
}

FileTransfer::FileTransfer(const UStringRef<UTF8>& text, const FileName& fileName,
                           const FileName& subFolder)
    : fileName(fileName), subFolder(subFolder) {
  const std::string encoded = Base64Encode(EncodingCast<ConstData>(text));
  content = CopiedUString<UTF8>(
      EncodingCast<UStringRef<UTF8>>(ConstData(encoded.data(), encoded.data() + encoded.size())));
}

void FileTransfer::ReadFromFile(const FileLocation& source) {
  std::string collected;
  StringReceiver text(collected);
  LineFlattener flattener(ConstData("\n"), text);
  Base64EncodingLineMaker lines(flattener);
  ReadFile(source, lines, 0, nullptr);
  content = CopiedUString<UTF8>(EncodingCast<UStringRef<UTF8>>(
      ConstData(collected.data(), collected.data() + collected.size())));
}

void FileTransfer::WriteToFile(const FileLocation& target) const {
  const std::vector<unsigned char> bytes = Base64Decode(EncodingCast<ConstData>(content.Ref()));
  WriteConstDataToFile(ConstData(bytes.data(), bytes.data() + bytes.size()), target);
}

}  // namespace orv::messages

#pragma once

// FileTransfer: one whole file carried inside a UI message, as Base64 text, so that the XML
// document stays plain text. The agent packs support files, offer descriptions and pages
// into these records; the UI program writes them back into its own folder.
//
//   FileTransfer               file name, subfolder name (empty when none), Base64 content
//   Base64EncodingLineMaker    DataReceiver: bytes to Base64 lines of 64 characters for a
//                              LineReceiver (the last line, possibly empty, holds the rest
//                              with its "=" padding; a break follows every line)
//
// Content layouts, both read by WriteToFile:
//   from a file   lines of 64 characters, each followed by LF; the last line holds the
//                 rest and is followed by LF too (an empty file gives one LF; 48 bytes give
//                 64 characters, LF, LF)
//   from text     one piece of Base64 without any line break
// In a message a transfer is an element with the children "FileName", "SubFolder" and
// "Content", in that order.
//
// Names are copied, never checked here: the receiver decides where a file goes and must
// check that a name is one path component before it joins it to a folder.
//
// Failures: the file errors (foundation/files/file_errors.h) of reading the source or of opening,
// writing and closing the target pass to the caller; a record whose reading failed keeps
// its earlier content; a target that existed is truncated first. Characters that are not
// Base64 are skipped by the decoder.
//
// Threads: a plain value; one thread at a time.
//
// Example:
//   FileTransfer icon(FileLocation(U8("/opt/ui/_clientui.ico")),
//                     FileName(U8("_clientui.ico")), FileName());
//   FileTransfer page(U8("<html/>"), FileName(U8("page.html")), FileName(U8("pages")));
//   page.WriteToFile(folder.Child(U8("page.html")));

#include <cstdint>

#include "foundation/base/bytes/encoders.h"
#include "foundation/base/bytes/lines.h"
#include "foundation/base/bytes/stream.h"
#include "foundation/base/text/ustring.h"
#include "foundation/files/file_location.h"
#include "ui/messages/xml_values.h"

namespace orv::messages {

class Base64EncodingLineMaker : public base::DataReceiver {
 public:
  using base::DataReceiver::Receive;

  static constexpr std::size_t kLineLength = 64;

  Base64EncodingLineMaker() = default;
  explicit Base64EncodingLineMaker(base::LineReceiver& target) : target_(&target) {}
  // Binds the target (not owned) and returns the maker as the stage to push into.
  base::DataReceiver& operator()(base::LineReceiver& target);

  void Start() override;
  void Receive(base::ConstData data) override;
  void ReceiveEnd() override;

 private:
  void Deliver(const char* begin, const char* end);
  void TakeEncoded(const std::string& characters);

  base::LineReceiver* target_ = nullptr;
  // Bytes of an incomplete group of three, carried to the next chunk.
  uint8_t pending_[3] = {0, 0, 0};
  std::size_t pendingCount_ = 0;
  char line_[kLineLength] = {};
  std::size_t lineUsed_ = 0;
  uint64_t delivered_ = 0;
};

class FileTransfer {
 public:
  FileTransfer() = default;
  // The source file's bytes in the line layout.
  FileTransfer(const files::FileLocation& source, const files::FileName& fileName,
               const files::FileName& subFolder);
  // The text's UTF-8 bytes in one piece of Base64.
  FileTransfer(const base::UStringRef<base::UTF8>& text, const files::FileName& fileName,
               const files::FileName& subFolder);

  // Replaces the content with the file's bytes in the line layout; the names stay.
  void ReadFromFile(const files::FileLocation& source);
  // Creates or truncates the target and writes the decoded bytes; the folder is not made.
  void WriteToFile(const files::FileLocation& target) const;

  const files::FileName& GetFileName() const { return fileName; }
  const files::FileName& GetSubFolder() const { return subFolder; }
  const base::CopiedUString<base::UTF8>& GetContent() const { return content; }

  files::FileName fileName;
  files::FileName subFolder;
  base::CopiedUString<base::UTF8> content;
};

template <class Archive, UIRecordOf<FileTransfer> Self>
void XMLSerialize(Archive& archive, Self& file) {
  XMLSerialize(archive, "FileName", file.fileName);
  XMLSerialize(archive, "SubFolder", file.subFolder);
  XMLSerialize(archive, "Content", file.content);
}

}  // namespace orv::messages

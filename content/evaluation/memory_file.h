#pragma once

// Content that stays in memory while it is small and moves to its file once it grows.
//
//   MemoryFile        up to capacity bytes in memory; beyond that the file is created, what
//                     was held is written to it and further bytes go straight to it
//   SameContent       whether a file holds exactly the content (rewinds it; the file's
//                     errors pass on, FileNotFoundError for a missing one)
//   MemoryFileCloser  a LineReceiver that appends the lines to a MemoryFile, each line break
//                     written as the break text it was made with (crlf: "\r\n")
//
// A failing write while content is appended removes the file and marks the content failed
// (Failed); the bytes after it are dropped, so a caller checks Failed before using it.
// WriteToFile creates or replaces the file with the whole content and removes it when that
// fails (the error passes on). Content that spilled but was never written out leaves no
// file behind: the destructor removes it unless WriteToFile ran (an abandoned, partial
// result set would else be read as results later). A file it never touched stays.
//
// Threads: one thread at a time.
//
// Example:
//   MemoryFile results(location, 8192);
//   MemoryFileCloser writer(results, ConstData(MemoryFileCloser::crlf));
//   writer.Receive(ConstData("1: yes")); writer.ReceiveLineBreak({0, 0});
//   results.Start();                      // rewinds for reading
//   unsigned char chunk[1024];
//   std::size_t n = results.Read(chunk, sizeof chunk);   // "1: yes\r\n"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/lines.h"
#include "foundation/files/file_location.h"
#include "foundation/files/open_file.h"

namespace orv::evaluation {

class MemoryFile {
 public:
  MemoryFile(const files::FileLocation& location, std::size_t capacity);
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  ~MemoryFile();

  void Append(base::ConstData bytes);
  // Rewinds for reading.
  void Start();
  bool Unfinished() const { return readPosition < length; }
  std::uint64_t Length() const { return length; }
  // Reads the next bytes into [out, out + room); the count read (0 at the end).
  std::size_t Read(unsigned char* out, std::size_t room);
  // Creates or replaces the file with the whole content.
  void WriteToFile();
  // The content moved to the file (it outgrew the capacity).
  bool InFile() const { return file != nullptr; }
  bool Failed() const { return failed; }
  const files::FileLocation& Location() const { return location; }

 private:
  void Spill();
  void Fail();

  files::FileLocation location;
  std::size_t capacity;
  std::vector<unsigned char> held;
  std::unique_ptr<files::FileWritingPath> file;
  std::uint64_t length = 0;
  std::uint64_t readPosition = 0;
  bool failed = false;
  bool written = false;
};

class MemoryFileCloser : public base::LineReceiver {
 public:
  static constexpr char crlf[] = "\r\n";

  // target is borrowed; the break bytes must outlive the closer.
  MemoryFileCloser(MemoryFile& target, base::ConstData lineBreak)
      : target(target), lineBreak(lineBreak) {}

  void Start(std::uint64_t) override {}  // the closer only appends
  void Receive(base::ConstData text) override { target.Append(text); }
  void ReceiveLineBreak(base::Range<unsigned long long>) override { target.Append(lineBreak); }
  void ReceiveEnd(std::uint64_t) override {}  // the file is closed by its owner

 private:
  MemoryFile& target;
  base::ConstData lineBreak;
};

bool SameContent(MemoryFile& content, const files::FileLocation& file);

}  // namespace orv::evaluation

/*
 * Holds content in memory up to a capacity and moves it to a file at its location once it grows
 * beyond that. Append never throws: an error drops the content and sets a failed state in which
 * later bytes are ignored. Start and Read go through the content from either place. Unless
 * WriteToFile succeeds, a spilled file is removed again by the destructor.
 */
#include "content/evaluation/memory_file.h"

#include <algorithm>
#include <cstring>

#include "foundation/files/file_operations.h"

namespace orv::evaluation {

using namespace orv::base;
using namespace orv::files;

MemoryFile::MemoryFile(const FileLocation& location_, std::size_t capacity_)
    : location(location_), capacity(capacity_) {}

MemoryFile::~MemoryFile() {
  // Noted before the reset, which closes the file ahead of its removal. Content that stayed in
  // memory leaves whatever is at the location alone.
  const bool spilled = file != nullptr;
  file.reset();
  if (written || !spilled)
    return;
  try {
    ForceNonexistence(location);
  } catch (...) {
    // Destructors must not throw; best-effort removal of the spilled file.
  }
}

void MemoryFile::Fail() {
  failed = true;
  file.reset();
  held.clear();
  length = 0;
  try {
    if (Exists(location))
      DeleteFile(location);
  } catch (...) {
    // Best-effort removal; the failure is already recorded.
  }
}

// Leaves the length as it is, since the same bytes have only moved. Append relies on this to write
// its new bytes right behind them.
void MemoryFile::Spill() {
  file = std::make_unique<FileWritingPath>(location, OpenNewFileOrAsNewFile);
  FileWriter writer(*file, 0);
  writer << ConstData(held.data(), held.data() + held.size());
  held.clear();
  held.shrink_to_fit();
}

void MemoryFile::Append(ConstData bytes) {
  if (failed || bytes.Length() == 0)
    return;
  try {
    // With a capacity of 10 and 8 bytes held, 2 more stay in memory; 4 more make 12, so the 8 go
    // to the file first and the 4 are written at offset 8.
    if (file == nullptr && held.size() + bytes.Length() > capacity)
      Spill();
    if (file != nullptr) {
      FileWriter writer(*file, length);
      writer << bytes;
    } else {
      held.insert(held.end(), bytes.Start(), bytes.End());
    }
    length += bytes.Length();
  } catch (...) {
    Fail();
  }
}

void MemoryFile::Start() {
  readPosition = 0;
}

// May return fewer bytes than there is room for, and returns 0 at the end.
std::size_t MemoryFile::Read(unsigned char* out, std::size_t room) {
  std::uint64_t left = length - readPosition;
  std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, room));
  if (n == 0)
    return 0;
  if (file != nullptr) {
    FileReader reader(*file, readPosition);
    reader >> Data(out, out + n);
  } else {
    std::memcpy(out, held.data() + readPosition, n);
  }
  readPosition += n;
  return n;
}

void MemoryFile::WriteToFile() {
  // Set ahead of the work and taken back on failure. Once it stays set, the destructor keeps the
  // file.
  written = true;
  try {
    if (file != nullptr) {
      // Everything is in the file already.
      file->Close();
      file.reset();
      return;
    }
    FileWritingPath out(location, OpenNewFileOrAsNewFile);
    FileWriter writer(out, 0);
    writer << ConstData(held.data(), held.data() + held.size());
    out.Close();
  } catch (...) {
    written = false;
    Fail();
    throw;
  }
}

// Rewinds the content and moves its read position. Lengths are compared first, so the loop can ask
// both sides for the same count: 2500 bytes are read as 1024, 1024 and 452.
bool SameContent(MemoryFile& content, const FileLocation& location) {
  content.Start();
  FileReadingPath path(location, false);
  if (path.Length() != content.Length())
    return false;
  FileReader reader(path, 0);
  constexpr std::size_t kChunk = 1024;
  unsigned char fromFile[kChunk];
  unsigned char fromContent[kChunk];
  std::uint64_t left = content.Length();
  while (left != 0) {
    const std::size_t n = left < kChunk ? static_cast<std::size_t>(left) : kChunk;
    reader >> Data(fromFile, fromFile + n);
    if (content.Read(fromContent, n) != n || std::memcmp(fromFile, fromContent, n) != 0)
      return false;
    left -= n;
  }
  return true;
}

}  // namespace orv::evaluation

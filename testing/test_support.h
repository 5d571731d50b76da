#pragma once
// Helpers shared by the unit tests: temporary folders, files, running the
// outside tools that serve as reference peers, and pushing a stream in cuts.
//
//   TempFolder dir;                              // removed with everything in it
//   WriteFile(dir.File("a.txt"), "hello");
//   if (!HaveTool("gzip")) GTEST_SKIP() << "gzip is not installed";
//   ASSERT_EQ(RunCommand("gzip -k " + ShellQuote(dir.File("a.txt"))), 0);
//   std::string listing = CommandOutput("ls " + ShellQuote(dir.Path()));
//
// Test-only code: failures to set up throw std::runtime_error, which
// GoogleTest reports as a failed test.

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/bytes/data.h"
#include "base/text/ustring.h"

class DataReceiver;
class FileLocation;

// The bytes of s seen as text of the encoding E, unchecked: TextRef(s) for UTF-8,
// TextRef<Binary8Bit>(s) for raw bytes. A view, valid while s lives unchanged.
template <class E = UTF8>
UStringRef<E> TextRef(const std::string& s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  return UStringRef<E>(p, p + s.size());
}

// The code units of a text or a view (UStringRef, AutoUString, CopiedUString) as bytes.
template <class Text>
std::string StringOf(const Text& text) {
  return std::string(reinterpret_cast<const char*>(text.begin()), text.SizeInUnits());
}

// The location (files/file_location.h, which the test includes) of a path given as UTF-8
// bytes, such as TempFolder::File gives.
template <class Location = FileLocation>
Location LocationAt(const std::string& path) {
  return Location(TextRef(path));
}

// A fresh folder made with mkdtemp under $TMPDIR (or /tmp); the destructor
// removes it and everything below it without following symbolic links.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The command's exit status through /bin/sh, or -1 if it did not exit normally.
int RunCommand(const std::string& command);

// What the command wrote to its standard output; throws if it cannot start.
std::string CommandOutput(const std::string& command);

// Whether a program of that name is on PATH.
bool HaveTool(const std::string& name);

// Text quoted for /bin/sh.
std::string ShellQuote(const std::string& text);

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);

// An anonymous private mapping of size bytes for tests of lengths beyond 32 bits: it reads
// as zeros and takes memory only for the pages written. A mapping made without access
// stands for a text of that length that no byte of may be touched; any touch faults.
class MappedBytes {
 public:
  MappedBytes(std::uint64_t size, bool accessible);
  ~MappedBytes();
  MappedBytes(const MappedBytes&) = delete;
  MappedBytes& operator=(const MappedBytes&) = delete;

  unsigned char* Start() const { return start_; }
  std::uint64_t Size() const { return size_; }
  // The whole mapping, or its last n bytes, seen as text of the encoding E.
  template <class E = UTF8>
  UStringRef<E> Text() const {
    return UStringRef<E>(start_, start_ + size_);
  }
  template <class E = UTF8>
  UStringRef<E> Last(std::uint64_t n) const {
    return UStringRef<E>(start_ + size_ - n, start_ + size_);
  }

 private:
  unsigned char* start_;
  std::uint64_t size_;
};

// Start, then the data in pieces of random length from 0 to maxPiece (empty
// pieces included, so every test of a stage also checks that the cut does not
// matter), then ReceiveEnd.
void PushInPieces(DataReceiver& receiver, ConstData data, unsigned seed, std::size_t maxPiece = 5);

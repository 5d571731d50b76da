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
#include <string>

#include "base/bytes/data.h"

class DataReceiver;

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

// Start, then the data in pieces of random length from 0 to maxPiece (empty
// pieces included, so every test of a stage also checks that the cut does not
// matter), then ReceiveEnd.
void PushInPieces(DataReceiver& receiver, ConstData data, unsigned seed,
                  std::size_t maxPiece = 5);

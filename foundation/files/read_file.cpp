#include "foundation/files/read_file.h"

#include <memory>

#include "foundation/base/bytes/message_maker.h"
#include "foundation/files/open_file.h"

namespace orv::files {

using namespace orv::base;

namespace {

constexpr size_t kChunkBytes = 2048;
// The file is read in blocks of up to this many bytes (a whole number of chunks), so that a
// long file costs one system call per block rather than per chunk.
constexpr size_t kBlockChunks = 32;
constexpr size_t kBlockBytes = kChunkBytes * kBlockChunks;

// Without an end the loop reads to the path's length (or, for a stream, until the file
// ends). The block is on the heap, not the stack, which may be a small thread's.
template <class StartLoop>
void Push(const FileLocation& location, DataReceiver& receiver, CpuBudget* budget,
          StartLoop startLoop) {
  receiver.Start();
  FileReadingPath path(location, false);
  std::unique_ptr<unsigned char[]> block(new unsigned char[kBlockBytes]);
  FileReadingLoop loop{Data(block.get(), kBlockBytes)};
  for (startLoop(loop, path); !loop.Done(); ++loop) {
    const ConstData read = loop.Chunk();
    for (uint64_t at = 0; at < read.Length(); at += kChunkBytes) {
      const uint64_t left = read.Length() - at;
      receiver.Receive(ConstData(read.Start() + at, left < kChunkBytes ? left : kChunkBytes));
      if (budget != nullptr)
        budget->Balance();
    }
  }
  path.Close();
  receiver.ReceiveEnd();
}

}  // namespace

void ReadFile(const FileLocation& location, DataReceiver& receiver, uint64_t from,
              CpuBudget* budget) {
  Push(location, receiver, budget,
       [from](FileReadingLoop& loop, const FileReadingPath& path) { loop.Start(path, from); });
}

void ReadFile(const FileLocation& location, DataReceiver& receiver, uint64_t from, uint64_t to,
              CpuBudget* budget) {
  Push(location, receiver, budget, [from, to](FileReadingLoop& loop, const FileReadingPath& path) {
    loop.Start(path, from, to);
  });
}

void ReadFile(const FileLocation& location, LineReceiver& receiver, uint64_t from) {
  LineMaker lines(receiver);
  ReadFile(location, lines, from, nullptr);
}

void ReadFile(const FileLocation& location, LineReceiver& receiver, uint64_t from, uint64_t to) {
  LineMaker lines(receiver);
  ReadFile(location, lines, from, to, nullptr);
}

void ReadFile(const FileLocation& location, MessageReceiver& receiver, uint64_t from) {
  MessageMaker message(receiver);
  ReadFile(location, static_cast<LineReceiver&>(message), from);
}

void ReadFile(const FileLocation& location, MessageReceiver& receiver, uint64_t from, uint64_t to) {
  MessageMaker message(receiver);
  ReadFile(location, static_cast<LineReceiver&>(message), from, to);
}

}  // namespace orv::files

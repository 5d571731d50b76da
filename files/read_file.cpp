/*
 * Pushes a file's bytes through one stack buffer into a receiver, chunk by chunk. The byte
 * overloads run Push and differ only in the lambda that starts the loop, with or without an end.
 * The line and message overloads put an adapter in front of the caller's receiver and pass it to
 * the next simpler overload, without a budget, so message input runs through a LineMaker and then
 * a MessageMaker.
 */
#include "files/read_file.h"

#include "base/bytes/message_maker.h"
#include "files/open_file.h"

namespace {

constexpr size_t kChunkBytes = 2048;

// Without an end the loop reads to the path's length (or, for a stream, until the file
// ends, which raises FileReadingLoopEndOfFileError).
template <class StartLoop>
void Push(const FileLocation& location, DataReceiver& receiver, CpuBudget* budget,
          StartLoop startLoop) {
  receiver.Start();
  FileReadingPath path(location, false);
  unsigned char buffer[kChunkBytes];
  FileReadingLoop loop{Data(buffer, sizeof buffer)};
  for (startLoop(loop, path); !loop.Done(); ++loop) {
    receiver.Receive(loop.Chunk());
    if (budget != nullptr)
      budget->Balance();
  }
  // Reached only once the loop is done. Closing comes before ReceiveEnd, so an exception raised
  // here also leaves ReceiveEnd uncalled.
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
  // The cast selects the line overload, which cuts the bytes into lines before message sees them.
  ReadFile(location, static_cast<LineReceiver&>(message), from);
}

void ReadFile(const FileLocation& location, MessageReceiver& receiver, uint64_t from, uint64_t to) {
  MessageMaker message(receiver);
  ReadFile(location, static_cast<LineReceiver&>(message), from, to);
}

#include "ui/messages/ui_frame.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace orv::messages {

namespace {

struct Pipe {
  int read = -1;
  std::atomic<int> write{-1};
  Pipe() {
    int fds[2];
    EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
    read = fds[0];
    write = fds[1];
  }
  void CloseWrite() {
    int fd = write.exchange(-1);
    if (fd >= 0)
      close(fd);
  }
  void CloseRead() {
    if (read >= 0)
      close(read);
    read = -1;
  }
  ~Pipe() {
    CloseWrite();
    CloseRead();
  }
};

std::string Header(uint32_t length) {
  std::string header(4, '\0');
  std::memcpy(header.data(), &length, 4);
  return header;
}

std::string Body(size_t size) {
  std::string body(size, '\0');
  for (size_t i = 0; i < size; ++i)
    body[i] = static_cast<char>('a' + i % 23);
  return body;
}

// A source over fixed bytes that hands out at most `step` bytes a call and, when asked,
// answers EINTR before every chunk.
struct ScriptedSource {
  std::string bytes;
  size_t step = 1;
  bool interrupt = false;
  size_t at = 0;
  bool interruptedLast = false;
  int failAtEnd = 0;  // errno to fail with once the bytes are used up; 0 for end of file

  ssize_t operator()(void* buffer, size_t size) {
    if (interrupt && !interruptedLast) {
      interruptedLast = true;
      errno = EINTR;
      return -1;
    }
    interruptedLast = false;
    if (at == bytes.size()) {
      if (failAtEnd != 0) {
        errno = failAtEnd;
        return -1;
      }
      return 0;
    }
    size_t n = std::min({size, step, bytes.size() - at});
    std::memcpy(buffer, bytes.data() + at, n);
    at += n;
    return static_cast<ssize_t>(n);
  }
};

// A frame written on a real pipe by one thread and read by another comes back byte for
// byte, at the edges of the length range and beyond the pipe's own buffer.
TEST(UIFrame, RoundTripThroughAPipeAtEveryEdgeLength) {
  const size_t lengths[] = {1, 3, 4, 5, 4095, 65536, 65537, 1 << 20, kMaxUIFrameLength};
  for (size_t length : lengths) {
    SCOPED_TRACE(length);
    Pipe pipe;
    std::string sent = Body(length);
    std::thread writer([&] {
      try {
        WriteUIFrame(pipe.write, sent);
      } catch (...) {
      }
      pipe.CloseWrite();  // a cut frame ends the read instead of hanging it
    });
    std::string got;
    bool read = false;
    try {
      read = ReadUIFrame(pipe.read, got);
    } catch (const UIFrameError& e) {
      ADD_FAILURE() << "read failed, kind " << e.GetKind();
    }
    writer.join();
    ASSERT_TRUE(read);
    EXPECT_EQ(got.size(), length);
    EXPECT_TRUE(got == sent);
  }
}

// What the reader makes of a byte stream, fed in every chunk size, with and without EINTR
// between the chunks.
TEST(UIFrame, ReaderOutcomesForByteStreams) {
  struct Case {
    const char* id;
    std::string bytes;
    int failAtEnd;
    bool expectFrame;  // a frame was read
    bool expectError;  // UIFrameError raised
    UIFrameError::Kind kind;
    int errorNumber;
    size_t bodySize;
  };
  const std::string maxBody = Body(kMaxUIFrameLength);
  const std::vector<Case> cases = {
      {"empty-stream", "", 0, false, false, UIFrameError::ShortLength, 0, 0},
      {"zero-length", Header(0), 0, true, false, UIFrameError::ShortLength, 0, 0},
      {"zero-then-more", Header(0) + Header(1) + "x", 0, true, false, UIFrameError::ShortLength, 0,
       0},
      {"one-byte", Header(1) + "x", 0, true, false, UIFrameError::ShortLength, 0, 1},
      {"max", Header(kMaxUIFrameLength) + maxBody, 0, true, false, UIFrameError::ShortLength, 0,
       kMaxUIFrameLength},
      {"max-plus-one", Header(kMaxUIFrameLength + 1) + "x", 0, false, true, UIFrameError::Oversized,
       0, 0},
      {"all-ones", Header(0xFFFFFFFFu), 0, false, true, UIFrameError::Oversized, 0, 0},
      {"child-error-text", "Child dup stdin failed (9)\n", 0, false, true, UIFrameError::Oversized,
       0, 0},
      {"cut-in-length", Header(7).substr(0, 3), 0, false, true, UIFrameError::ShortLength, 0, 0},
      {"cut-in-body", Header(10) + "abcd", 0, false, true, UIFrameError::ShortBody, 0, 0},
      {"fail-at-start", "", EBADF, false, true, UIFrameError::ShortLength, EBADF, 0},
      {"fail-in-length", Header(7).substr(0, 2), EIO, false, true, UIFrameError::ShortLength, EIO,
       0},
      {"fail-in-body", Header(10) + "ab", EIO, false, true, UIFrameError::ShortBody, EIO, 0},
      {"cancelled", Header(10), ECANCELED, false, true, UIFrameError::Cancelled, ECANCELED, 0},
  };
  for (const Case& c : cases) {
    for (size_t step : {size_t{1}, size_t{3}, size_t{1} << 30}) {
      for (bool interrupt : {false, true}) {
        if (c.bytes.size() > 100000 && step < 1000)
          continue;  // the big one in large chunks
        SCOPED_TRACE(std::string(c.id) + " step " + std::to_string(step) +
                     (interrupt ? " EINTR" : ""));
        ScriptedSource source{c.bytes, step, interrupt};
        source.failAtEnd = c.failAtEnd;
        std::string text = "left over";
        try {
          bool got = ReadUIFrame(std::ref(source), text);
          EXPECT_FALSE(c.expectError);
          EXPECT_EQ(got, c.expectFrame);
          EXPECT_EQ(text.size(), c.bodySize);
          if (got && c.bodySize != 0) {
            EXPECT_TRUE(text == c.bytes.substr(4, c.bodySize));
          }
        } catch (const UIFrameError& e) {
          EXPECT_TRUE(c.expectError);
          EXPECT_EQ(e.GetKind(), c.kind);
          EXPECT_EQ(e.GetErrorNumber(), c.errorNumber);
        }
      }
    }
  }
}

// An oversized length is refused before the body is read: the reader takes only the four
// bytes of the length from the stream.
TEST(UIFrame, OversizedLengthIsRefusedBeforeTheBodyIsRead) {
  ScriptedSource source{Header(kMaxUIFrameLength + 1) + std::string(16, 'x'), 1 << 20};
  std::string text;
  EXPECT_THROW(ReadUIFrame(std::ref(source), text), UIFrameError);
  EXPECT_EQ(source.at, 4u);
}

TEST(UIFrame, WriterRefusesOversizedTextsAndWritesNothingForEmptyOnes) {
  Pipe pipe;
  ASSERT_EQ(fcntl(pipe.read, F_SETFL, O_NONBLOCK), 0);
  try {
    WriteUIFrame(pipe.write, std::string(kMaxUIFrameLength + 1, 'x'));
    ADD_FAILURE() << "an oversized frame was written";
  } catch (const UIFrameError& e) {
    EXPECT_EQ(e.GetKind(), UIFrameError::Oversized);
  }
  WriteUIFrame(pipe.write, "");
  char byte;
  EXPECT_EQ(read(pipe.read, &byte, 1), -1);  // nothing in the pipe
  EXPECT_EQ(errno, EAGAIN);
}

// A sink that fails part way: the error says whether the length had gone out whole.
TEST(UIFrame, FailedWriteSaysWhetherTheLengthWasWritten) {
  struct Case {
    size_t acceptBeforeFailing;
    bool lengthWritten;
  };
  for (Case c : {Case{0, false}, Case{3, false}, Case{4, true}, Case{6, true}}) {
    SCOPED_TRACE(c.acceptBeforeFailing);
    size_t accepted = 0;
    auto sink = [&](const void*, size_t size) -> ssize_t {
      if (accepted == c.acceptBeforeFailing) {
        errno = EPIPE;
        return -1;
      }
      size_t n = std::min<size_t>({size, 1, c.acceptBeforeFailing - accepted});
      accepted += n;
      return static_cast<ssize_t>(n);
    };
    try {
      WriteUIFrame(sink, "<abc/>");
      ADD_FAILURE() << "the write did not fail";
    } catch (const UIFrameError& e) {
      EXPECT_EQ(e.GetKind(), UIFrameError::WriteFailed);
      EXPECT_EQ(e.GetErrorNumber(), EPIPE);
      EXPECT_EQ(e.LengthWritten(), c.lengthWritten);
    }
  }
}

// The frame's bytes are the length in host order, then the text.
TEST(UIFrame, EncodedFrameIsHostOrderLengthThenText) {
  const std::string frame = EncodeUIFrame("<a/>");
  uint32_t length = 0;
  std::memcpy(&length, frame.data(), 4);
  EXPECT_EQ(length, 4u);
  EXPECT_EQ(frame.substr(4), "<a/>");
}

void NoteSignal(int) {}

// A writer whose pipe is full is interrupted by signals again and again (a handler without
// SA_RESTART, so write returns early or fails with EINTR); the frame still arrives whole.
TEST(UIFrame, WriteResumesAfterSignalsAndShortWrites) {
  struct sigaction action {};
  action.sa_handler = NoteSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

  Pipe pipe;
  const std::string sent = Body(kMaxUIFrameLength);
  std::atomic<bool> done{false};
  std::atomic<bool> failed{false};
  std::thread writer([&] {
    try {
      WriteUIFrame(pipe.write, sent);
    } catch (...) {
      failed = true;
    }
    done = true;
    pipe.CloseWrite();  // the reader sees end of file instead of waiting for a cut frame
  });
  pthread_t writerHandle = writer.native_handle();

  // Read in small pieces, signalling the writer between them while it is still writing.
  std::string got;
  std::vector<char> chunk(8192);
  size_t total = 4 + sent.size();
  std::string bytes;
  while (bytes.size() < total) {
    if (!done)
      pthread_kill(writerHandle, SIGUSR1);
    ssize_t n = read(pipe.read, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    bytes.append(chunk.data(), static_cast<size_t>(n));
  }
  writer.join();
  sigaction(SIGUSR1, &previous, nullptr);
  EXPECT_FALSE(failed);
  ASSERT_EQ(bytes.size(), total);
  EXPECT_TRUE(bytes == EncodeUIFrame(sent));
}

// A reader that has gone: the write fails with EPIPE instead of ending the process.
TEST(UIFrame, WriteToAGoneReaderFailsWithEpipe) {
  Pipe pipe;
  pipe.CloseRead();
  try {
    WriteUIFrame(pipe.write, "<a/>");
    ADD_FAILURE() << "the write did not fail";
  } catch (const UIFrameError& e) {
    EXPECT_EQ(e.GetKind(), UIFrameError::WriteFailed);
    EXPECT_EQ(e.GetErrorNumber(), EPIPE);
  }
  sigset_t pending;
  sigpending(&pending);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

// End of file inside a frame on a real pipe: the writer went away mid-frame.
TEST(UIFrame, PeerClosingMidFrameIsAShortBody) {
  Pipe pipe;
  const std::string partial = Header(100) + "only part";
  ASSERT_EQ(write(pipe.write, partial.data(), partial.size()),
            static_cast<ssize_t>(partial.size()));
  pipe.CloseWrite();
  std::string text;
  try {
    ReadUIFrame(pipe.read, text);
    ADD_FAILURE() << "a cut frame was read";
  } catch (const UIFrameError& e) {
    EXPECT_EQ(e.GetKind(), UIFrameError::ShortBody);
  }
}

}  // namespace

}  // namespace orv::messages

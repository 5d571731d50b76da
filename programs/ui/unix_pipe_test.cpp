// The program's pipe transport over real pipes: frames in, frames out, and every way the
// transfer ends.

#include "programs/ui/unix_pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "ui/messages/ui_frame.h"

using namespace orv::messages;

namespace orv::xorvclientui {

namespace {

// A started pipe: the test writes to `toUI` and reads from `fromUI`.
struct Harness {
  Harness() {
    int in[2], out[2];
    EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    toUI = in[1];
    fromUI = out[0];
    pipe = std::make_shared<UnixPipe>(readQ, writeQ);
    EXPECT_TRUE(pipe->Start(pipe, in[0], out[1]));
  }
  // The threads hold the pipe and use the queues: both must have ended before the queues
  // go. End of file ends the read thread, an empty message the write thread.
  ~Harness() {
    CloseToUI();
    writeQ.WriteMessage(UIMessage{0, ""});
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (pipe.use_count() > 1 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(pipe.use_count(), 1);
    close(fromUI);
  }
  void CloseToUI() {
    if (toUI >= 0)
      close(toUI);
    toUI = -1;
  }
  void Send(const std::string& bytes) {
    ASSERT_EQ(write(toUI, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  // The messages read, once `count` have come or the bound passed.
  UIMessageFIFO Received(size_t count) {
    UIMessageFIFO all;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (all.size() < count && std::chrono::steady_clock::now() < deadline) {
      UIMessageFIFO batch;
      readQ.WaitForMessages(std::chrono::milliseconds(50));
      readQ.ReadMessages(batch);
      for (auto& m : batch)
        all.push_back(std::move(m));
    }
    return all;
  }
  bool KilledWithin() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!pipe->Killed() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return pipe->Killed();
  }

  UIMessageQueue readQ, writeQ;
  std::shared_ptr<UnixPipe> pipe;
  int toUI = -1, fromUI = -1;
};

std::string Length(uint32_t n) {
  return std::string(reinterpret_cast<const char*>(&n), 4);
}

TEST(UnixPipe, FramesArriveWholeAndInOrder) {
  Harness h;
  std::thread writer([&] {
    // Two frames in one chunk, then one byte by byte, then an empty one.
    h.Send(EncodeUIFrame("<a/>") + EncodeUIFrame("<b/>"));
    for (char c : EncodeUIFrame("<c>\xff\xfe</c>"))
      h.Send(std::string(1, c));
    h.Send(Length(0));
  });
  UIMessageFIFO got = h.Received(4);
  writer.join();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].text, "<a/>");
  EXPECT_EQ(got[1].text, "<b/>");
  EXPECT_EQ(got[2].text, "<c>\xff\xfe</c>");  // not UTF-8: delivered unchanged
  EXPECT_EQ(got[3].text, "");
  EXPECT_EQ(got[3].channel, 0u);
  EXPECT_FALSE(h.pipe->Killed());
}

TEST(UnixPipe, TheLargestFrameIsRead) {
  Harness h;
  std::string body(kMaxUIFrameLength, 'x');
  std::thread writer([&] { h.Send(EncodeUIFrame(body)); });
  UIMessageFIFO got = h.Received(1);
  writer.join();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].text.size(), body.size());
}

// Each of these ends the transfer; the agent then reads end of file.
TEST(UnixPipe, BadInputKillsThePipe) {
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"an oversized length", Length(kMaxUIFrameLength + 1) + "<a/>"},
      {"end of file inside the length", std::string("\x05\x00", 2)},
      {"end of file inside the text", Length(10) + "<abc"},
      {"end of file between frames", EncodeUIFrame("<a/>")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.Send(c.bytes);
    h.CloseToUI();
    EXPECT_TRUE(h.KilledWithin());
    char byte;
    EXPECT_EQ(read(h.fromUI, &byte, 1), 0);
  }
}

TEST(UnixPipe, AnEmptyMessageStopsTheWriting) {
  Harness h;
  h.writeQ.WriteMessage(UIMessage{0, "<first/>"});
  h.writeQ.WriteMessage(UIMessage{0, ""});
  h.writeQ.WriteMessage(UIMessage{0, "<third/>"});
  std::string text;
  ASSERT_TRUE(ReadUIFrame(h.fromUI, text));
  EXPECT_EQ(text, "<first/>");
  EXPECT_FALSE(ReadUIFrame(h.fromUI, text));  // end of file: the third is never written
  EXPECT_TRUE(h.pipe->Killed());
  h.pipe->Kill();  // again: nothing changes
  EXPECT_TRUE(h.pipe->Killed());
}

TEST(UnixPipe, MessagesAreWrittenAsFrames) {
  Harness h;
  for (int i = 0; i < 50; ++i)
    h.writeQ.WriteMessage(UIMessage{0, "<m n=\"" + std::to_string(i) + "\"/>"});
  for (int i = 0; i < 50; ++i) {
    std::string text;
    ASSERT_TRUE(ReadUIFrame(h.fromUI, text));
    EXPECT_EQ(text, "<m n=\"" + std::to_string(i) + "\"/>");
  }
}

}  // namespace

}  // namespace orv::xorvclientui

/*
 * Pins the texts, data and copying of the channel's error classes, and the effect of the two
 * descriptor utilities. The error tests compare toString() and debugInfo with literal strings, so
 * a change of wording shows up here. The descriptor tests work on the test process's own table and
 * close what they opened.
 */
#include "relevance/engine/child_worker_errors.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "foundation/base/errors/caught_exception.h"

namespace orv::relevance_engine {

using namespace orv::base;

namespace ChildWorker {
namespace {

TEST(ChildWorkerErrors, ToStringNamesSideTypeLocationAndText) {
  EXPECT_EQ(ProtocolError(Child, "F", 7, "x").toString(),
            "from: CHILD type: ProtocolError file: F line: 7 debugInfo: x");
  EXPECT_EQ(Invalid(Parent, "a.cpp", 0).toString(),
            "from: PARENT type: Invalid file: a.cpp line: 0 debugInfo: ");
}

TEST(ChildWorkerErrors, DebugTextsOfTheClasses) {
  EXPECT_EQ(ChildDisconnected(Parent, "f", 1, -1).debugInfo, "pid -1");
  EXPECT_EQ(MsgDataTooLong(Parent, "f", 1, 70000).debugInfo, "length 70000");
  EXPECT_EQ(ShortWrite(Parent, "f", 1, 10, 4).debugInfo, "bytes attempted 10 bytes actual 4");
  EXPECT_EQ(ShortWrite(Parent, "f", 1, 10, 4, "ab", 2).debugInfo,
            "bytes attempted 10 bytes actual 4 data [ab]");
  // The begin/end constructor has to carry the zero byte; read as a C string, the text would stop
  // after the 'a'.
  const char bytes[] = {'a', '\0', 'b'};
  EXPECT_EQ(ProtocolError(Parent, "f", 1, bytes, bytes + 3).debugInfo, std::string(bytes, 3));
  EXPECT_EQ(BadChildSettingValue(Child, "f", 1, std::string("12a")).type, "BadChildSettingValue");
}

TEST(ChildWorkerErrors, FailureWithErrnoReadsErrnoAndAddsData) {
  // Set just before the construction, because the constructor takes errno as it finds it; EPIPE is
  // 32 on Linux.
  errno = EPIPE;
  const WriteSyscallFailed failure(Parent, "f", 3, "<die/>", 6);
  EXPECT_EQ(failure.errnoValue, EPIPE);
  EXPECT_EQ(failure.debugInfo.rfind("errno 32 (", 0), 0u) << failure.debugInfo;
  EXPECT_TRUE(failure.debugInfo.ends_with(") data [<die/>]")) << failure.debugInfo;
  errno = ENOENT;
  EXPECT_EQ(ReadSyscallFailed(Child, "f", 3).debugInfo,
            "errno 2 (" + std::string(strerror(ENOENT)) + ")");
}

TEST(ChildWorkerErrors, StringToUint32TrueMeansFailure) {
  const char* bad[] = {"", "12a", "-1", "+1", "4294967296", " 1"};
  for (const char* text : bad) {
    // A marker that must survive: a failed conversion leaves the caller's variable as it was.
    unsigned value = 99;
    EXPECT_TRUE(stringToUint32(text, value)) << text;
    EXPECT_EQ(value, 99u) << text;
  }
  unsigned value = 99;
  EXPECT_FALSE(stringToUint32("0", value));
  EXPECT_EQ(value, 0u);
  EXPECT_FALSE(stringToUint32("4294967295", value));
  EXPECT_EQ(value, 4294967295u);
}

TEST(ChildWorkerErrors, CopiesKeepTheClassAndData) {
  AutoPtr<CaughtException> copy;
  try {
    throw RequestHandlerThrew(Child, "h.cpp", 12, "boom");
  } catch (...) {
    copy = CopyCurrentException();
  }
  try {
    // The handler below names the concrete class, so a copy cut down to a base class would escape
    // it and fail the test.
    copy->ThrowACopy();
    FAIL();
  } catch (const RequestHandlerThrew& e) {
    EXPECT_EQ(e.toString(),
              "from: CHILD type: RequestHandlerThrew file: h.cpp line: 12 debugInfo: boom");
  }
}

TEST(ChildWorkerDescriptors, HighestFindsTheLargestOpenNumber) {
  const int before = HighestFileDescriptor();
  ASSERT_GE(before, 2);
  // Asks for the lowest free number from before + 40 up: with 5 as the highest so far, the copy
  // gets 45 and becomes the new highest.
  const int high = fcntl(0, F_DUPFD_CLOEXEC, before + 40);
  ASSERT_GE(high, before + 40);
  EXPECT_EQ(HighestFileDescriptor(), high);
  close(high);
  EXPECT_LT(HighestFileDescriptor(), high);
}

TEST(ChildWorkerDescriptors, CloseMarksTheRangeListedOnesToo) {
  int fds[3];
  for (int& fd : fds)
    fd = open("/dev/null", O_RDONLY);  // without close-on-exec
  for (int fd : fds)
    ASSERT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  CloseFileDescriptors(fds[2], fds[0], nullptr, 0);  // first above last: nothing
  for (int fd : fds)
    EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  const int listed[] = {fds[1]};
  CloseFileDescriptors(fds[0], fds[2], listed, 1);
  for (int fd : fds) {
    // A closed descriptor would give -1 here, so equality shows both that it is open and that it
    // is marked.
    EXPECT_EQ(fcntl(fd, F_GETFD), FD_CLOEXEC);  // marked, not closed
    close(fd);
  }
}

}  // namespace
}  // namespace ChildWorker

}  // namespace orv::relevance_engine

/*
 * Exercises the status files of a job folder through a real temporary directory: single calls
 * check the exact bytes each writer leaves and how the readers judge damaged input. Two tests add
 * concurrency: two threads append to one file, and a forked child rewrites the status files until
 * it is killed while the parent inspects what is left. The helpers below read files back and
 * recognise the texts the child writes, so the child's values and the parent's checks have to
 * change together.
 */
#include "actions/downloads/job_folder_files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "actions/downloads/job_retry_state.h"
#include "foundation/files/file_location.h"
#include "testing/foundation/test_support.h"
#include "testing/trust/crypto_fixtures.h"

namespace orv::downloads {

using namespace orv::base;
using namespace orv::files;

namespace {

bool Present(const std::string& path) {
  return ::access(path.c_str(), F_OK) == 0;
}

// Drops the result of ReadJobFile, so a test using this compares contents and does not learn
// whether the read itself succeeded.
std::string Read(const std::string& path) {
  std::string content;
  ReadJobFile(LocationAt(path), content);
  return content;
}

TEST(JobFolderFiles, SuccessMarkerIsExactlyOneByteA) {
  TempFolder dir;
  const FileLocation folder = LocationAt(dir.Path());
  EXPECT_FALSE(ReadSuccessMarker(folder));
  WriteSuccessMarker(folder);
  EXPECT_EQ(Read(dir.File("0")), "A");
  EXPECT_TRUE(ReadSuccessMarker(folder));
  // Anything else is no marker: an empty file is what a torn write would leave.
  for (const char* other : {"", "AA", "B", "A\n"}) {
    // The length is passed separately, so the first case really writes a file of 0 bytes; it must
    // be judged no marker even though the file exists.
    WriteJobFile(folder.Child(U8("0")), ConstData(other, std::strlen(other)));
    EXPECT_FALSE(ReadSuccessMarker(folder)) << '"' << other << '"';
  }
}

TEST(JobFolderFiles, FailuresRunTogetherAndLastFailureIsReplaced) {
  TempFolder dir;
  const FileLocation folder = LocationAt(dir.Path());
  EXPECT_TRUE(AppendFailureFile(folder, U8("HttpRestartableBadContent")));
  EXPECT_TRUE(AppendFailureFile(folder, U8(cUnableToWriteSuccess)));
  std::string text;
  ASSERT_TRUE(ReadFailureFile(folder, text));
  // The two texts stand together with no separator, so whoever reads "failed" can split it only by
  // knowing the texts.
  EXPECT_EQ(text, "HttpRestartableBadContentUnable to write success file.");
  EXPECT_TRUE(WriteLastFailureFile(folder, U8("Http_err_SOCKET_CONNECT")));
  EXPECT_TRUE(WriteLastFailureFile(folder, U8("HttpHandlerPAUSE")));
  ASSERT_TRUE(ReadLastFailureFile(folder, text));
  EXPECT_EQ(text, "HttpHandlerPAUSE");
}

TEST(JobFolderFiles, WritersOfStatusTextsSwallowTheirErrors) {
  const FileLocation missing = LocationAt<FileLocation>("/nonexistent-folder/job");
  EXPECT_FALSE(AppendFailureFile(missing, U8("x")));
  EXPECT_FALSE(WriteLastFailureFile(missing, U8("x")));
  EXPECT_FALSE(RecordPendingSize(missing.Child(U8("pending")), 1, 5));
  EXPECT_FALSE(AppendRemovedNames(missing, {"1"}));
  // The marker writer is the one that throws. JobThread::Outcome depends on it: the exception
  // keeps the job from being flagged successful and puts a failure text in its place.
  EXPECT_ANY_THROW(WriteSuccessMarker(missing));
}

TEST(JobFolderFiles, PendingSlotsByOrdinal) {
  TempFolder dir;
  const FileLocation pending = LocationAt(dir.File("pending"));
  EXPECT_TRUE(RecordPendingSize(pending, 1, 5000));
  // Slot n sits at byte (n - 1) * 4, so slot 3 starts at 8 and the file grows to 12 bytes. Slot 2
  // has not been written yet and must read as four zero bytes.
  EXPECT_TRUE(RecordPendingSize(pending, 3, 70000));
  EXPECT_FALSE(RecordPendingSize(pending, 0, 1));  // a peer attempt records nothing
  std::string bytes = Read(dir.File("pending"));
  ASSERT_EQ(bytes.size(), 12u);
  EXPECT_EQ(bytes.substr(4, 4), std::string(4, '\0'));
  uint32_t third;
  // Copied out rather than read through a cast pointer, because the string's bytes need not be
  // aligned for a 32-bit number.
  std::memcpy(&third, bytes.data() + 8, 4);
  EXPECT_EQ(third, 70000u);
  // 5000000000 does not fit in 32 bits. It has to be stored as the largest value, 4294967295, and
  // not wrapped to 705032704. Filling slot 2 late must also leave slots 1 and 3 as they were.
  EXPECT_TRUE(RecordPendingSize(pending, 2, 5000000000ull));
  std::vector<uint32_t> sizes;
  ASSERT_TRUE(ReadPendingSizes(pending, sizes));
  EXPECT_EQ(sizes, (std::vector<uint32_t>{5000, 4294967295u, 70000}));
  // Five bytes are not a whole number of 4-byte slots, so the content is refused.
  EXPECT_FALSE(ParsePendingSizes(ConstData("12345"), sizes));
}

TEST(JobFolderFiles, RemovedNamesAreAppendedLines) {
  TempFolder dir;
  const FileLocation folder = LocationAt(dir.Path());
  EXPECT_TRUE(AppendRemovedNames(folder, {"1", "named-a"}));
  EXPECT_TRUE(AppendRemovedNames(folder, {"__dsha256_ab"}));
  const std::string text = Read(dir.File("removed"));
  EXPECT_EQ(text, "1\nnamed-a\n__dsha256_ab\n");
  EXPECT_EQ(ParseRemovedNames(ConstData(text.data(), text.size())),
            (std::vector<std::string>{"1", "named-a", "__dsha256_ab"}));
  // The last line has no line feed, so it counts as unfinished and is dropped.
  EXPECT_EQ(ParseRemovedNames(ConstData("a\nhalf")), (std::vector<std::string>{"a"}));
}

TEST(JobFolderFiles, TwoThreadsAppendingKeepEveryLine) {
  TempFolder dir;
  const FileLocation folder = LocationAt(dir.Path());
  const auto append = [&folder](const std::string& prefix) {
    for (int i = 0; i < 150; ++i)
      EXPECT_TRUE(AppendRemovedNames(folder, {prefix + std::to_string(i)}));
  };
  std::thread first(append, "a");
  std::thread second(append, "b");
  first.join();
  second.join();
  const std::string text = Read(dir.File("removed"));
  // 2 threads times 150 names gives 300. Only the number is checked, since the order in which the
  // two threads' lines land is not fixed.
  EXPECT_EQ(ParseRemovedNames(ConstData(text.data(), text.size())).size(), 300u);
}

TEST(JobFolderFiles, DigestRecords) {
  StartCryptoForTests();
  unsigned char header[64];
  MakeDigestHeader(header);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(header), 7), "hash2.0");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(header) + 7, 57), std::string(57, '\0'));
  EXPECT_TRUE(DigestHeaderIsValid(ConstData(header, 64)));
  EXPECT_FALSE(DigestHeaderIsValid(ConstData(header, 63)));
  // Only the first seven bytes are compared.
  header[20] = 'x';
  EXPECT_TRUE(DigestHeaderIsValid(ConstData(header, 64)));
  header[0] = 'H';
  EXPECT_FALSE(DigestHeaderIsValid(ConstData(header, 64)));

  // 25000 bytes make two whole blocks of 10000 and a tail of 5000 that has no record. The byte
  // pattern repeats every 256 bytes and 10000 is not a multiple of that, so the two blocks differ
  // and so do their digests.
  std::string partial(25000, '\0');
  for (std::size_t i = 0; i < partial.size(); ++i)
    partial[i] = static_cast<char>(i * 7 + 3);
  std::string digests(64, '\0');
  std::memcpy(digests.data(), "hash2.0", 7);
  digests += BlockDigestHex(ConstData(partial.data(), 10000));
  digests += BlockDigestHex(ConstData(partial.data() + 10000, 10000));
  // 64 bytes of header plus two records of 64 hex digits. The cut at 150 bytes further down
  // therefore leaves the header, one whole record and 22 stray bytes.
  ASSERT_EQ(digests.size(), 192u);
  const ConstData d(digests.data(), digests.size());
  EXPECT_EQ(CountVerifiedBlocks(d, ConstData(partial.data(), partial.size())), 2u);
  // A partial file shorter than the records counts only its complete blocks.
  EXPECT_EQ(CountVerifiedBlocks(d, ConstData(partial.data(), 19999)), 1u);
  // A damaged second block stops the run there; a damaged first one leaves nothing.
  std::string damaged = partial;
  // Byte 15000 lies in the second block, which covers 10000 to 19999, so the first still counts.
  damaged[15000] ^= 1;
  EXPECT_EQ(CountVerifiedBlocks(d, ConstData(damaged.data(), damaged.size())), 1u);
  damaged[10] ^= 1;
  EXPECT_EQ(CountVerifiedBlocks(d, ConstData(damaged.data(), damaged.size())), 0u);
  // A half-written last record is not a record.
  EXPECT_EQ(CountVerifiedBlocks(ConstData(digests.data(), 150),
                                ConstData(partial.data(), partial.size())),
            1u);
  // The well-known SHA-256 test value for "abc"; it also fixes the digits as lower-case hex.
  EXPECT_EQ(BlockDigestHex(ConstData("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(JobFolderFiles, TemporaryNamesAreRecognisedAndCleaned) {
  // The accepted form is a dot, the name of the target file, ".tmp" and a suffix. The refused
  // names each lack a part of it: the plain target, a name with no leading dot, and one with no
  // target name before ".tmp".
  EXPECT_TRUE(IsJobFolderTemporaryName(U8(".retry.tmpAb12Cd")));
  EXPECT_FALSE(IsJobFolderTemporaryName(U8("retry")));
  EXPECT_FALSE(IsJobFolderTemporaryName(U8("1_tmp")));
  EXPECT_FALSE(IsJobFolderTemporaryName(U8(".tmpAb12Cd")));
  TempFolder dir;
  WriteFile(dir.File(".failed.tmpXXabcd"), "half");
  WriteFile(dir.File("1"), "kept");
  RemoveTemporaryFiles(LocationAt(dir.Path()));
  EXPECT_FALSE(Present(dir.File(".failed.tmpXXabcd")));
  EXPECT_TRUE(Present(dir.File("1")));
}

// The texts the writer below uses; "failed" must always read as a run of whole ones.
const char* const kFailures[] = {"HttpRestartableBadContent", "Unable to write success file.",
                                 "HttpRestartableDiskFreeExceeded"};
// These replace one another in the file, so the parent expects exactly one of them and not a run.
const char* const kLastFailures[] = {"Http_err_SOCKET_CONNECT", "HttpHandlerPAUSE",
                                     "HttpRestartableServerBusy"};

// Strips known texts from the front until nothing is left; an empty text passes. Taking the first
// match is enough because none of the texts is a prefix of another. Keep that true when adding
// one.
bool IsRunOfFailures(std::string text) {
  while (!text.empty()) {
    bool matched = false;
    for (const char* f : kFailures) {
      const std::size_t n = std::strlen(f);
      if (text.compare(0, n, f) == 0) {
        text.erase(0, n);
        matched = true;
        break;
      }
    }
    if (!matched)
      return false;
  }
  return true;
}

// Writes every status file over and over until killed; tells the parent through the pipe
// once it has begun.
[[noreturn]] void WriteForever(const FileLocation& folder, int ready) {
  JobRetryState state(folder);
  const char go = 'g';
  (void)!::write(ready, &go, 1);
  for (uint32_t i = 0;; ++i) {
    WriteSuccessMarker(folder);
    AppendFailureFile(folder, TextRef(std::string(kFailures[i % 3])));
    WriteLastFailureFile(folder, TextRef(std::string(kLastFailures[i % 3])));
    // Minutes start at 1000 and pending sizes at 100000, so the parent can tell a genuine value
    // from a torn or zeroed one by its size alone.
    state.RecordFailure(true, false, 1000 + i);
    RecordPendingSize(folder.Child(U8("pending")), 1 + i % 50, 100000 + i);
    AppendRemovedNames(folder, {"n" + std::to_string(i % 10)});
    if (i % 64 == 63) {
      // Keep "failed" and "removed" small so each round stays quick.
      ::unlink((StringOf(folder.LibPath()) + "/failed").c_str());
      ::unlink((StringOf(folder.LibPath()) + "/removed").c_str());
    }
  }
}

TEST(JobFolderFiles, AWriterKilledAtRandomMomentsNeverLeavesHalfAFile) {
  std::mt19937 random(std::random_device{}());
  TempFolder dir;
  const FileLocation folder = LocationAt(dir.Path());
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // The folder is shared by all 40 rounds, so each new child starts on top of whatever the
    // previous one left when it died.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(fds[0]);
      // Does not return, so the child cannot fall through into the parent's checks or start
      // further rounds.
      WriteForever(folder, fds[1]);
    }
    ::close(fds[1]);
    char go = 0;
    // The parent has closed its own write end by now, so a child that dies before writing makes
    // this read return 0 and fail the test, where it would otherwise block.
    ASSERT_EQ(::read(fds[0], &go, 1), 1);  // bounded: the child writes it first thing
    ::close(fds[0]);
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 30000));
    // SIGKILL cannot be caught, so the child gets no chance to finish a write or tidy up.
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Shows that the signal ended the child and that it had not already exited by itself.
    ASSERT_TRUE(WIFSIGNALED(status));

    std::string text;
    // Each check depends on the file being there: the kill may come before the first write, and
    // the writer itself unlinks "failed" and "removed" now and then. Absence is allowed, half a
    // file is not.
    if (Present(dir.File("0"))) {
      EXPECT_TRUE(ReadSuccessMarker(folder));
    }
    if (ReadFailureFile(folder, text)) {
      EXPECT_TRUE(IsRunOfFailures(text)) << '"' << text << '"';
    }
    if (ReadLastFailureFile(folder, text)) {
      bool known = false;
      for (const char* f : kLastFailures)
        known = known || text == f;
      EXPECT_TRUE(known) << '"' << text << '"';
    }
    JobRetryState state(folder);
    if (Present(dir.File("retry"))) {
      EXPECT_TRUE(state.ReadRetryData());
      EXPECT_GE(state.m_lastFailureMinute, 1000u);
    }
    std::vector<uint32_t> sizes;
    if (Present(dir.File("pending"))) {
      EXPECT_TRUE(ReadPendingSizes(folder.Child(U8("pending")), sizes));
      // 0 stands for a slot that was skipped over and not yet filled.
      for (uint32_t s : sizes)
        EXPECT_TRUE(s == 0 || s >= 100000) << s;
    }
    if (ReadJobFile(folder.Child(U8("removed")), text)) {
      EXPECT_TRUE(text.empty() || text.back() == '\n') << '"' << text << '"';
    }
    // A child killed in the middle of a write can leave its temporary file behind; clearing them
    // here keeps them from piling up over the rounds.
    RemoveTemporaryFiles(folder);
  }
}

}  // namespace

}  // namespace orv::downloads

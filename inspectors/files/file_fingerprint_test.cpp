// The fingerprint of a "file": what a cached result that read a file depends on.
#include <gtest/gtest.h>

#include <string>

#include "foundation/files/file_location.h"
#include "inspectors/files/filesystem_object.h"
#include "testing/foundation/test_support.h"

namespace orv::file_inspectors {

using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::files;

namespace {

// A fresh fingerprinter for each call, so two sums can be compared without anything left over from
// an earlier value.
std::uint32_t Sum(const file& value) {
  Fingerprinter fingerprinter;
  fingerprinter << value;
  return fingerprinter.sum;
}

// Builds the location from text or from the path's raw bytes; the second way is for names that are
// not valid UTF-8.
file FileAt(const std::string& path, bool bytes) {
  if (!bytes)
    return file(filesystem_object(LocationAt(path)));
  const auto* p = reinterpret_cast<const uint8_t*>(path.data());
  return file(filesystem_object(FileLocation(UStringRef<Binary8Bit>(p, p + path.size()))));
}

TEST(FileFingerprint, SameForTextAndBytesOfOnePath) {
  TempFolder dir;
  WriteFile(dir.File("a"), "abc");
  EXPECT_EQ(Sum(FileAt(dir.File("a"), false)), Sum(FileAt(dir.File("a"), true)));
}

// The bytes 0xff and 0xfe never occur in UTF-8. The two names differ only in that byte and the
// contents are equal, so the size cannot tell the files apart.
TEST(FileFingerprint, ANameThatIsNotTextIsFingerprinted) {
  TempFolder dir;
  WriteFile(dir.File("bad\xff"), "abc");
  WriteFile(dir.File("bad\xfe"), "abc");
  std::uint32_t one = 0;
  ASSERT_NO_THROW(one = Sum(FileAt(dir.File("bad\xff"), true)));
  EXPECT_NE(one, Sum(FileAt(dir.File("bad\xfe"), true)));
}

TEST(FileFingerprint, FollowsTheSize) {
  TempFolder dir;
  WriteFile(dir.File("a"), "abc");
  std::uint32_t before = Sum(FileAt(dir.File("a"), false));
  WriteFile(dir.File("a"), "abcd");
  // FileAt is called again after the write, so the sum is that of a new object for a file grown
  // from 3 to 4 bytes.
  EXPECT_NE(Sum(FileAt(dir.File("a"), false)), before);
}

}  // namespace

}  // namespace orv::file_inspectors

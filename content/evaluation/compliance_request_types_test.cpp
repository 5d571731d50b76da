/*
 * Checks that the three compliance words hold exactly their bytes, that repeated calls give the
 * same view, and that they can be read during static initialisation and from several threads at
 * once. The start-up reads are stored in namespace-scope constants, which a test compares later.
 */
#include "content/evaluation/compliance_request_types.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <thread>
#include <vector>

namespace orv::evaluation {

using namespace orv::base;

namespace {

// Copies by the view's length, not up to a NUL, so a NUL counted into the view would show in the
// result.
std::string Text(const UStringRef<UTF8>& ref) {
  return std::string(reinterpret_cast<const char*>(ref.begin()), ref.SizeInUnits());
}

// Read while this file's statics are being made, as a table of handlers built at start-up
// would read them.
const std::string kOpenAtStartUp = Text(xDatClientComplianceTypeOpen());
const std::size_t kProgressSizeAtStartUp = xDatClientComplianceTypeProgress().SizeInUnits();

TEST(ComplianceRequestTypes, EachHoldsExactlyTheBytesOfItsWord) {
  struct Case {
    // A pointer to the function, not its result, so that the loop can call it again and compare
    // addresses.
    const UStringRef<UTF8>& (*get)();
    const char* word;
    std::size_t size;
  };
  const Case cases[] = {
      {xDatClientComplianceTypeOpen, "Open", 4},
      {xDatClientComplianceTypeClose, "Close", 5},
      {xDatClientComplianceTypeProgress, "Progress", 8},
  };
  for (const Case& c : cases) {
    const UStringRef<UTF8>& ref = c.get();
    EXPECT_EQ(ref.SizeInUnits(), c.size) << c.word;
    EXPECT_EQ(Text(ref), c.word);
    EXPECT_EQ(Text(ref).find('\0'), std::string::npos) << c.word;
    // Set once: every call gives the same view of the same text.
    EXPECT_EQ(&c.get(), &ref) << c.word;
    EXPECT_EQ(c.get().begin(), ref.begin()) << c.word;
  }
}

TEST(ComplianceRequestTypes, AreSetForCodeThatRunsDuringStaticInitialisation) {
  EXPECT_EQ(kOpenAtStartUp, "Open");
  EXPECT_EQ(kProgressSizeAtStartUp, 8u);
}

TEST(ComplianceRequestTypes, FirstUseFromManyThreadsAtOnceSeesOneValue) {
  std::vector<std::thread> threads;
  // Sized before the threads start and never grown; each thread writes only its own element, so no
  // lock is needed, and the joins come before the reads.
  std::vector<const unsigned char*> seen(8, nullptr);
  for (std::size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&seen, i] { seen[i] = xDatClientComplianceTypeClose().begin(); });
  for (std::thread& t : threads)
    t.join();
  for (const unsigned char* p : seen)
    EXPECT_EQ(p, xDatClientComplianceTypeClose().begin());
  EXPECT_EQ(Text(xDatClientComplianceTypeClose()), "Close");
}

}  // namespace

}  // namespace orv::evaluation

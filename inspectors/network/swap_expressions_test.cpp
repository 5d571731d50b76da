// Swap, pending login and the BIOS through the engine: swap lists of the test's own, this
// machine's against /proc/swaps and swapon(8), and the cache's life under cache clearing.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "inspectors/network/swap.h"
#include "relevance/engine/cache_registration.h"
#include "testing/foundation/test_support.h"
#include "testing/relevance/expression_table.h"

namespace orv::network {

using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

using namespace expression_table;  // Evaluate, kNone

// size and total amount share one getter, so a right answer shows the same number twice.
const char* const kAmounts =
    "(size of it, total amount of it, used amount of it, free amount of it) of swap";

// Sizes and used amounts are in KiB, as in the kernel's list. The space in the second file name is
// written \040, which keeps it one word for the parser.
std::string List(long long size1, long long used1, long long size2, long long used2) {
  return "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n"
         "/dev/sda2                               partition\t" +
         std::to_string(size1) + "\t\t" + std::to_string(used1) +
         "\t\t-2\n"
         "/swap\\040file                          file\t\t" +
         std::to_string(size2) + "\t\t" + std::to_string(used2) + "\t\t-3\n";
}

std::string Amounts(long long total, long long used) {
  std::string t = std::to_string(total);
  return "( integer, integer, integer, integer ): " + t + ", " + t + ", " + std::to_string(used) +
         ", " + std::to_string(total - used);
}

class SwapOnFixtures : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSwapCacheForTesting();
    list_ = dir_.File("swaps");
    SetSwapListPath(list_);
  }
  void TearDown() override {
    // An empty path selects /proc/swaps again for the tests that follow.
    SetSwapListPath("");
    ResetSwapCacheForTesting();
  }
  // Takes the instant by value because ClearSwapCache needs an lvalue to bind its non-const
  // reference.
  void Clear(Instant at) { ClearSwapCache(at, nullptr); }

  TempFolder dir_;
  std::string list_;
};

TEST_F(SwapOnFixtures, SumsTheAreas) {
  WriteFile(list_, List(1048572, 1024, 524284, 0));
  // 1048572 + 524284 = 1572856 KiB, which is 1610604544 bytes; 1024 KiB used is 1048576 bytes.
  EXPECT_EQ(Evaluate(kAmounts, {}), Amounts((1048572LL + 524284) * 1024, 1024LL * 1024));
}

TEST_F(SwapOnFixtures, NoSwapAreasMeasureZero) {
  WriteFile(list_, "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n");
  EXPECT_EQ(Evaluate(kAmounts, {}), Amounts(0, 0));
}

TEST_F(SwapOnFixtures, NeverMeasuredHasNoAmounts) {
  // In turn: no header, a size that is not a number, more used than the area holds, and a wrong
  // first column name. No reset is needed between them, since a failed measurement does not raise
  // the valid flag and each evaluation reads the list anew.
  for (const char* text : {"", "Filename Type Size Used Priority\n/dev/x partition 12x 0 -2\n",
                           "Filename Type Size Used Priority\n/dev/x partition 10 11 -2\n",
                           "Name Type Size Used Priority\n"}) {
    WriteFile(list_, text);
    EXPECT_EQ(Evaluate("exists swap", {}), "boolean: True") << text;
    for (const char* amount : {"size", "total amount", "used amount", "free amount"})
      EXPECT_EQ(Evaluate(std::string(amount) + " of swap", {}), kNone) << text << amount;
  }
  SetSwapListPath(dir_.File("missing"));
  EXPECT_EQ(Evaluate("total amount of swap", {}), kNone);
}

TEST_F(SwapOnFixtures, CacheLivesSixHundredSeconds) {
  WriteFile(list_, List(100, 10, 0, 0));
  const std::string first = Amounts(102400, 10240);
  EXPECT_EQ(Evaluate(kAmounts, {}), first);
  const Instant measured = SwapCacheTime();
  WriteFile(list_, List(200, 20, 0, 0));
  const std::string second = Amounts(204800, 20480);
  // Fresh: the list is not read again.
  EXPECT_EQ(Evaluate(kAmounts, {}), first);
  // The measuring instant itself and the one exactly 600 seconds later both lie inside the cache's
  // life, so the first amounts stay.
  Clear(measured);
  Clear(measured + TimeInterval::Second() * 600);
  EXPECT_EQ(Evaluate(kAmounts, {}), first);
  // One second past the life lowers the flag; the next evaluation reads 200 KiB as 204800 bytes.
  Clear(measured + TimeInterval::Second() * 601);
  EXPECT_EQ(Evaluate(kAmounts, {}), second);

  // A clock moved back expires it too.
  WriteFile(list_, List(300, 30, 0, 0));
  // One unit before the measuring instant is already outside the window.
  Clear(SwapCacheTime() - TimeInterval(1));
  EXPECT_EQ(Evaluate(kAmounts, {}), Amounts(307200, 30720));

  // A failing measurement keeps the stale values, and so does a full clear before it.
  SetSwapListPath(dir_.File("missing"));
  ClearInspectorCaches(true);
  EXPECT_EQ(Evaluate(kAmounts, {}), Amounts(307200, 30720));
  // The failed attempt left the flag down, so a readable list is picked up without another clear.
  SetSwapListPath(list_);
  WriteFile(list_, List(400, 40, 0, 0));
  EXPECT_EQ(Evaluate(kAmounts, {}), Amounts(409600, 40960));
}

// This machine's swap areas: the amounts are /proc/swaps' and swapon's.
TEST(SwapOfThisMachine, AgreesWithSwapon) {
  ORV_REQUIRE_TOOL("swapon", "awk");
  ResetSwapCacheForTesting();
  // NR > 1 skips the header. The list counts KiB, hence the factor 1024, while swapon is asked for
  // bytes. With no swap areas both scripts print zeros.
  std::string fromProc = CheckedOutput(
      "awk 'NR > 1 { s += $3; u += $4 } END { printf \"%d %d\", s * 1024, u * 1024 }' "
      "/proc/swaps");
  std::string fromSwapon = CheckedOutput(
      "swapon --show=SIZE,USED --bytes --noheadings --raw | "
      "awk '{ s += $1; u += $2 } END { printf \"%d %d\", s, u }'");
  std::string answer = Evaluate("(total amount of it, used amount of it) of swap", {});
  std::istringstream p(fromProc);
  long long total = 0, used = 0;
  p >> total >> used;
  // Used swap moves; only the areas' sizes are fixed between the readings.
  EXPECT_EQ(answer.rfind("( integer, integer ): " + std::to_string(total) + ", ", 0), 0u)
      << answer << " / " << fromProc;
  std::istringstream s(fromSwapon);
  long long swaponTotal = -1;
  s >> swaponTotal;
  EXPECT_EQ(swaponTotal, total) << fromSwapon;
  EXPECT_EQ(Evaluate("size of swap = total amount of swap", {}), "boolean: True");
  // The free amount is derived from the same measurement as the other two, so this holds exactly
  // even while swap use is changing.
  EXPECT_EQ(Evaluate("(free amount of it = total amount of it - used amount of it) of swap", {}),
            "boolean: True");
  ResetSwapCacheForTesting();
}

TEST(PendingLoginAndBios, HaveTheirFixedAnswers) {
  // Bios_of_world throws NoSuchObject, so exists is False and the properties have nothing to start
  // from.
  EXPECT_EQ(Evaluate("pending login", {}), "boolean: False");
  EXPECT_EQ(Evaluate("exists bios", {}), "boolean: False");
  EXPECT_EQ(Evaluate("date of bios", {}), kNone);
  EXPECT_EQ(Evaluate("version of bios", {}), kNone);
  EXPECT_EQ(Evaluate("bios as string", {}), kNone);
}

}  // namespace

}  // namespace orv::network

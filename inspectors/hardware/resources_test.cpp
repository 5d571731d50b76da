// Processors, memory and power: package topologies and brands as fixture trees, the real
// machine against lscpu, nproc and /proc/meminfo, and the power texts as a table.
#include <gtest/gtest.h>

#include <unistd.h>

#include <map>
#include <string>

#include "foundation/base/time/instant.h"
#include "inspectors/hardware/machine_sources.h"
#include "testing/inspectors/machine_test_support.h"
#include "inspectors/hardware/memory_power.h"
#include "inspectors/hardware/processors.h"
#include "testing/foundation/test_support.h"
#include "testing/relevance/expression_table.h"

namespace orv::hardware {

namespace {

using expression_table::Evaluate;
using expression_table::kNone;

// A null model or a negative chip or core leaves its line out, which is how the fixtures imitate
// kernels that do not report them. The vendor_id and flags lines are there to be skipped by the
// parser.
std::string Block(int number, int chip, int core, const char* model = "Example Core 9",
                  const char* mhz = "2445.404") {
  std::string b = "processor\t: " + std::to_string(number) + "\nvendor_id\t: Example\n";
  if (model != nullptr)
    b += std::string("model name\t: ") + model + "\n";
  b += std::string("cpu MHz\t\t: ") + mhz + "\n";
  if (chip >= 0)
    b += "physical id\t: " + std::to_string(chip) + "\n";
  if (core >= 0)
    b += "core id\t\t: " + std::to_string(core) + "\n";
  return b + "flags\t\t: fpu sse\n\n";
}

// A row holds the fixture files and the expected answers as the evaluator prints them, type
// included; kNone stands for an expression without a value.
struct Topology {
  const char* id;
  std::string cpuinfo;
  const char* present;
  const char* online;
  const char* count;
  const char* cores;
  const char* threads;
  const char* smt;
};

// Processors are dealt out package by package, and core ids start again at 0 in each. Blocks(8, 8,
// 2) puts processor 5 on chip 0, core 2; Blocks(8, 4, 1) puts it on chip 1, core 1.
std::string Blocks(int n, int perChip, int perCore) {
  std::string text;
  for (int i = 0; i < n; ++i)
    text += Block(i, i / perChip, (i % perChip) / perCore);
  return text;
}

// Processors 0-7 but 4 and 6 offline: the kernel lists only the online ones.
std::string OfflineTwo() {
  // Processors 5 and 7 get chip 1 with cores 0 and 1, so that package has one thread per core left
  // while package 0 keeps two.
  std::string text;
  for (int i : {0, 1, 2, 3, 5, 7})
    text += Block(i, i < 4 ? 0 : 1, (i % 4) / 2);
  return text;
}

// The thread column is per package, cores times threads per core. For offline-processors the first
// package has cores 0 and 1, and processors 0 and 1 share core 0, so 2 * 2 = 4, although six
// processors are online. In no-core-ids all three processors fall on the one core -1, which makes
// 1 * 3 = 3 and counts as SMT.
const Topology kTopologies[] = {
    {"one-package-smt", Blocks(8, 8, 2), "0-7", "0-7", "integer: 1", "integer: 4", "integer: 8",
     "boolean: True"},
    {"two-packages", Blocks(8, 4, 1), "0-7", "0-7", "integer: 2", "integer: 4", "integer: 4",
     "boolean: False"},
    {"no-core-ids", Block(0, 0, -1) + Block(1, 0, -1) + Block(2, 0, -1), "0-2", "0-2", "integer: 1",
     "integer: 1", "integer: 3", "boolean: True"},
    {"no-physical-ids", Block(0, -1, -1) + Block(1, -1, -1), "0-1", "0-1", "integer: 1",
     "integer: 1", "integer: 2", "boolean: True"},
    // A package is counted from the physical ids of the online processors, not from
    // processors over cores.
    {"offline-processors", OfflineTwo(), "0-7", "0-3,5,7", "integer: 2", "integer: 2", "integer: 4",
     "boolean: True"},
    {"nothing-online", "", "0-3", "", kNone, kNone, kNone, kNone},
};

// GoogleTest finds this by argument lookup and prints the row's id in its messages instead of the
// raw bytes of the struct.
void PrintTo(const Topology& t, std::ostream* os) {
  *os << t.id;
}

// Each fixture starts with forgotten processors: a clearing far from the last one.
std::int64_t clearAt = 0;
// The step is 100000 seconds, almost 28 hours, so a call clears even after a test has moved the
// last clearing six hours past clearAt.
void Forget() {
  clearAt += 100000000000LL;
  ClearProcessorCache(clearAt);
}

// The processor cache and the counts outlive a test, so each row must forget them on entering and
// on leaving its fixture root.
class Topologies : public ::testing::TestWithParam<Topology> {
 protected:
  void SetUp() override {
    const Topology& t = GetParam();
    machine_test::WriteTree(root_.Path(),
                            {{"proc/cpuinfo", t.cpuinfo},
                             {"sys/devices/system/cpu/present", std::string(t.present) + "\n"},
                             {"sys/devices/system/cpu/online", std::string(t.online) + "\n"}});
    SetMachineRoot(root_.Path());
    // Clearing comes after the root is switched, so that whatever is gathered next comes from the
    // fixture.
    Forget();
  }
  void TearDown() override {
    // Back to the real root while root_ still exists; the member is destroyed only after TearDown.
    SetMachineRoot("/");
    Forget();
  }
  TempFolder root_;
};

// Evaluating cpupackage in the first expression gathers the counts; the later ones find them kept,
// since nothing clears in between.
TEST_P(Topologies, Counts) {
  const Topology& t = GetParam();
  EXPECT_EQ(Evaluate("count of cpupackage", {}), t.count);
  EXPECT_EQ(Evaluate("core of cpupackage", {}), t.cores);
  EXPECT_EQ(Evaluate("thread of cpupackage", {}), t.threads);
  EXPECT_EQ(Evaluate("smt enabled of cpupackage", {}), t.smt);
  EXPECT_EQ(Evaluate("exists smt capable of cpupackage", {}), "boolean: False");
}

INSTANTIATE_TEST_SUITE_P(Table, Topologies, ::testing::ValuesIn(kTopologies),
                         machine_test::RowName());

TEST(Processors, NumbersStatesAndTheBrandOfAnyOnlineProcessor) {
  TempFolder root;
  // cpu 0 is offline and has no block; cpu 1, the first online one, shows no model name, and
  // cpu 2 (another core) does: every processor shows the brand of the lowest-numbered online
  // processor that has one, whatever the others say.
  machine_test::WriteTree(
      root.Path(),
      {{"proc/cpuinfo", Block(1, 0, 0, nullptr, "4600.000") +
                            Block(2, 0, 1, "Intel(R) Xeon(R) CPU E5-2680 v4 @ 2.40GHz") +
                            Block(3, 0, 2, "Other")},
       {"sys/devices/system/cpu/present", "0-3\n"},
       {"sys/devices/system/cpu/online", "1-3\n"}});
  SetMachineRoot(root.Path());
  Forget();
  // Counted from the present list, so the offline cpu 0 is included.
  EXPECT_EQ(Evaluate("number of processors", {}), "integer: 4");
  EXPECT_EQ(Evaluate("states of processors", {}),
            "plural string: offline | online | online | online");
  EXPECT_EQ(Evaluate("ids of processors", {}), "plural integer: 0 | 1 | 2 | 3");
  // Processor 2 is cpu 1, because positions start at 1 and kernel numbers at 0. Its rate
  // "4600.000" is cut to 4600.
  EXPECT_EQ(Evaluate("speed of processor 2 = 4600 * mhz", {}), "boolean: True");
  // cpu 0 has no cpuinfo block, so its speed stays 0 and the property does not exist.
  EXPECT_EQ(Evaluate("speed of processor 1", {}), kNone);
  // A single value shows that the brand is shared: neither the missing name of cpu 1 nor "Other"
  // of cpu 3 appears.
  EXPECT_EQ(Evaluate("unique values of brand strings of processors", {}),
            "plural string with multiplicity: Intel(R) Xeon(R) CPU E5-2680 v4 @ 2.40GHz");
  // The main processor is the offline cpu 0, which has the shared brand too. "Intel " goes and the
  // text is cut at " CPU", leaving "Xeon".
  EXPECT_EQ(Evaluate("family name of main processor", {}), "string: Xeon");
  // The numbers just outside 1 to 4 give no object.
  EXPECT_EQ(Evaluate("exists processor 0", {}), "boolean: False");
  EXPECT_EQ(Evaluate("exists processor 5", {}), "boolean: False");
  EXPECT_EQ(Evaluate("index of processor 4", {}), "integer: 4");
  EXPECT_EQ(Evaluate("exists fputype of processor 1", {}), "boolean: False");
  SetMachineRoot("/");
  Forget();
}

// With the model name line left out the brand stays empty: the brand property disappears, but the
// family name falls back to the type.
TEST(Processors, WithoutABrandTheFamilyNameIsTheType) {
  TempFolder root;
  machine_test::WriteTree(root.Path(), {{"proc/cpuinfo", Block(0, 0, 0, nullptr)},
                                        {"sys/devices/system/cpu/present", "0\n"},
                                        {"sys/devices/system/cpu/online", "0\n"}});
  SetMachineRoot(root.Path());
  Forget();
  EXPECT_EQ(Evaluate("exists brand string of processor 1", {}), "boolean: False");
  EXPECT_EQ(Evaluate("family name of processor 1 = type of processor 1", {}), "boolean: True");
  SetMachineRoot("/");
  Forget();
}

// The brand is held twice, in the cached processor and in the counts, so "Second" can appear only
// when a clearing drops both.
TEST(Processors, TheCacheKeepsAProcessorUntilSixHoursHavePassed) {
  TempFolder root;
  machine_test::WriteTree(root.Path(), {{"proc/cpuinfo", Block(0, 0, 0, "First")},
                                        {"sys/devices/system/cpu/present", "0\n"},
                                        {"sys/devices/system/cpu/online", "0\n"}});
  SetMachineRoot(root.Path());
  Forget();
  EXPECT_EQ(Evaluate("brand string of processor 1", {}), "string: First");
  // Only cpuinfo is written again here; the later evaluations still need the present and online
  // lists written above.
  machine_test::WriteTree(root.Path(), {{"proc/cpuinfo", Block(0, 0, 0, "Second")}});
  ClearProcessorCache(clearAt + 21600000000LL);  // exactly six hours: kept
  EXPECT_EQ(Evaluate("brand string of processor 1", {}), "string: First");
  // One microsecond over the limit. It is measured from clearAt because the refused call before
  // did not move the time of the last clearing.
  ClearProcessorCache(clearAt + 21600000001LL);
  EXPECT_EQ(Evaluate("brand string of processor 1", {}), "string: Second");
  SetMachineRoot("/");
  Forget();
}

struct Brand {
  const char* brand;
  const char* family;
};
// The rows cover both vendor rules and the spacing. A marker at the end or before a letter turns
// into a space, so "Example(TM)" keeps a trailing one; a marker between two spaces just vanishes
// and leaves both. The vendor cut drops everything from " CPU" or " Processor" on, model number
// included when it follows: "Opteron Processor 6376" ends as "Opteron".
const Brand kBrands[] = {
    {"Intel(R) Core(TM) i7-9700 CPU @ 3.00GHz", "Core i7-9700"},
    {"Intel(R) Xeon(R) CPU E5-2680", "Xeon"},
    {"AMD Opteron(tm) Processor 6376", "Opteron"},
    {"AMD EPYC 7B13 64-Core Processor", "EPYC 7B13 64-Core"},
    {"Example(TM)", "Example "},
    {"Example(r)x", "Example x"},
    {"Generic (R) chip", "Generic  chip"},
};

TEST(Processors, FamilyNames) {
  for (const Brand& b : kBrands)
    EXPECT_EQ(FamilyName(b.brand), b.family) << b.brand;
}

// The trailing newline of the kernel file is accepted, whereas a reversed range or a letter
// empties the whole result.
TEST(Processors, CpuLists) {
  EXPECT_EQ(ParseCpuList("0-3,8\n"), (std::vector<unsigned>{0, 1, 2, 3, 8}));
  EXPECT_EQ(ParseCpuList("5"), (std::vector<unsigned>{5}));
  EXPECT_TRUE(ParseCpuList("3-1").empty());
  EXPECT_TRUE(ParseCpuList("0-x").empty());
  EXPECT_TRUE(ParseCpuList("").empty());
}

// The C locale keeps the labels in English so that they can be searched for. The value runs from
// the first non-blank after the colon to the end of the line; an absent label gives an empty
// string.
std::string LscpuField(const std::string& name) {
  std::string out = CommandOutput("LC_ALL=C lscpu");
  std::size_t at = out.find(name + ":");
  if (at == std::string::npos)
    return std::string();
  std::size_t b = out.find_first_not_of(' ', at + name.size() + 1);
  return out.substr(b, out.find('\n', b) - b);
}

TEST(ThisMachine, ProcessorsAgreeWithLscpuAndNproc) {
  ORV_REQUIRE_TOOL("lscpu", "nproc");
  // Drops what earlier tests cached, so the comparison uses a reading of this machine.
  Forget();
  std::string configured = CommandOutput("nproc --all");
  // Command output ends in a newline that the evaluator's text lacks. If nothing but newlines came
  // back, npos + 1 is 0 and the string becomes empty.
  configured.erase(configured.find_last_not_of("\n") + 1);
  EXPECT_EQ(Evaluate("number of processors", {}), "integer: " + configured);
  // The kernel lists a block per online processor, so the number of blocks must match the
  // processors whose state is online.
  std::string online = CommandOutput("grep -c ^processor /proc/cpuinfo");
  online.erase(online.find_last_not_of("\n") + 1);
  EXPECT_EQ(Evaluate("number of processors whose (state of it = \"online\")", {}),
            "integer: " + online);
  EXPECT_EQ(Evaluate("count of cpupackage", {}), "integer: " + LscpuField("Socket(s)"));
  EXPECT_EQ(Evaluate("core of cpupackage", {}), "integer: " + LscpuField("Core(s) per socket"));
  std::string perCore = LscpuField("Thread(s) per core");
  // Any thread count other than 1 per core must read as enabled.
  EXPECT_EQ(Evaluate("smt enabled of cpupackage", {}),
            std::string("boolean: ") + (perCore == "1" ? "False" : "True"));
  EXPECT_EQ(Evaluate("brand string of main processor", {}), "string: " + LscpuField("Model name"));
}

// Figures are in KiB: 8388608 * 1024 = 8589934592 total and 2097152 * 1024 = 2147483648 free. Used
// is their difference, 6442450944; MemAvailable plays no part in it.
TEST(Memory, FiguresOfAMeminfoText) {
  TempFolder root;
  machine_test::WriteTree(root.Path(),
                          {{"proc/meminfo",
                            "MemTotal:        8388608 kB\nMemFree:         2097152 kB\n"
                            "MemAvailable:    4000000 kB\n"}});
  SetMachineRoot(root.Path());
  EXPECT_EQ(Evaluate("size of ram", {}), "integer: 8589934592");
  EXPECT_EQ(Evaluate("total amount of random access memory", {}), "integer: 8589934592");
  EXPECT_EQ(Evaluate("free amount of ram", {}), "integer: 2147483648");
  EXPECT_EQ(Evaluate("used amount of ram", {}), "integer: 6442450944");
  // Without MemFree there is no ram object at all, not even one with a total. No clearing is
  // needed between the two trees because memory is not cached.
  machine_test::WriteTree(root.Path(), {{"proc/meminfo", "MemTotal:        8388608 kB\n"}});
  EXPECT_EQ(Evaluate("exists ram", {}), "boolean: False");
  SetMachineRoot("/");
}

TEST(ThisMachine, MemoryAgreesWithMeminfo) {
  std::string total = CommandOutput("awk '/^MemTotal:/ {print $2 * 1024}' /proc/meminfo");
  total.erase(total.find_last_not_of("\n") + 1);
  EXPECT_EQ(Evaluate("size of ram", {}), "integer: " + total);
  // Taking all three amounts from one ram value keeps the sum exact; separate readings could
  // differ as free memory changes.
  EXPECT_EQ(Evaluate("(used amount of it + free amount of it = total amount of it) of ram", {}),
            "boolean: True");
}

struct Power {
  std::int32_t flags;
  const char* text;
};
// Each row picks out a rule of precedence. 0x03 has two battery bits and names only the first,
// full. 0xC4 is 0x80 + 0x40 + 0x04: plugged in wins over the UPS. 0x40 and 0 have no battery bit,
// so only the supply part remains.
const Power kPowers[] = {
    {0x81, "full battery power plugged in"},  {0x03, "full battery power unplugged"},
    {0xC4, "low battery power plugged in"},   {0x40, "on ups"},
    {0x02, "normal battery power unplugged"}, {0, "unplugged"}};

TEST(PowerLevel, Texts) {
  for (const Power& p : kPowers)
    EXPECT_EQ(PowerLevelText(power_level{p.flags, 255}), p.text) << p.flags;
}

TEST(PowerLevel, ThisPlatformIsFullAndPluggedIn) {
  EXPECT_EQ(Evaluate("power level as string", {}), "string: full battery power plugged in");
  EXPECT_EQ(
      Evaluate("(full of it, plugged of it, normal of it, low of it, ups of it) of power level",
               {}),
      "( boolean, boolean, boolean, boolean, boolean ): True, True, False, False, False");
  // The starting values differ from the results expected of a full reading: the flags must become
  // 0x81 (0x80 + 0x01), while the level of 7 has to come back untouched.
  std::int32_t flags = 0x80;
  std::uint32_t level = 7;
  GetBatteryState(flags, level);
  EXPECT_EQ(flags, 0x81);
  EXPECT_EQ(level, 7u);
}

}  // namespace

}  // namespace orv::hardware

#include "relevance/engine/global_dependencies.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace orv::relevance_engine {

namespace {

int directCalls = 0;
void CountCall(Fingerprinter& f) {
  ++directCalls;
  f.AccumulateConstant(5);
}

std::string NameOf(const GlobalDependency* d) {
  return d == nullptr ? "<none>" : std::string(d->name.begin(), d->name.end());
}

// Registrations undone when the test ends, so tests do not see each other's.
class Registrations {
 public:
  ~Registrations() {
    for (auto& b : blocks_)
      Unregister_Global_Dependency(&b);
  }
  GlobalDependencyRegistrationBlock* Add(const std::string& name,
                                         GlobalDependency::FingerprintFunction f = &CountCall) {
    names_.push_back(name);
    GlobalDependencyRegistrationBlock* b = &blocks_.emplace_back();
    Register_Global_Dependency(b, sizeof *b, names_.back().c_str(), f);
    return b;
  }

 private:
  std::deque<std::string> names_;  // deques: nothing moves while registered
  std::deque<GlobalDependencyRegistrationBlock> blocks_;
};

// Numbers of the names given, by lookup (the registry may also hold the static
// dependencies of other test files, which sort after these "!"-names).
std::vector<std::string> FirstNames(std::size_t n) {
  std::vector<std::string> out;
  for (std::uint32_t i = 0; i < n; ++i)
    out.push_back(NameOf(LookupGlobalDependency(i)));
  return out;
}

TEST(GlobalDependencies, NumbersFollowTheNamesWhateverTheRegistrationOrder) {
  const std::vector<std::string> sortedNames = {"!A", "!AB", "!B", "!a"};
  for (const auto& order : std::vector<std::vector<std::string>>{
           {"!B", "!a", "!AB", "!A"}, {"!A", "!AB", "!B", "!a"}, {"!a", "!A", "!B", "!AB"}}) {
    Registrations r;
    for (const auto& name : order)
      r.Add(name);
    EXPECT_EQ(FirstNames(4), sortedNames);
  }
}

TEST(GlobalDependencies, BitsBelow31AndDirectFingerprintsFromThere) {
  Registrations r;
  std::vector<GlobalDependencyRegistrationBlock*> blocks;
  for (int i = 31; i >= 0; --i)  // registered backwards: numbering sorts them
    blocks.insert(blocks.begin(), r.Add("!d" + std::string(i < 10 ? "0" : "") + std::to_string(i)));
  ASSERT_EQ(NameOf(LookupGlobalDependency(31)), "!d31");

  Fingerprinter f;
  directCalls = 0;
  Fingerprint_Global(&f, blocks[0]);
  Fingerprint_Global(&f, blocks[30]);
  EXPECT_EQ(f.globals, (1u << 30) | 1u);
  EXPECT_EQ(f.sum, 0u);
  EXPECT_EQ(directCalls, 0);

  Fingerprint_Global(&f, blocks[31]);  // no bit of its own: its state goes into the sum
  EXPECT_EQ(f.globals, (1u << 30) | 1u);
  EXPECT_EQ(f.sum, 5u);
  EXPECT_EQ(directCalls, 1);
}

TEST(GlobalDependencies, LookupBeyondTheListFindsNothing) {
  Registrations r;
  r.Add("!only");
  EXPECT_EQ(NameOf(LookupGlobalDependency(0)), "!only");
  EXPECT_EQ(LookupGlobalDependency(1000), nullptr);
  EXPECT_EQ(LookupGlobalDependency(0xFFFFFFFFu), nullptr);
}

TEST(GlobalDependencies, OneUnregistrationRemovesEveryDependencyOfThatName) {
  Registrations r;
  GlobalDependencyRegistrationBlock first, second;
  Register_Global_Dependency(&first, sizeof first, "!twice", &CountCall);
  Register_Global_Dependency(&second, sizeof second, "!twice", &CountCall);
  r.Add("!x");
  EXPECT_EQ(FirstNames(3), (std::vector<std::string>{"!twice", "!twice", "!x"}));
  Unregister_Global_Dependency(&second);
  EXPECT_EQ(FirstNames(1), (std::vector<std::string>{"!x"}));
  Unregister_Global_Dependency(&first);  // already gone: nothing happens
  EXPECT_EQ(FirstNames(1), (std::vector<std::string>{"!x"}));
}

TEST(GlobalDependencies, MissingOrSmallBlocksAreRefused) {
  GlobalDependencyRegistrationBlock block;
  EXPECT_THROW(Register_Global_Dependency(nullptr, 256, "!n", &CountCall),
               GlobalDependencyRegistrationBlockTooSmall);
  EXPECT_THROW(Register_Global_Dependency(&block, 31, "!n", &CountCall),
               GlobalDependencyRegistrationBlockTooSmall);
  Register_Global_Dependency(&block, 32, "!n", &CountCall);
  EXPECT_EQ(NameOf(LookupGlobalDependency(0)), "!n");
  Unregister_Global_Dependency(&block);
}

TEST(GlobalDependencies, DependencyNodeRegistersForItsLifetime) {
  {
    DependencyNode node("!node", &CountCall);
    EXPECT_EQ(NameOf(LookupGlobalDependency(0)), "!node");
    Fingerprinter f;
    Fingerprint_Global(&f, node.Block());
    EXPECT_EQ(f.globals, 1u);
  }
  EXPECT_NE(NameOf(LookupGlobalDependency(0)), "!node");
}

}  // namespace

}  // namespace orv::relevance_engine

#include "foundation/files/json_value.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/base/bytes/stream_text.h"
#include "foundation/files/file_errors.h"
#include "testing/foundation/test_support.h"

namespace orv::files {

using namespace orv::base;

namespace {

UStringRef<UTF8> Ref(const std::string& s) {
  auto p = reinterpret_cast<const uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

std::string Str(const UStringRef<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

const SharingPtr<JSONValue>& Member(const SharingPtr<JSONValue>& object, const char* key) {
  const JSONObject& o = Get<JSONObject>(*object);
  auto found = o.members.find(Ref(key));
  if (found == o.members.end())
    throw std::runtime_error(std::string("no member ") + key);
  return found->second;
}

TEST(JSONValue, Examples) {
  SharingPtr<JSONValue> root = ParseJSONToTree(U8("{\"b\":[1,2.5],\"a\":\"x\"}"));
  const JSONObject& object = Get<JSONObject>(*root);
  const JSONArray& b = Get<JSONArray>(*object.members.find(U8("b"))->second);
  EXPECT_EQ(Get<JSONInteger>(*b.values[0]).value, 1);
  EXPECT_TRUE(JSONValueGet::TryGet<JSONInteger>(*b.values[1]).IsNull());
  EXPECT_EQ(JSONValueGet::TryGet<JSONFloat>(*b.values[1])->value, 2.5L);
  EXPECT_EQ(Str(Get<JSONString>(*Member(root, "a")).text.Ref()), "x");
}

TEST(JSONValue, DuplicateKeysKeepTheLastValue) {
  SharingPtr<JSONValue> root = ParseJSONToTree(U8("{\"k\":1,\"k\":[2]}"));
  EXPECT_EQ(Get<JSONObject>(*root).members.size(), 1u);
  EXPECT_TRUE(Member(root, "k")->IsArray());
}

TEST(JSONValue, MembersAreInKeyByteOrder) {
  SharingPtr<JSONValue> root =
      ParseJSONToTree(U8("{\"b\":1,\"a\":2,\"\":3,\"ab\":4,\"\xc3\xa9\":5,\"B\":6}"));
  std::string order;
  for (const auto& member : Get<JSONObject>(*root).members)
    order += "<" + Str(member.first.Ref()) + ">";
  EXPECT_EQ(order, "<><B><a><ab><b><\xc3\xa9>");
}

TEST(JSONValue, ArraysKeepTheirOrder) {
  SharingPtr<JSONValue> root = ParseJSONToTree(U8("[3,\"x\",null]"));
  const JSONArray& a = Get<JSONArray>(*root);
  ASSERT_EQ(a.values.size(), 3u);
  EXPECT_EQ(Get<JSONInteger>(*a.values[0]).value, 3);
  EXPECT_EQ(Str(Get<JSONString>(*a.values[1]).text.Ref()), "x");
  EXPECT_TRUE(a.values[2]->IsNull());
}

TEST(JSONValue, KindsOfNumbers) {
  SharingPtr<JSONValue> big = ParseJSONToTree(U8("18446744073709551615"));
  EXPECT_EQ(JSONValueGet::TryGet<JSONUnsignedInteger>(*big)->value, 18446744073709551615u);
  EXPECT_TRUE(JSONValueGet::TryGet<JSONInteger>(*big).IsNull());
  EXPECT_THROW(Get<JSONInteger>(*big), JSONTypeMismatch);
  EXPECT_FALSE(JSONValueGet::TryGet<JSONFloat>(*ParseJSONToTree(U8("1.5"))).IsNull());
  EXPECT_FALSE(JSONValueGet::TryGet<JSONFloat>(*ParseJSONToTree(U8("1e2"))).IsNull());
  EXPECT_FALSE(JSONValueGet::TryGet<JSONInteger>(*ParseJSONToTree(U8("2"))).IsNull());
  EXPECT_THROW(Get<JSONObject>(*ParseJSONToTree(U8("[]"))), JSONTypeMismatch);
}

TEST(JSONValue, DeepEquality) {
  EXPECT_TRUE(ParseJSONToTree(U8("{\"a\":[1,{\"c\":null}],\"b\":\"x\"}")) ==
              ParseJSONToTree(U8(" { \"b\" : \"x\" , \"a\" : [ 1 , { \"c\" : null } ] } ")));
  EXPECT_FALSE(ParseJSONToTree(U8("18446744073709551615")) ==
               ParseJSONToTree(U8("18446744073709551614")));
  EXPECT_FALSE(ParseJSONToTree(U8("1")) == ParseJSONToTree(U8("1.0")));
  EXPECT_FALSE(ParseJSONToTree(U8("[1,2]")) == ParseJSONToTree(U8("[1]")));
  EXPECT_FALSE(ParseJSONToTree(U8("{\"a\":1}")) == ParseJSONToTree(U8("{\"b\":1}")));
  EXPECT_FALSE(ParseJSONToTree(U8("\"a\"")) == ParseJSONToTree(U8("\"b\"")));
  EXPECT_TRUE(SharingPtr<JSONValue>() == SharingPtr<JSONValue>());
  EXPECT_FALSE(SharingPtr<JSONValue>() == ParseJSONToTree(U8("null")));
  SharingPtr<JSONValue> nan(new JSONFloat(__builtin_nanl("")));
  EXPECT_FALSE(nan == nan);
}

TEST(JSONValue, DefaultAddsRefuse) {
  JSONInteger scalar(1);
  EXPECT_THROW(scalar.AddValue(SharingPtr<JSONValue>(new JSONNull)), CannotAddJSONValue);
  JSONArray array;
  EXPECT_THROW(array.AddPair(CopiedUString<UTF8>(U8("k")), SharingPtr<JSONValue>(new JSONNull)),
               CannotAddJSONPair);
  EXPECT_STREQ(CannotAddJSONValue().what(), "CannotAddJSONValue");
}

TEST(JSONValue, MakerWithoutValue) {
  JSONValueMaker maker;
  EXPECT_THROW(maker.Result(), NoJSONValue);
  EXPECT_THROW(ParseJSONToTree(U8("")), InvalidJSON);
  EXPECT_THROW(ParseJSONToTree(U8("[1,")), InvalidJSON);
}

TEST(JSONValue, VisitorSeesEachKind) {
  struct Names : JSONVisitor {
    void Visit(const JSONString&) override { seen += "s"; }
    void Visit(const JSONInteger&) override { seen += "i"; }
    void Visit(const JSONUnsignedInteger&) override { seen += "u"; }
    void Visit(const JSONFloat&) override { seen += "f"; }
    void Visit(const JSONBool&) override { seen += "b"; }
    void Visit(const JSONNull&) override { seen += "n"; }
    void Visit(const JSONArray& a) override {
      seen += "[";
      for (const auto& v : a.values)
        v->Accept(*this);
      seen += "]";
    }
    void Visit(const JSONObject&) override { seen += "o"; }
    std::string seen;
  } names;
  ParseJSONToTree(U8("[\"x\",1,18446744073709551615,1.5,true,null,{}]"))->Accept(names);
  EXPECT_EQ(names.seen, "[siufbno]");
}

// Freeing takes constant stack depth: a chain far deeper than the parser allows, built by
// hand, is freed without overflowing the stack (which ASan would report).
TEST(JSONValue, FreeingADeepTreeDoesNotRecurse) {
  SharingPtr<JSONValue> root(new JSONArray);
  JSONValue* tip = root.Get();
  for (int i = 0; i < 200000; ++i) {
    SharingPtr<JSONValue> next(i % 2 ? static_cast<JSONValue*>(new JSONArray)
                                     : static_cast<JSONValue*>(new JSONObject));
    JSONValue* raw = next.Get();
    if (tip->IsArray())
      tip->AddValue(next);
    else
      tip->AddPair(CopiedUString<UTF8>(U8("k")), next);
    tip = raw;
  }
  root = SharingPtr<JSONValue>();
  SUCCEED();
}

// Chains of 200,000 arrays, and of 200,000 objects, built by hand, are freed from their
// root as well as from a link in the middle (whose upper part is freed after).
TEST(JSONValue, FreeingDeepChainsOfOneKindDoesNotRecurse) {
  for (bool arrays : {true, false}) {
    SharingPtr<JSONValue> root(arrays ? static_cast<JSONValue*>(new JSONArray)
                                      : static_cast<JSONValue*>(new JSONObject));
    SharingPtr<JSONValue> middle;
    JSONValue* tip = root.Get();
    for (int i = 0; i < 200000; ++i) {
      SharingPtr<JSONValue> next(arrays ? static_cast<JSONValue*>(new JSONArray)
                                        : static_cast<JSONValue*>(new JSONObject));
      if (arrays)
        tip->AddValue(next);
      else
        tip->AddPair(CopiedUString<UTF8>(U8("k")), next);
      tip = next.Get();
      if (i == 100000)
        middle = next;
    }
    root = SharingPtr<JSONValue>();
    middle = SharingPtr<JSONValue>();
  }
  SUCCEED();
}

// A tree of 200,000 levels holding 1,000,000 members in all, built by hand, and an object
// of 1,000,000 members from the parser (keys out of order, some twice) are built, read and
// freed within the sanitizers' stack and time.
TEST(JSONValue, LargeTreesAreBuiltAndFreed) {
  SharingPtr<JSONValue> root(new JSONArray);
  JSONValue* tip = root.Get();
  size_t members = 0;
  for (int level = 0; level < 200000; ++level) {
    SharingPtr<JSONValue> next(level % 2 ? static_cast<JSONValue*>(new JSONArray)
                                         : static_cast<JSONValue*>(new JSONObject));
    JSONValue* raw = next.Get();
    if (tip->IsArray()) {
      tip->AddValue(next);
    } else {
      tip->AddPair(CopiedUString<UTF8>(U8("k")), next);
      for (int m = 0; m < 9; ++m)
        tip->AddPair(CopiedUString<UTF8>(Ref("m" + std::to_string(m))),
                     SharingPtr<JSONValue>(new JSONInteger(m)));
      members += 10;
    }
    tip = raw;
  }
  EXPECT_EQ(members, 1000000u);
  root = SharingPtr<JSONValue>();

  std::string doc = "{";
  doc.reserve(16u << 20);
  for (int i = 0; i < 1000000; ++i) {
    doc += i ? ",\"" : "\"";
    doc += std::to_string((int64_t(i) * 7919) % 999983);
    doc += "\":";
    doc += std::to_string(i);
  }
  doc += "}";
  SharingPtr<JSONValue> flat = ParseJSONToTree(Ref(doc));
  const JSONObject& object = Get<JSONObject>(*flat);
  EXPECT_EQ(object.members.size(), 999983u);
  // Key 17 came at i = 17 * 7919^-1 mod 999983 first and again 999983 later; the last wins.
  size_t firstAt = 0;
  while ((firstAt * 7919) % 999983 != 17)
    ++firstAt;
  int64_t expected = int64_t(firstAt + 999983 < 1000000 ? firstAt + 999983 : firstAt);
  EXPECT_EQ(Get<JSONInteger>(*Member(flat, "17")).value, expected);
  EXPECT_TRUE(std::is_sorted(
      object.members.begin(), object.members.end(),
      [](const JSONMember& a, const JSONMember& b) { return JSONKeyLess()(a.first, b.first); }));
  flat = SharingPtr<JSONValue>();
}

// A tree of some MiB goes on from its heap blocks into blocks mapped on their own: every
// record reads back, the last made (at the end of the last block, whose unused pages are not
// counted) included; a record kept after its tree keeps the blocks, which are counted
// until the last holder goes. The second, larger tree is built in the blocks the first
// left, and beyond them.
TEST(JSONValue, LargeTreesContinueInMappedBlocks) {
  for (int tree = 0; tree < 2; ++tree) {
    const int kRecords = tree == 0 ? 30000 : 60000;
    std::string doc = "[";
    for (int i = 0; i < kRecords; ++i)
      doc += std::string(i ? "," : "") + "{\"n\":" + std::to_string(i) +
             ",\"s\":\"a text longer than fits inline " + std::to_string(i) + "\"}";
    doc += "]";
    const size_t before = JSONTreeMappedBytes();
    SharingPtr<JSONValue> root = ParseJSONToTree(Ref(doc));
    const size_t mapped = JSONTreeMappedBytes() - before;
    EXPECT_GT(mapped, 0u);
    EXPECT_EQ(mapped % size_t(sysconf(_SC_PAGESIZE)), 0u);
    const JSONArray& records = Get<JSONArray>(*root);
    ASSERT_EQ(records.values.size(), size_t(kRecords));
    for (int i = 0; i < kRecords; ++i) {
      ASSERT_EQ(Get<JSONInteger>(*Member(records.values[size_t(i)], "n")).value, i);
      ASSERT_EQ(Str(Get<JSONString>(*Member(records.values[size_t(i)], "s")).text.Ref()),
                "a text longer than fits inline " + std::to_string(i));
    }
    SharingPtr<JSONValue> last = records.values.back();
    root = SharingPtr<JSONValue>();
    EXPECT_EQ(JSONTreeMappedBytes() - before, mapped);
    EXPECT_EQ(Str(Get<JSONString>(*Member(last, "s")).text.Ref()),
              "a text longer than fits inline " + std::to_string(kRecords - 1));
    last = SharingPtr<JSONValue>();
    EXPECT_EQ(JSONTreeMappedBytes(), before);
  }
}

// The kB the process's pages hold of a field of /proc/self/smaps_rollup ("LazyFree": pages
// marked free to the kernel, which takes them back when memory is short); -1 when it cannot
// be read.
long RollupKiB(const std::string& field) {
  FILE* f = std::fopen("/proc/self/smaps_rollup", "r");
  if (f == nullptr)
    return -1;
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::string(line).rfind(field + ":", 0) == 0)
      kib = std::atol(line + field.size() + 1);
  }
  std::fclose(f);
  return kib;
}

// The mappings of the process advised for large pages (VmFlags "hg" in /proc/self/smaps).
int LargePageMappings() {
  FILE* f = std::fopen("/proc/self/smaps", "r");
  if (f == nullptr)
    return -1;
  char line[1024];
  int n = 0;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::strncmp(line, "VmFlags:", 8) == 0 && std::strstr(line, " hg") != nullptr)
      ++n;
  }
  std::fclose(f);
  return n;
}

// The minor page faults of the calling thread so far.
long MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt;
}

// A large tree's mapped blocks ask for no large pages (a fault of one on a machine short of
// free memory reclaims and compacts), and those a freed tree leaves for the next keep their
// pages: none is marked free to the kernel, which would take it back between two parses.
// The next tree of the size is built in them.
TEST(JSONValue, FreedTreeBlocksKeepTheirPagesForTheNext) {
  if (RollupKiB("LazyFree") < 0 || LargePageMappings() < 0)
    GTEST_SKIP() << "no /proc/self/smaps_rollup: the page states cannot be read";
  // Records of three long texts, so that the tree's mapped pages far outnumber those of its
  // heap blocks and its array of records.
  std::string doc = "[";
  for (int i = 0; i < 60000; ++i) {
    const std::string text = "a text longer than fits inline " + std::to_string(i);
    doc += std::string(i ? "," : "") + "{\"n\":" + std::to_string(i) + ",\"s\":\"" + text +
           "\",\"t\":\"" + text + " again\",\"u\":\"" + text + " once more\"}";
  }
  doc += "]";
  const int largeBefore = LargePageMappings();
  const long lazyBefore = RollupKiB("LazyFree");
  for (int round = 0; round < 2; ++round) {
    SharingPtr<JSONValue> root = ParseJSONToTree(Ref(doc));
    ASSERT_EQ(Get<JSONArray>(*root).values.size(), 60000u);
    EXPECT_EQ(LargePageMappings(), largeBefore) << "round " << round;
    const size_t mappedKiB = JSONTreeMappedBytes() >> 10;
    ASSERT_GT(mappedKiB, 4096u);
    root = SharingPtr<JSONValue>();
    // Every whole block is kept: what is marked free is far less than one.
    EXPECT_LT(RollupKiB("LazyFree") - lazyBefore, 1024) << "round " << round;
  }
  // The third tree is built in the pages the two before it touched: a block unmapped
  // instead of kept would fault every page of it in again.
  const long faultsBefore = MinorFaults();
  SharingPtr<JSONValue> root = ParseJSONToTree(Ref(doc));
  const long faults = MinorFaults() - faultsBefore;
  const long mappedPages = long(JSONTreeMappedBytes() / size_t(sysconf(_SC_PAGESIZE)));
  ASSERT_EQ(Get<JSONArray>(*root).values.size(), 60000u);
  EXPECT_LT(faults, mappedPages / 2) << "of " << mappedPages << " mapped pages";
}

// Freed trees leave more mapped blocks than the keep holds: it takes what it has room for,
// the others are unmapped, and the trees built next in the kept blocks read right.
TEST(JSONValue, BlocksPastTheKeepAreUnmapped) {
  std::string doc = "[";
  for (int i = 0; i < 60000; ++i)
    doc += std::string(i ? "," : "") + "{\"n\":" + std::to_string(i) +
           ",\"s\":\"a text longer than fits inline " + std::to_string(i) + "\"}";
  doc += "]";
  const size_t before = JSONTreeMappedBytes();
  constexpr size_t kBlock = size_t(2) << 20;
  for (int round = 0; round < 2; ++round) {
    std::vector<SharingPtr<JSONValue>> trees;
    // More than 40 blocks of 2 MiB at once, so that the keep is full before the last go.
    while (JSONTreeMappedBytes() - before < 56 * kBlock)
      trees.push_back(ParseJSONToTree(Ref(doc)));
    for (const SharingPtr<JSONValue>& tree : trees) {
      const JSONArray& records = Get<JSONArray>(*tree);
      ASSERT_EQ(records.values.size(), 60000u) << "round " << round;
      ASSERT_EQ(Get<JSONInteger>(*Member(records.values[59999], "n")).value, 59999);
      ASSERT_EQ(Str(Get<JSONString>(*Member(records.values[30000], "s")).text.Ref()),
                "a text longer than fits inline 30000");
    }
    trees.clear();
    EXPECT_EQ(JSONTreeMappedBytes(), before) << "round " << round;
  }
}

// A subtree shared with another holder survives the tree it came from.
TEST(JSONValue, SharedSubtreeOutlivesItsTree) {
  SharingPtr<JSONValue> kept;
  {
    SharingPtr<JSONValue> root = ParseJSONToTree(U8("{\"a\":[[1],[2]]}"));
    kept = Member(root, "a");
  }
  EXPECT_TRUE(kept == ParseJSONToTree(U8("[[1],[2]]")));
}

// A large parsed tree (its shared leaves many, its blocks mapped) is freed while other
// holders keep some of its nodes: a shared leaf, a leaf of its own, a record, a leaf put
// into another tree. Its root also holds a subtree of that other tree, a node made by hand
// and one of its own records in a hand-made array, and some of its nodes were changed on
// the heap after parsing. Every kept node reads right, the arena stays until the last of
// them goes and then goes, and the other tree is untouched.
TEST(JSONValue, FreeingATreeKeepsWhatOthersHold) {
  std::string doc = "[";
  for (int k = 0; k < 60000; ++k)
    doc += std::string(k ? "," : "") + "{\"n\":" + std::to_string(k % 50) + ",\"s\":\"v" +
           std::to_string(k % 7) + "\",\"f\":" + std::to_string(k % 9) + ".5,\"t\":true,\"a\":[" +
           std::to_string(k % 5) + ",{\"u\":" + std::to_string(1000000 + k) + "}]}";
  doc += "]";
  const std::string longText = "a text longer than a node holds inside";
  SharingPtr<JSONValue> other = ParseJSONToTree(Ref("{\"b\":[1,2,{\"c\":\"" + longText + "\"}]}"));
  const size_t before = JSONTreeMappedBytes();
  SharingPtr<JSONValue> root = ParseJSONToTree(Ref(doc));
  const size_t mapped = JSONTreeMappedBytes() - before;
  ASSERT_GT(mapped, 0u);
  const JSONArray& records = Get<JSONArray>(*root);
  auto inner = [&](size_t k) { return Get<JSONArray>(*Member(records.values[k], "a")).values[1]; };
  SharingPtr<JSONValue> sharedLeaf = Member(records.values[7], "s");
  SharingPtr<JSONValue> ownLeaf = Member(inner(9), "u");
  SharingPtr<JSONValue> record = records.values[11];
  Member(other, "b")->AddValue(Member(records.values[13], "f"));
  root->AddValue(Member(other, "b"));
  root->AddValue(SharingPtr<JSONValue>(new JSONString(Ref(longText))));
  SharingPtr<JSONValue> byHand(new JSONArray);
  byHand->AddValue(records.values[15]);
  root->AddValue(byHand);
  byHand = SharingPtr<JSONValue>();
  static_cast<JSONString&>(*Member(records.values[17], "s")).text = Ref(longText);
  records.values[19]->AddPair(CopiedUString<UTF8>(Ref(longText)),
                              SharingPtr<JSONValue>(new JSONNull));
  inner(21)->AddPair(CopiedUString<UTF8>(U8("k")), SharingPtr<JSONValue>(new JSONNull));

  root = SharingPtr<JSONValue>();
  EXPECT_EQ(JSONTreeMappedBytes() - before, mapped);
  EXPECT_EQ(Str(Get<JSONString>(*sharedLeaf).text.Ref()), "v0");
  EXPECT_EQ(Get<JSONInteger>(*ownLeaf).value, 1000009);
  EXPECT_EQ(Get<JSONInteger>(*Member(record, "n")).value, 11);
  EXPECT_EQ(Get<JSONInteger>(*Member(Get<JSONArray>(*Member(record, "a")).values[1], "u")).value,
            1000011);
  const JSONArray& b = Get<JSONArray>(*Member(other, "b"));
  ASSERT_EQ(b.values.size(), 4u);
  EXPECT_EQ(Get<JSONInteger>(*b.values[1]).value, 2);
  EXPECT_EQ(Str(Get<JSONString>(*Member(b.values[2], "c")).text.Ref()), longText);
  EXPECT_EQ(Get<JSONFloat>(*b.values[3]).value, 4.5L);
  sharedLeaf = SharingPtr<JSONValue>();
  ownLeaf = SharingPtr<JSONValue>();
  record = SharingPtr<JSONValue>();
  EXPECT_EQ(JSONTreeMappedBytes() - before, mapped);  // the other tree holds a leaf of it
  other = SharingPtr<JSONValue>();
  EXPECT_EQ(JSONTreeMappedBytes(), before);
}

// Keys of every length, long ones repeated across records (shared within the tree) and
// more distinct ones than the maker remembers; a record kept after its tree, a record
// changed after parsing and a key copied out all keep their bytes.
TEST(JSONValue, KeysOfEveryLengthSurviveSharingAndChange) {
  std::vector<std::string> keys;
  for (size_t n = 0; n <= 40; ++n)
    keys.push_back(std::string(n, char('a' + n % 26)));
  for (int i = 0; i < 300; ++i)
    keys.push_back("distinct-key-" + std::to_string(i));
  keys.push_back("esc\"aped\\key\xc3\xa9");
  auto text = [](const std::string& key) {
    std::string out;
    for (char c : key)
      out += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
    return "\"" + out + "\"";
  };
  std::string doc = "[";
  for (int record = 0; record < 3; ++record) {
    doc += record ? ",{" : "{";
    for (size_t k = 0; k < keys.size(); ++k)
      doc += (k ? "," : "") + text(keys[k]) + ":" + std::to_string(record * 1000 + int(k));
    doc += "}";
  }
  doc += "]";
  auto check = [&keys](const SharingPtr<JSONValue>& object, int record) {
    ASSERT_EQ(Get<JSONObject>(*object).members.size(), keys.size());
    for (size_t k = 0; k < keys.size(); ++k)
      EXPECT_EQ(Get<JSONInteger>(*Member(object, keys[k].c_str())).value, record * 1000 + int(k))
          << keys[k];
  };
  SharingPtr<JSONValue> kept;
  SharingPtr<JSONValue> changed;
  JSONKey copied;
  {
    SharingPtr<JSONValue> root = ParseJSONToTree(Ref(doc));
    const JSONArray& records = Get<JSONArray>(*root);
    ASSERT_EQ(records.values.size(), 3u);
    for (int record = 0; record < 3; ++record)
      check(records.values[size_t(record)], record);
    kept = records.values[1];
    changed = records.values[2];
    changed->AddPair(CopiedUString<UTF8>(U8("another-long-key")),
                     SharingPtr<JSONValue>(new JSONInteger(-1)));
    copied = Get<JSONObject>(*kept).members.find(Ref(keys[30]))->first;
    root->AddValue(SharingPtr<JSONValue>(new JSONNull));
    EXPECT_EQ(records.values.size(), 4u);
  }
  check(kept, 1);
  EXPECT_EQ(Get<JSONObject>(*changed).members.size(), keys.size() + 1);
  EXPECT_EQ(Get<JSONInteger>(*Member(changed, "another-long-key")).value, -1);
  EXPECT_EQ(Get<JSONInteger>(*Member(changed, keys[40].c_str())).value, 2040);
  EXPECT_EQ(Str(copied.Ref()), keys[30]);
}

// A tree's literals are shared nodes: each use reads right, and one kept after its tree
// (while the rest of the tree goes) still does.
TEST(JSONValue, LiteralsKeptAfterTheirTree) {
  SharingPtr<JSONValue> keptTrue;
  SharingPtr<JSONValue> keptNull;
  {
    SharingPtr<JSONValue> root =
        ParseJSONToTree(U8("[true,false,null,true,{\"a\":null,\"b\":false},[null,true]]"));
    const JSONArray& a = Get<JSONArray>(*root);
    ASSERT_EQ(a.values.size(), 6u);
    EXPECT_TRUE(Get<JSONBool>(*a.values[0]).value);
    EXPECT_FALSE(Get<JSONBool>(*a.values[1]).value);
    EXPECT_TRUE(a.values[2]->IsNull());
    EXPECT_TRUE(Get<JSONBool>(*a.values[3]).value);
    EXPECT_FALSE(Get<JSONBool>(*Member(a.values[4], "b")).value);
    EXPECT_TRUE(root == ParseJSONToTree(U8("[true,false,null,true,{\"b\":false,\"a\":null},"
                                           "[null,true]]")));
    EXPECT_FALSE(root == ParseJSONToTree(U8("[true,false,null,true,{\"a\":null,\"b\":true},"
                                            "[null,true]]")));
    keptTrue = a.values[3];
    keptNull = Member(a.values[4], "a");
  }
  EXPECT_TRUE(Get<JSONBool>(*keptTrue).value);
  EXPECT_TRUE(keptNull->IsNull());
}

// Past the first few scalars of a tree, an equal integer, float or short string shares the
// node made for it first; a value that differs (a longer text, another kind, -0.0 beside
// 0.0, another of many values in one slot) gets its own, and every value reads right.
TEST(JSONValue, EqualScalarsShareTheirNode) {
  std::string doc = "[";
  // Enough distinct values that many share a slot, each met again later.
  for (int round = 0; round < 2; ++round)
    for (int k = 0; k < 3000; ++k)
      doc += std::to_string(k * 7919) + ",\"s" + std::to_string(k) + "\"," + std::to_string(k) +
             ".25,";
  // Then runs of six equal values: a slot taken by others gives way within a run.
  const char* runs[] = {"0.0",   "-0.0", "\"eighteen bytes ab\"", "\"nineteen bytes abcd\"", "5",
                        "\"5\"", "5.0"};
  for (const char* value : runs)
    for (int k = 0; k < 6; ++k)
      doc += std::string(value) + ",";
  doc += "null]";
  SharingPtr<JSONValue> root = ParseJSONToTree(Ref(doc));
  const JSONArray& a = Get<JSONArray>(*root);
  ASSERT_EQ(a.values.size(), 6u * 3000 + 7 * 6 + 1);
  for (int round = 0; round < 2; ++round)
    for (int k = 0; k < 3000; ++k) {
      const size_t at = size_t(round * 3000 + k) * 3;
      ASSERT_EQ(Get<JSONInteger>(*a.values[at]).value, k * 7919) << at;
      ASSERT_EQ(Str(Get<JSONString>(*a.values[at + 1]).text.Ref()), "s" + std::to_string(k));
      ASSERT_EQ(Get<JSONFloat>(*a.values[at + 2]).value, k + 0.25L) << at;
    }
  // The node of run r, copy k.
  auto node = [&](size_t r, size_t k) { return &*a.values[6u * 3000 + r * 6 + k]; };
  for (size_t r : {0, 1, 2, 4, 5, 6})
    EXPECT_EQ(node(r, 4), node(r, 5)) << runs[r];
  for (size_t k = 1; k < 6; ++k)
    EXPECT_NE(node(3, k - 1), node(3, k)) << "a text beyond what it holds inside, " << k;
  EXPECT_NE(node(0, 5), node(1, 5));
  EXPECT_FALSE(std::signbit(static_cast<const JSONFloat*>(node(0, 5))->value));
  EXPECT_TRUE(std::signbit(static_cast<const JSONFloat*>(node(1, 5))->value));
  EXPECT_EQ(Str(static_cast<const JSONString*>(node(3, 5))->text.Ref()), "nineteen bytes abcd");
  EXPECT_EQ(Get<JSONInteger>(*a.values[6u * 3000 + 4 * 6 + 5]).value, 5);
  EXPECT_EQ(Str(Get<JSONString>(*a.values[6u * 3000 + 5 * 6 + 5]).text.Ref()), "5");
  EXPECT_EQ(Get<JSONFloat>(*a.values[6u * 3000 + 6 * 6 + 5]).value, 5.0L);
  // Values met again after a few thousand others: some still find the node of their
  // first meeting.
  size_t shared = 0;
  for (size_t k = 0; k < 3000 * 3; ++k)
    shared += &*a.values[k] == &*a.values[3000 * 3 + k];
  EXPECT_GT(shared, 100u);
  // A shared node outlives the tree through any of its holders.
  SharingPtr<JSONValue> kept = a.values[6u * 3000 + 2 * 6];
  root = SharingPtr<JSONValue>();
  EXPECT_EQ(Str(Get<JSONString>(*kept).text.Ref()), "eighteen bytes ab");
}

// A value the tree lets go of while it is built (the earlier value of a repeated key, an
// earlier top-level value given to the maker) is not shared by an equal value after it: each
// later one reads right and outlives the tree.
TEST(JSONValue, AValueLetGoWhileBuildingIsNotSharedAfter) {
  for (const std::string value : {"12345", "12.75", "\"gone\""}) {
    SCOPED_TRACE(value);
    std::string doc = "[";
    for (int k = 0; k < 100; ++k)
      doc += "1,";  // sharing has begun
    doc += "{\"a\":" + value + ",\"a\":2}," + value + "," + value + "]";
    SharingPtr<JSONValue> kept;
    {
      SharingPtr<JSONValue> root = ParseJSONToTree(Ref(doc));
      const JSONArray& a = Get<JSONArray>(*root);
      ASSERT_EQ(a.values.size(), 103u);
      EXPECT_EQ(Get<JSONInteger>(*Member(a.values[100], "a")).value, 2);
      EXPECT_TRUE(a.values[101] == ParseJSONToTree(Ref(value)));
      EXPECT_EQ(&*a.values[101], &*a.values[102]);
      kept = a.values[102];
    }
    EXPECT_TRUE(kept == ParseJSONToTree(Ref(value)));
  }
  SharingPtr<JSONValue> kept;
  {
    JSONValueMaker maker;
    maker.BeginArray();
    for (int k = 0; k < 100; ++k)
      maker.ReceiveInteger(1);
    maker.ReceiveInteger(12345);
    maker.EndArray();
    maker.ReceiveInteger(7);  // the array goes
    maker.ReceiveInteger(12345);
    kept = maker.Result();
  }
  EXPECT_EQ(Get<JSONInteger>(*kept).value, 12345);
}

// A finished tree that its holder changes, letting go of one of its shared nodes, while the
// maker goes on: a later equal value gets a node of its own, not the one let go.
TEST(JSONValue, ANodeLetGoByTheHolderOfAResultIsNotSharedAfter) {
  JSONValueMaker maker;
  maker.BeginObject();
  maker.BeginKey();
  maker.Receive(U8("pad"));
  maker.EndKey();
  maker.BeginArray();
  for (int k = 0; k < 100; ++k)
    maker.ReceiveInteger(1);  // sharing has begun
  maker.EndArray();
  maker.BeginKey();
  maker.Receive(U8("k"));
  maker.EndKey();
  maker.ReceiveInteger(12345);
  maker.EndObject();
  SharingPtr<JSONValue> first = maker.Result();
  const JSONValue* goes = &*Member(first, "k");
  first->AddPair(CopiedUString<UTF8>(U8("k")), SharingPtr<JSONValue>(new JSONNull));
  maker.BeginArray();
  maker.ReceiveInteger(12345);
  maker.ReceiveInteger(12345);
  maker.EndArray();
  SharingPtr<JSONValue> second = maker.Result();
  const JSONArray& a = Get<JSONArray>(*second);
  ASSERT_EQ(a.values.size(), 2u);
  EXPECT_NE(&*a.values[0], goes);
  EXPECT_EQ(Get<JSONInteger>(*a.values[0]).value, 12345);
  EXPECT_EQ(Get<JSONInteger>(*a.values[1]).value, 12345);
}

// Short texts, of every length to a little past where the text itself is the slot's key, in
// runs of six equal ones: within a run they come to share a node (a slot taken by another
// gives way within it), and a text that differs in one byte, in its length or by a zero
// byte never takes another's.
TEST(JSONValue, ShortTextsShareOnlyWithTheirEqual) {
  std::vector<std::string> texts;
  // Up to 9 bytes, and the lengths whose slot is a hash of their words.
  for (size_t n : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 16, 17}) {
    const std::string base = std::string("abcdefghijklmnopq").substr(0, n);
    texts.push_back(base);
    for (size_t at = 0; at < n; ++at)
      texts.push_back(base.substr(0, at) + "X" + base.substr(at + 1));
    texts.push_back(base + std::string(1, '\0'));
  }
  std::string doc = "[";
  for (int k = 0; k < 100; ++k)
    doc += "1,";  // sharing has begun
  auto quoted = [](const std::string& t) {
    std::string q = "\"";
    for (char c : t)
      q += c == 0 ? std::string("\\u0000") : std::string(1, c);
    return q + "\"";
  };
  for (const std::string& t : texts)
    for (int k = 0; k < 6; ++k)
      doc += quoted(t) + ",";
  doc += "null]";
  SharingPtr<JSONValue> root = ParseJSONToTree(Ref(doc));
  const JSONArray& a = Get<JSONArray>(*root);
  ASSERT_EQ(a.values.size(), 100 + 6 * texts.size() + 1);
  for (size_t t = 0; t < texts.size(); ++t) {
    auto node = [&](size_t k) { return &*a.values[100 + 6 * t + k]; };
    for (size_t k = 0; k < 6; ++k)
      EXPECT_EQ(Str(static_cast<const JSONString*>(node(k))->text.Ref()), texts[t]) << t;
    EXPECT_EQ(node(4), node(5)) << t;
  }
}

// A float the maker is given beyond a double's precision shares no node with the double
// nearest it, nor a number with a NaN; equal ones share.
TEST(JSONValue, FloatsBeyondADoubleShareOnlyWithTheirEqual) {
  const long double tenth = 0.1L;
  const long double doubleTenth = static_cast<long double>(0.1);
  ASSERT_NE(tenth, doubleTenth);
  JSONValueMaker maker;
  maker.BeginArray();
  for (int k = 0; k < 100; ++k)
    maker.ReceiveInteger(1);  // sharing has begun
  const long double values[] = {tenth, doubleTenth, tenth, doubleTenth, __builtin_nanl("")};
  for (long double v : values)
    for (int k = 0; k < 6; ++k)
      maker.ReceiveFloatingPoint(v);
  maker.EndArray();
  const SharingPtr<JSONValue> root = maker.Result();
  const JSONArray& a = Get<JSONArray>(*root);
  ASSERT_EQ(a.values.size(), 100u + 5 * 6);
  auto node = [&](size_t run, size_t k) { return &*a.values[100 + 6 * run + k]; };
  for (size_t run = 0; run < 4; ++run) {
    for (size_t k = 0; k < 6; ++k)
      EXPECT_EQ(static_cast<const JSONFloat*>(node(run, k))->value, values[run]) << run << k;
    EXPECT_EQ(node(run, 4), node(run, 5)) << run;
  }
  for (size_t k = 0; k < 6; ++k)
    EXPECT_TRUE(std::isnan(static_cast<const JSONFloat*>(node(4, k))->value));
}

// Serves a text in two pieces cut at `cut`, the second given at most `most` bytes at a time.
class CutReader : public DataReader {
 public:
  using DataReader::operator>>;
  CutReader(const std::string& text, size_t cut, size_t most)
      : text_(text), cut_(cut), most_(most) {}
  void Reset() override { at_ = 0; }
  bool Finished() const override { return at_ == text_.size(); }
  DataReader& operator>>(Buffer& out) override {
    const size_t end = at_ < cut_ ? cut_ : std::min(text_.size(), at_ + most_);
    const size_t n = std::min<size_t>(end - at_, out.RoomLength());
    out << ConstData(reinterpret_cast<const uint8_t*>(text_.data()) + at_, n);
    at_ += n;
    return *this;
  }

 private:
  const std::string& text_;
  size_t cut_;
  size_t most_;
  size_t at_ = 0;
};

// The parser that builds a tree from a text whole in memory and the same parser over the
// text's pieces give the same tree wherever the text is cut, one byte at a time after the
// cut as well; the text refused whole is refused at every cut.
TEST(JSONValue, EveryCutOfATextGivesTheSameTree) {
  std::string many = "[";
  for (int k = 0; k < 80; ++k)
    many += std::to_string(k % 7) + ",\"s" + std::to_string(k % 5) + "\"," + std::to_string(k % 3) +
            ".5,";
  many += "{\"x\":1,\"x\":2}]";
  const std::string good[] = {
      "  {\"id\": 12, \"name\": \"pack\\u00e9\\\"q\\\"\", \"ratio\": -0.125e+2, "
      "\"big\": 18446744073709551615, \"neg\": -9223372036854775808, \"ok\": true, "
      "\"no\": false, \"none\": null, \"a long key of many bytes\": [[], {}, [1, [2, "
      "{\"d\": 3e-2}]]], \"pair\": \"\\ud83d\\ude00\"}  ",
      "\xEF\xBB\xBF[0, 1E5, 0.5, \"\", \"tab\\tbed\", 1.7976931348623157e308, \"a plain text "
      "of more than eighteen bytes\", \"short\"]",
      many,
      "-12.5e-3",
      // Indented as programs write it: line breaks followed by runs of spaces of every
      // length around eight and sixteen, tabs, carriage returns, and indentation before a
      // closing bracket and at the end.
      "{\n  \"a\": [\n        1,\n         2,\n\t\t3,\r\n                \"x\"\n"
      "               ],\n                 \"b\": {\n\n   \n       \"c\": null\n"
      "        }\n}\n                        ",
  };
  for (const std::string& doc : good) {
    SharingPtr<JSONValue> whole = ParseJSONToTree(Ref(doc));
    for (size_t cut = 0; cut <= doc.size(); ++cut) {
      for (size_t most : {size_t(1), doc.size()}) {
        CutReader reader(doc, cut, most);
        EXPECT_TRUE(ParseJSONToTree(reader) == whole) << doc << " cut at " << cut;
      }
    }
  }
  const std::string bad[] = {"{\"a\":1,}", "[1 2]",       "[\"\\x\"]", "01", "[tru]",
                             "{\"a\" 1}",  "\"\\ud800\"", "[1,2",      "1e", "-"};
  for (const std::string& doc : bad) {
    EXPECT_THROW(ParseJSONToTree(Ref(doc)), InvalidJSON) << doc;
    for (size_t cut = 0; cut <= doc.size(); ++cut) {
      CutReader reader(doc, cut, 1);
      EXPECT_THROW(ParseJSONToTree(reader), InvalidJSON) << doc << " cut at " << cut;
    }
  }
}

// A small document makes no shared nodes: each of its equal scalars has one of its own.
TEST(JSONValue, ASmallDocumentSharesNoScalar) {
  SharingPtr<JSONValue> root = ParseJSONToTree(U8("[1,1,\"a\",\"a\",2.5,2.5]"));
  const JSONArray& a = Get<JSONArray>(*root);
  for (size_t k = 0; k < 6; k += 2)
    EXPECT_NE(&*a.values[k], &*a.values[k + 1]) << k;
}

// The tree of a text in memory and the tree of the same text given in pieces (whose keys
// and strings are collected, not read in place) agree, texts with escapes anywhere in them
// included; the escaped texts read as their decoded bytes.
TEST(JSONValue, TextsReadInPlaceAgreeWithCollectedOnes) {
  struct Case {
    std::string doc;
    std::string value;  // the text of member "k", or of the first element
  };
  const Case cases[] = {
      {"{\"k\":\"plain\"}", "plain"},
      {"{\"k\":\"\\n at the start\"}", "\n at the start"},
      {"{\"k\":\"at the end\\t\"}", "at the end\t"},
      {"{\"k\":\"a\\\"b\\\\c\"}", "a\"b\\c"},
      {"{\"k\":\"\\u00e9\"}", "\xC3\xA9"},
      {"{\"k\":\"long text of more than eighteen bytes \\u20ac and on\"}",
       "long text of more than eighteen bytes \xE2\x82\xAC and on"},
      {"{\"\\u006b\":\"escaped key\"}", "escaped key"},
      {"{\"a long key\\n\":1,\"k\":\"after a long escaped key\"}", "after a long escaped key"},
      {"[\"\\ud83d\\ude00\", \"x\"]", "\xF0\x9F\x98\x80"},
      {"[\"\", \"\\\"\"]", ""},
  };
  for (const Case& c : cases) {
    SharingPtr<JSONValue> inPlace = ParseJSONToTree(Ref(c.doc));
    const SharingPtr<JSONValue>& text =
        inPlace->IsObject() ? Member(inPlace, "k") : Get<JSONArray>(*inPlace).values[0];
    EXPECT_EQ(Str(Get<JSONString>(*text).text.Ref()), c.value) << c.doc;
    for (Cut cut : allCuts) {
      JSONValueMaker maker;
      JSONParser parser;
      TextEncodingDataLabeller<UTF8> labeller(parser(maker));
      PushCut(labeller, ConstData(c.doc.data(), c.doc.size()), cut, 7);
      EXPECT_TRUE(maker.Result() == inPlace) << c.doc;
    }
  }
}

// The tree as text: members in the order the object keeps, key bytes outside printable
// ASCII as <hh>, numbers with their kind (i integer, u unsigned, f float).
std::string Shape(const SharingPtr<JSONValue>& value) {
  auto text = [](const UStringRef<UTF8>& t) {
    std::string out = "\"";
    for (const uint8_t* p = t.begin(); p != t.end(); ++p) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "<%02x>", *p);
      out += *p >= 0x20 && *p < 0x7F && *p != '<' ? std::string(1, char(*p)) : std::string(hex);
    }
    return out + "\"";
  };
  const JSONValue& v = *value;
  if (auto a = JSONValueGet::TryGet<JSONArray>(v); !a.IsNull()) {
    std::string out = "[";
    for (const SharingPtr<JSONValue>& element : a->values)
      out += (out.size() > 1 ? "," : "") + Shape(element);
    return out + "]";
  }
  if (auto o = JSONValueGet::TryGet<JSONObject>(v); !o.IsNull()) {
    std::string out = "{";
    for (const JSONMember& member : o->members)
      out += (out.size() > 1 ? "," : "") + text(member.first.Ref()) + ":" + Shape(member.second);
    return out + "}";
  }
  if (auto i = JSONValueGet::TryGet<JSONInteger>(v); !i.IsNull())
    return "i" + std::to_string(i->value);
  if (auto u = JSONValueGet::TryGet<JSONUnsignedInteger>(v); !u.IsNull())
    return "u" + std::to_string(u->value);
  if (auto f = JSONValueGet::TryGet<JSONFloat>(v); !f.IsNull())
    return "f" + std::to_string(double(f->value));
  if (auto b = JSONValueGet::TryGet<JSONBool>(v); !b.IsNull())
    return b->value ? "true" : "false";
  if (auto t = JSONValueGet::TryGet<JSONString>(v); !t.IsNull())
    return text(t->text.Ref());
  return "null";
}

// Small objects within arrays within objects: members in key byte order (keys that begin
// others, bytes above 0x7F, a NUL byte, keys of up to seven bytes beside longer ones), the
// last of duplicate keys kept, objects of eight and nine members; the same tree whether
// the text is whole or cut anywhere.
TEST(JSONValue, NestedSmallObjectsKeepKeyOrder) {
  struct Case {
    const char* id;
    std::string doc;
    std::string shape;
  };
  const Case cases[] = {
      {"one", "{\"a\":1}", "{\"a\":i1}"},
      {"empty", "[{}, { }, [ ], []]", "[{},{},[],[]]"},
      {"reversed", "{\"c\":1,\"b\":2,\"a\":3}", "{\"a\":i3,\"b\":i2,\"c\":i1}"},
      {"prefixes", "{\"abc\":1,\"b\":5,\"ab\":2,\"\":3,\"a\":4}",
       "{\"\":i3,\"a\":i4,\"ab\":i2,\"abc\":i1,\"b\":i5}"},
      {"nul-byte", "{\"a\\u0000\":1,\"a\":2,\"a\\u0001\":3,\"\\u0000\":4}",
       "{\"<00>\":i4,\"a\":i2,\"a<00>\":i1,\"a<01>\":i3}"},
      {"high-bytes", "{\"\xc3\xa9\":1,\"z\":2,\"\x7f\":3,\"\xff\xff\":4}",
       "{\"z\":i2,\"<7f>\":i3,\"<c3><a9>\":i1,\"<ff><ff>\":i4}"},
      {"seven-and-eight", "{\"abcdefgh\":1,\"abcdefg\":2,\"abcdefz\":3,\"abcdef\":4}",
       "{\"abcdef\":i4,\"abcdefg\":i2,\"abcdefgh\":i1,\"abcdefz\":i3}"},
      {"same-bytes-longer", "{\"ab\\u0000\\u0000\":1,\"ab\\u0000\":2,\"ab\":3}",
       "{\"ab\":i3,\"ab<00>\":i2,\"ab<00><00>\":i1}"},
      {"duplicates", "{\"b\":1,\"a\":2,\"b\":3}", "{\"a\":i2,\"b\":i3}"},
      {"duplicates-apart", "{\"k\":[1],\"j\":2,\"k\":{\"x\":1,\"x\":2},\"i\":3}",
       "{\"i\":i3,\"j\":i2,\"k\":{\"x\":i2}}"},
      {"eight", "{\"h\":8,\"g\":7,\"f\":6,\"e\":5,\"d\":4,\"c\":3,\"b\":2,\"a\":1}",
       "{\"a\":i1,\"b\":i2,\"c\":i3,\"d\":i4,\"e\":i5,\"f\":i6,\"g\":i7,\"h\":i8}"},
      {"nine", "{\"i\":9,\"h\":8,\"g\":7,\"f\":6,\"e\":5,\"d\":4,\"c\":3,\"b\":2,\"a\":1}",
       "{\"a\":i1,\"b\":i2,\"c\":i3,\"d\":i4,\"e\":i5,\"f\":i6,\"g\":i7,\"h\":i8,"
       "\"i\":i9}"},
      {"nested",
       "[{\"n\": {\"y\": [ {\"q\":null, \"p\":true} , [ ] ], \"x\": { } }, \"m\": [1, -2.5, "
       "\"s\"]}, { \"b\" : { \"d\" : [ [ { \"f\" : 18446744073709551615 } ] ] , \"c\" : 0 } } ]",
       "[{\"m\":[i1,f-2.500000,\"s\"],\"n\":{\"x\":{},\"y\":[{\"p\":true,\"q\":null},[]]}},"
       "{\"b\":{\"c\":i0,\"d\":[[{\"f\":u18446744073709551615}]]}}]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Shape(ParseJSONToTree(Ref(c.doc))), c.shape) << c.id;
    for (Cut cut : allCuts) {
      JSONValueMaker maker;
      JSONParser parser;
      TextEncodingDataLabeller<UTF8> labeller(parser(maker));
      PushCut(labeller, ConstData(c.doc.data(), c.doc.size()), cut, 11);
      EXPECT_EQ(Shape(maker.Result()), c.shape) << c.id << " cut " << int(cut);
    }
  }
}

TEST(JSONValue, ParsesFiles) {
  TempFolder dir;
  WriteFile(dir.File("doc.json"), "\xEF\xBB\xBF{\"a\": [1, 2, 3]}\n");
  SharingPtr<JSONValue> root = ParseJSONToTree(FileLocation(Ref(dir.File("doc.json"))));
  EXPECT_EQ(Get<JSONArray>(*Member(root, "a")).values.size(), 3u);
  EXPECT_THROW(ParseJSONToTree(FileLocation(Ref(dir.File("missing.json")))), FileNotFoundError);
  // Larger than one read: the parser sees several pieces.
  std::string big = "[";
  for (int i = 0; i < 5000; ++i)
    big += (i ? "," : "") + std::string("\"value ") + std::to_string(i) + "\"";
  big += "]";
  WriteFile(dir.File("big.json"), big);
  SharingPtr<JSONValue> list = ParseJSONToTree(FileLocation(Ref(dir.File("big.json"))));
  ASSERT_EQ(Get<JSONArray>(*list).values.size(), 5000u);
  EXPECT_EQ(Str(Get<JSONString>(*Get<JSONArray>(*list).values[4321]).text.Ref()), "value 4321");
}

}  // namespace

}  // namespace orv::files

// Shared texts, shared pointers and parsed trees used from several threads at once: copies
// made from one holder and dropped on every thread, holders released in any order. Run
// under ThreadSanitizer (make tsan) this checks the counts; under AddressSanitizer, that
// exactly the last holder frees.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "foundation/base/text/shared_ustring.h"
#include "foundation/base/threads/sharing.h"
#include "foundation/files/json_path.h"
#include "foundation/files/json_value.h"

namespace orv::files {

using namespace orv::base;

namespace {

constexpr int kThreads = 6;

// Starts `body(t)` on kThreads threads at once and joins them.
template <class Body>
void OnThreads(Body body) {
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load(std::memory_order_acquire)) {
      }
      body(t);
    });
  }
  go.store(true, std::memory_order_release);
  for (std::thread& thread : threads)
    thread.join();
}

std::string Str(const UStringRef<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

TEST(SharingAcrossThreads, TextsCopiedFromOneHolderAtOnce) {
  for (int round = 0; round < 50; ++round) {
    // Long enough for a shared heap buffer; the holder has no block until the first copy,
    // which the threads race to make.
    std::string long_text(200, char('a' + round % 26));
    auto* source = new SharedUString<UTF8>(
        UStringRef<UTF8>(reinterpret_cast<const uint8_t*>(long_text.data()),
                         reinterpret_cast<const uint8_t*>(long_text.data()) + long_text.size()));
    std::vector<SharedUString<UTF8>> kept(kThreads);
    OnThreads([&](int t) {
      for (int i = 0; i < 100; ++i) {
        SharedUString<UTF8> copy(*source);
        SharedUString<UTF8> other;
        other = copy;
        EXPECT_EQ(other.Ref().SizeInUnits(), 200u);
      }
      kept[size_t(t)] = *source;
    });
    delete source;  // the copies keep the buffer
    OnThreads([&](int t) {
      EXPECT_EQ(Str(kept[size_t(t)].Ref()), long_text);
      kept[size_t(t)] = SharedUString<UTF8>();  // whichever goes last frees it
    });
  }
}

TEST(SharingAcrossThreads, PointersWithoutCountersCopiedFromOneHolder) {
  for (int round = 0; round < 100; ++round) {
    auto* source = new SharingPtr<std::string>(new std::string("shared"));
    std::vector<SharingPtr<std::string>> kept(kThreads);
    OnThreads([&](int t) {
      for (int i = 0; i < 50; ++i) {
        SharingPtr<std::string> copy(*source);
        SharingPtr<std::string> moved(std::move(copy));
        EXPECT_EQ(*moved, "shared");
        EXPECT_FALSE(moved.Alone());
      }
      kept[size_t(t)] = *source;
    });
    delete source;
    OnThreads([&](int t) { kept[size_t(t)] = SharingPtr<std::string>(); });
  }
}

// A finished tree is read and its nodes copied on every thread while the tree itself is let
// go; the subtrees each thread kept (with the literals and keys their tree shares) outlive
// it.
TEST(SharingAcrossThreads, TreeNodesCopiedAndDropped) {
  std::string doc = "{\"list\":[";
  for (int i = 0; i < 200; ++i)
    doc += std::string(i ? "," : "") + "{\"n\":" + std::to_string(i) +
           ",\"text\":\"a text long enough to be kept apart from its node " + std::to_string(i) +
           "\",\"flag\":true,\"none\":null,\"a-long-shared-key\":false}";
  doc += "],\"name\":\"tree\"}";
  for (int round = 0; round < 20; ++round) {
    SharingPtr<JSONValue> root = ParseJSONToTree(
        UStringRef<UTF8>(reinterpret_cast<const uint8_t*>(doc.data()),
                         reinterpret_cast<const uint8_t*>(doc.data()) + doc.size()));
    auto* shared = new SharingPtr<JSONValue>(root);
    root = SharingPtr<JSONValue>();
    std::vector<SharingPtr<JSONValue>> kept(kThreads);
    std::atomic<int> copied{0};
    std::atomic<int> holding{0};
    OnThreads([&](int t) {
      SharingPtr<JSONValue> mine = *shared;
      holding.fetch_add(1, std::memory_order_acq_rel);
      if (t == 0) {
        // The tree's holder goes once every thread has a copy, while they read through it.
        while (holding.load(std::memory_order_acquire) != kThreads) {
        }
        delete shared;
        shared = nullptr;
      }
      SharingPtr<JSONValue> list = FindJSONFromKey(JSONString(U8("list")), mine);
      mine = SharingPtr<JSONValue>();
      const JSONArray& array = Get<JSONArray>(*list);
      for (size_t i = size_t(t); i < array.values.size(); i += kThreads) {
        SharingPtr<JSONValue> item = array.values[i];
        SharingPtr<JSONValue> text = FindJSONFromKey(JSONString(U8("text")), item);
        EXPECT_GT(Get<JSONString>(*text).text.SizeInUnits(), 23u);
        copied.fetch_add(1, std::memory_order_relaxed);
      }
      kept[size_t(t)] = array.values[size_t(t) * 7];
      list = SharingPtr<JSONValue>();
    });
    EXPECT_EQ(copied.load(), 200);
    OnThreads([&](int t) {
      const JSONObject& item = Get<JSONObject>(*kept[size_t(t)]);
      EXPECT_EQ(Get<JSONInteger>(*item.members.find(U8("n"))->second).value, t * 7);
      // Literals and long keys are shared within the tree; each kept record still reads.
      EXPECT_TRUE(Get<JSONBool>(*item.members.find(U8("flag"))->second).value);
      EXPECT_TRUE(item.members.find(U8("none"))->second->IsNull());
      EXPECT_FALSE(Get<JSONBool>(*item.members.find(U8("a-long-shared-key"))->second).value);
      kept[size_t(t)] = SharingPtr<JSONValue>();
    });
  }
}

}  // namespace

}  // namespace orv::files

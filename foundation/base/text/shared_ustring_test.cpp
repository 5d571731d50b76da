#include "foundation/base/text/shared_ustring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "foundation/base/text/named_encoding.h"
#include "foundation/base/text/text_ops.h"

// Every allocation through operator new in this test program is counted.
std::atomic<long> allocations{0};

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size != 0 ? size : 1))
    return p;
  throw std::bad_alloc();
}
// Kept out of line: inlined into a caller, GCC takes the free for one of memory from
// operator new.
[[gnu::noinline]] void operator delete(void* p) noexcept {
  std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace orv::base {

namespace {

std::string Text(const UStringRef<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

UStringRef<UTF8> View(const std::string& s) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

// A SharedUString over a heap buffer of `n` units ("0123456789" repeated).
SharedUString<UTF8> LongText(size_t n, char first = '0') {
  std::string s;
  for (size_t i = 0; i < n; ++i)
    s += char(first + i % 10);
  return SharedUString<UTF8>(View(s));
}

TEST(SharedUString, Examples) {
  AutoUString<UTF8> built = MakeUString(View(std::string(200, 'r')));
  SharedUString<UTF8> report(built);
  EXPECT_EQ(built.SizeInUnits(), 0u);
  SharedUString<UTF8> forUpload = report;
  EXPECT_EQ(forUpload.begin(), report.begin());
  forUpload += U8("\n");
  EXPECT_NE(forUpload.begin(), report.begin());
  EXPECT_EQ(Text(report), std::string(200, 'r'));
  EXPECT_EQ(Text(forUpload), std::string(200, 'r') + "\n");
}

TEST(SharedUString, EmptyByDefault) {
  SharedUString<UTF8> empty;
  EXPECT_EQ(empty.Ref().SizeInUnits(), 0u);
  SharedUString<UTF8> copy(empty);
  EXPECT_EQ(copy.Ref().SizeInUnits(), 0u);
  EXPECT_TRUE(copy == U8(""));
}

TEST(SharedUString, CopiesOfAHeapTextShareOneBuffer) {
  const std::string expected = Text(LongText(100).Ref());
  auto first = std::make_unique<SharedUString<UTF8>>(LongText(100));
  SharedUString<UTF8> second(*first);
  SharedUString<UTF8> third;
  third = second;
  EXPECT_EQ(second.begin(), first->begin());
  EXPECT_EQ(third.begin(), first->begin());

  second += U8("!");
  EXPECT_NE(second.begin(), first->begin());
  EXPECT_EQ(Text(*first), expected);
  EXPECT_EQ(Text(third), expected);
  EXPECT_EQ(Text(second), expected + "!");

  // The buffer outlives the holder it came from (the sanitizers see any early or second
  // free, or a leak once the last holder goes).
  first.reset();
  EXPECT_EQ(Text(third), expected);
}

TEST(SharedUString, ShortTextsAreCopiedInline) {
  SharedUString<UTF8> a(U8("0123456789"));
  SharedUString<UTF8> b(a);
  SharedUString<UTF8> c;
  c = a;
  EXPECT_NE(b.begin(), a.begin());
  EXPECT_NE(c.begin(), a.begin());
  EXPECT_EQ(Text(b), "0123456789");
  EXPECT_EQ(Text(c), "0123456789");
  // A text of exactly 64 units still fits the inline buffer.
  SharedUString<UTF8> full = LongText(64);
  SharedUString<UTF8> fullCopy(full);
  EXPECT_NE(fullCopy.begin(), full.begin());
  EXPECT_EQ(Text(fullCopy), Text(full));
}

// A copy of a short text shares nothing, so it needs no counter for a group either.
TEST(SharedUString, CopiesOfAShortTextAllocateNothing) {
  const SharedUString<UTF8> a(U8("0123456789"));
  SharedUString<UTF8> c = LongText(100);
  const long before = allocations.load();
  SharedUString<UTF8> b(a);
  c = b;  // c leaves its own buffer, freeing it
  SharedUString<UTF8> d(c);
  EXPECT_EQ(allocations.load() - before, 0);
  EXPECT_EQ(Text(d), "0123456789");
  EXPECT_EQ(Text(b), "0123456789");
}

TEST(SharedUString, TakesANonConstAutoUStringOver) {
  AutoUString<UTF8> shortText = MakeUString(U8("short"));
  SharedUString<UTF8> a(shortText);
  EXPECT_EQ(shortText.SizeInUnits(), 0u);
  EXPECT_EQ(Text(a), "short");

  AutoUString<UTF8> longText = MakeUString(LongText(300).Ref());
  a = longText;
  EXPECT_EQ(longText.SizeInUnits(), 0u);
  EXPECT_EQ(Text(a), Text(LongText(300)));

  SharedUString<UTF8> fromTemporary(MakeUString(U8("made")));
  EXPECT_EQ(Text(fromTemporary), "made");
}

TEST(SharedUString, OtherOwnersAreCopiedNotEmptied) {
  const AutoUString<UTF8> constant = MakeUString(U8("constant"));
  CopiedUString<UTF8> copied(U8("copied"));
  SharedUString<UTF8> a(constant);
  SharedUString<UTF8> b(copied);
  EXPECT_EQ(Text(constant), "constant");
  EXPECT_EQ(Text(copied), "copied");
  EXPECT_EQ(Text(a), "constant");
  EXPECT_EQ(Text(b), "copied");
}

TEST(SharedUString, AssignmentLeavesTheOldGroupIntact) {
  SharedUString<UTF8> x = LongText(100, '0');
  SharedUString<UTF8> y(x);
  SharedUString<UTF8> z = LongText(150, '5');
  y = z;  // y leaves x's group; x keeps its buffer
  EXPECT_EQ(y.begin(), z.begin());
  EXPECT_EQ(Text(x), Text(LongText(100, '0')));
  const auto& same = x;
  x = same;  // self-assignment keeps the text
  EXPECT_EQ(Text(x), Text(LongText(100, '0')));
  y = z;  // already in z's group
  EXPECT_EQ(y.begin(), z.begin());
  x = y;  // x was alone: its old buffer goes
  EXPECT_EQ(x.begin(), z.begin());
  EXPECT_EQ(Text(x), Text(LongText(150, '5')));
}

TEST(SharedUString, Appending) {
  struct Case {
    const char* id;
    size_t oldLength;
    size_t added;
  };
  const Case cases[] = {
      {"inline-stays-inline", 10, 5},
      {"inline-to-heap", 60, 10},
      {"heap-grows", 100, 1},
      {"empty-start", 0, 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    SharedUString<UTF8> s = LongText(c.oldLength);
    SharedUString<UTF8> other(s);
    std::string tail(c.added, 'x');
    s += View(tail);
    EXPECT_EQ(Text(s), Text(LongText(c.oldLength)) + tail);
    EXPECT_EQ(Text(other), Text(LongText(c.oldLength)));
  }

  SharedUString<UTF8> s = LongText(100);
  const uint8_t* before = s.begin();
  s += U8("");
  EXPECT_EQ(s.begin(), before);  // an empty append changes nothing

  SharedUString<UTF8> keeper(s);
  s += s.Ref();  // its own (shared) text
  EXPECT_EQ(Text(s), Text(keeper) + Text(keeper));
  EXPECT_EQ(Text(keeper), Text(LongText(100)));
}

TEST(SharedUString, KeepsTheEncoding) {
  IANANamedTextEncoding latin2("ISO-8859-2");
  std::string bytes(100, '\xB1');
  const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data());
  SharedUString<IANANamedTextEncoding> a(UStringRef<IANANamedTextEncoding>(p, p + 100, latin2));
  SharedUString<IANANamedTextEncoding> b(a);
  a += UStringRef<IANANamedTextEncoding>(p, p + 1, latin2);
  EXPECT_EQ(a.Encoding().Name(), "ISO-8859-2");
  EXPECT_EQ(b.Encoding().Name(), "ISO-8859-2");
  EXPECT_EQ(b.Ref().SizeInUnits(), 100u);
}

TEST(SharedUString, JoinsTheTextComparisons) {
  SharedUString<UTF8> a = LongText(100);
  SharedUString<UTF8> b(a);
  CopiedUString<UTF8> c(a.Ref());
  EXPECT_TRUE(a == b);
  EXPECT_TRUE(a == c);
  EXPECT_TRUE(U8("0123") < a);
  EXPECT_FALSE(a == U8("0123"));
}

// Copies made, copied again and dropped on many threads at once, from one source and from
// each other: every holder keeps reading the same text, and the buffer is freed exactly
// once when the last holder goes (a race on the count or on the shared flag shows under
// ThreadSanitizer, a double free or a leak under AddressSanitizer).
TEST(SharedUStringThreads, CopiesOnManyThreads) {
  constexpr int kRounds = 100;
  constexpr int kThreads = 6;
  const std::string expected = Text(LongText(1000).Ref());
  for (int r = 0; r < kRounds; ++r) {
    std::vector<std::thread> threads;
    std::atomic<int> mismatches{0};
    {
      auto source = std::make_unique<SharedUString<UTF8>>(LongText(1000));
      const SharedUString<UTF8>& shared = *source;
      std::atomic<bool> go{false};
      for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&shared, &go, &mismatches, &expected] {
          while (!go.load()) {
          }
          std::vector<SharedUString<UTF8>> mine;
          for (int i = 0; i < 20; ++i) {
            if (i % 2 == 0)
              mine.emplace_back(shared);  // copies from the one source at once
            else
              mine.push_back(mine.back());
            if (Text(mine.back()) != expected)
              mismatches.fetch_add(1);
          }
          SharedUString<UTF8> changed(mine.front());
          changed += U8("+");
          if (Text(mine.front()) != expected)
            mismatches.fetch_add(1);
        });
      }
      go = true;
      // The source may only go once nobody copies from it any more.
      for (auto& t : threads)
        t.join();
    }
    ASSERT_EQ(mismatches.load(), 0);
  }
}

TEST(SharedUStringThreads, LastTwoHoldersReleasedAtOnce) {
  for (int r = 0; r < 300; ++r) {
    auto* first = new SharedUString<UTF8>(LongText(200));
    auto* second = new SharedUString<UTF8>(*first);
    std::atomic<bool> go{false};
    std::thread a([&] {
      while (!go.load()) {
      }
      delete first;
    });
    std::thread b([&] {
      while (!go.load()) {
      }
      *second += U8("tail");  // leaves the group while the other holder goes
      delete second;
    });
    go = true;
    a.join();
    b.join();
  }
}

TEST(SharedUStringThreads, HoldersHandedToThreadsOutliveTheOriginal) {
  std::vector<std::thread> threads;
  std::atomic<int> mismatches{0};
  const std::string expected = Text(LongText(500).Ref());
  {
    SharedUString<UTF8> original = LongText(500);
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([copy = original, &mismatches, &expected] {
        std::this_thread::yield();
        if (Text(copy) != expected)
          mismatches.fetch_add(1);
      });
    }
  }  // the original goes first, or not: either way one holder frees
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace

}  // namespace orv::base

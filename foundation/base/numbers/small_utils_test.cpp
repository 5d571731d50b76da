#include "foundation/base/numbers/small_utils.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/base/numbers/action_id.h"
#include "foundation/base/numbers/file_quad_version.h"
#include "foundation/base/numbers/null_or.h"
#include "testing/foundation/test_support.h"

namespace orv::base {

namespace {

int Sign(int v) {
  return v < 0 ? -1 : v > 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Text ordering

TEST(CompareConstCString, TwoTexts) {
  EXPECT_LT(Compare(ConstCString("abc"), ConstCString("abd")), 0);
  EXPECT_LT(Compare(ConstCString("ab"), ConstCString("abc")), 0);
  EXPECT_GT(Compare(ConstCString("abc"), ConstCString("ab")), 0);
  EXPECT_EQ(Compare(ConstCString("abc"), ConstCString(std::string("abc").c_str())), 0);
  EXPECT_EQ(Compare(ConstCString("ab"), ConstCString("abc")), -'c');
  EXPECT_GT(Compare(ConstCString("\xE9"), ConstCString("a")), 0);  // unsigned bytes
  EXPECT_EQ(Compare(ConstCString(""), ConstCString("")), 0);
}

TEST(CompareConstCString, TextAndRange) {
  EXPECT_EQ(Compare(ConstCString("ab"), ConstData("abc")), -1);
  EXPECT_EQ(Compare(ConstCString("ab"), ConstData("a")), 'b');
  EXPECT_EQ(Compare(ConstCString("ab"), ConstData("ab")), 0);
  EXPECT_EQ(Compare(ConstCString(""), ConstData()), 0);
  EXPECT_LT(Compare(ConstCString("ab"), ConstData("b")), 0);
  EXPECT_GT(Compare(ConstCString("\xE9"), ConstData("a")), 0);
  // Same start, shorter range: not equal.
  const char* text = "abc";
  EXPECT_GT(Compare(ConstCString(text), ConstData(text, 2)), 0);
  // A NUL inside the range is not read as the text going on.
  const char withNul[] = {'a', '\0', 'x'};
  EXPECT_EQ(Compare(ConstCString("a"), ConstData(withNul, 3)), -1);
}

TEST(CompareConstCString, SortsAKeywordTable) {
  std::vector<ConstCString> words = {"to", "of", "a", "and", "Z", "an"};
  std::sort(words.begin(), words.end(),
            [](const ConstCString& a, const ConstCString& b) { return Compare(a, b) < 0; });
  std::vector<std::string> got;
  for (const ConstCString& w : words)
    got.emplace_back(w.CString());
  EXPECT_EQ(got, (std::vector<std::string>{"Z", "a", "an", "and", "of", "to"}));
  for (const ConstCString& w : words) {
    EXPECT_EQ(Compare(w, ConstData(w.CString(), w.Length())), 0) << w.CString();
  }
  EXPECT_EQ(ConstCString("").Length(), 0u);
  EXPECT_EQ(ConstCString("four").Length(), 4u);
}

// ---------------------------------------------------------------------------
// Highest zero bit

TEST(BitsLastZero, Table) {
  EXPECT_EQ(BitsLastZero(0), 31u);
  EXPECT_EQ(BitsLastZero(0x7FFFFFFF), 31u);
  EXPECT_EQ(BitsLastZero(0xFFFFFFFE), 0u);
  EXPECT_EQ(BitsLastZero(0xFF00FFFF), 23u);
  EXPECT_EQ(BitsLastZero(0xFFFFFFFF), 32u);
  EXPECT_EQ(Bits::lastZero[255], 8);
  EXPECT_EQ(Bits::lastZero[0], 7);
  EXPECT_EQ(Bits::lastZero[0xBF], 6);
}

TEST(BitsLastZero, AgreesWithABitLoop) {
  auto slow = [](unsigned x) {
    for (int i = 31; i >= 0; --i) {
      if ((x & (1u << i)) == 0)
        return static_cast<unsigned>(i);
    }
    return 32u;
  };
  for (unsigned x = 1; x != 0 && x < 0xF0000000u; x = x * 5 + 1) {
    EXPECT_EQ(BitsLastZero(x), slow(x)) << x;
    EXPECT_EQ(BitsLastZero(~x), slow(~x)) << ~x;
  }
  // The highest set bit of n, as the growable arrays use it.
  EXPECT_EQ(BitsLastZero(~1u), 0u);
  EXPECT_EQ(BitsLastZero(~0x30u), 5u);
  EXPECT_EQ(BitsLastZero(~0x80000000u), 31u);
}

// ---------------------------------------------------------------------------
// Optional values

TEST(NullOr, ValuesCopiesAndReset) {
  NullOr<unsigned> none;
  EXPECT_TRUE(none.IsNull());
  EXPECT_EQ(none.Get(), nullptr);
  NullOr<unsigned> three(3u);
  ASSERT_FALSE(three.IsNull());
  EXPECT_EQ(*three, 3u);

  NullOr<unsigned> copy(three);
  EXPECT_NE(copy.Get(), three.Get());  // a deep copy
  *copy = 4;
  EXPECT_EQ(*three, 3u);

  const auto& same = copy;
  copy = same;  // self-assignment keeps the value
  ASSERT_FALSE(copy.IsNull());
  EXPECT_EQ(*copy, 4u);

  copy = none;
  EXPECT_TRUE(copy.IsNull());
  copy = three;
  EXPECT_EQ(*copy, 3u);
  copy.Reset();
  EXPECT_TRUE(copy.IsNull());

  NullOr<unsigned> moved(std::move(three));
  EXPECT_EQ(*moved, 3u);
  EXPECT_TRUE(NullOr<unsigned>::Null().IsNull());
  EXPECT_EQ(&NullOr<unsigned>::Null(), &NullOr<unsigned>::Null());
}

TEST(NullOr, Equality) {
  const NullOr<unsigned long long> a(5ull), b(5ull), c(6ull), n1, n2;
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a != b);
  EXPECT_FALSE(a == c);
  EXPECT_TRUE(n1 == n2);
  EXPECT_FALSE(a == n1);
  EXPECT_FALSE(n1 == a);
  EXPECT_TRUE(a != n1);

  const NullOr<ActionID> x(ActionID(7)), y(ActionID(7)), z(ActionID(8));
  EXPECT_TRUE(x == y);
  EXPECT_TRUE(x != z);
  EXPECT_TRUE(NullOrEqual(NullOr<ActionID>(), NullOr<ActionID>()));
}

TEST(NullOr, LessThanPutsValuesFirstAndNullsLast) {
  const NullOr<unsigned> three(3u), five(5u), null;
  EXPECT_TRUE(NullOrLessThan(three, five));
  EXPECT_FALSE(NullOrLessThan(five, three));
  EXPECT_TRUE(NullOrLessThan(five, null));
  EXPECT_FALSE(NullOrLessThan(null, five));
  EXPECT_FALSE(NullOrLessThan(null, null));

  std::vector<NullOr<unsigned>> list;
  list.emplace_back();
  list.emplace_back(9u);
  list.emplace_back();
  list.emplace_back(1u);
  std::sort(list.begin(), list.end(),
            [](const auto& a, const auto& b) { return NullOrLessThan(a, b); });
  ASSERT_FALSE(list[0].IsNull());
  EXPECT_EQ(*list[0], 1u);
  EXPECT_EQ(*list[1], 9u);
  EXPECT_TRUE(list[2].IsNull());
  EXPECT_TRUE(list[3].IsNull());
}

TEST(FileQuadVersion, AnswersNullOnThisPlatform) {
  static_assert(
      std::is_same_v<decltype(orv::base::TryGetFileQuadVersion(
                         std::declval<const files::UnixPlatform::FileLocation&>(), false)),
                     NullOr<WinVersion>>);
  const WinVersion v(6, 0, 0, 165, 4);
  EXPECT_EQ(v.component[3], 165u);
  EXPECT_EQ(WinVersion().count, 4u);
}

// ---------------------------------------------------------------------------
// Throw trace. One test, because the ring is process-wide.

TEST(ThrowTrace, RingOfTheLastTenCodes) {
  int out[3] = {5, 5, 5};
  GetLastThrows(out, 3);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[2], 0);
  EXPECT_EQ(GetLastThrowsSize(), 10);

  TraceThrow(1);
  int early[3];
  GetLastThrows(early, 3);
  EXPECT_EQ(early[0], 1);
  EXPECT_EQ(early[1], -1);  // never written
  EXPECT_EQ(early[2], -1);

  for (int code = 2; code <= 11; ++code)
    TraceThrow(code);
  GetLastThrows(out, 3);
  EXPECT_EQ(out[0], 11);
  EXPECT_EQ(out[1], 10);
  EXPECT_EQ(out[2], 9);
  int all[10];
  GetLastThrows(all, 10);
  EXPECT_EQ(all[9], 2);  // 1 was overwritten by 11
}

// ---------------------------------------------------------------------------
// Platform tag

TEST(PlatformInformation, OnlyFipsOnThisPlatform) {
  EXPECT_STREQ(PlatformInformation::PlatformName(), "x86_sol11_fips");
  EXPECT_TRUE(PlatformInformation::IsFips());
  EXPECT_FALSE(PlatformInformation::IsDebian());
  EXPECT_FALSE(PlatformInformation::IsSLE());
  EXPECT_FALSE(PlatformInformation::IsSLE10());
  EXPECT_FALSE(PlatformInformation::IsSLE11());
  EXPECT_FALSE(PlatformInformation::IsSLE12());
  EXPECT_FALSE(PlatformInformation::IsRHE());
  EXPECT_FALSE(PlatformInformation::IsRHE5());
  EXPECT_FALSE(PlatformInformation::IsRHE6());
  EXPECT_FALSE(PlatformInformation::IsZLinux());
  EXPECT_FALSE(PlatformInformation::IsUbuntu());
  EXPECT_FALSE(PlatformInformation::IsRaspbian());
}

// ---------------------------------------------------------------------------
// Computer name, against the hostname command (a peer we did not write).

TEST(ComputerName, MatchesTheHostnameCommand) {
  ORV_REQUIRE_TOOL("hostname");
  std::string expected = CheckedOutput("hostname");
  while (!expected.empty() && (expected.back() == '\n' || expected.back() == '\r')) {
    expected.pop_back();
  }
  ComputerName here;
  const UStringRef<UTF8> name = here.Name();
  EXPECT_EQ(std::string(name.begin(), name.end()), expected);
  EXPECT_FALSE(expected.empty());

  // The same name through the other path: a UTF-8 locale copies the bytes.
  const std::string previous = std::setlocale(LC_CTYPE, nullptr);
  if (std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr) {
    ComputerName again;
    EXPECT_EQ(std::string(again.Name().begin(), again.Name().end()), expected);
    std::setlocale(LC_CTYPE, previous.c_str());
  }
}

TEST(SmallUtilsExamples, HeaderExamples) {
  EXPECT_LT(Compare(ConstCString("ab"), ConstCString("abc")), 0);
  EXPECT_EQ(Compare(ConstCString("ab"), ConstData("ab")), 0);
  EXPECT_EQ(BitsLastZero(~0x30u), 5u);
  EXPECT_TRUE(PlatformInformation::IsFips());
  EXPECT_EQ(Sign(Compare(ConstCString("b"), ConstCString("a"))), 1);
}

}  // namespace

}  // namespace orv::base

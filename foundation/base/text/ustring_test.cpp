#include "foundation/base/text/ustring.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orv::base {

namespace {

template <class E>
std::vector<typename E::Unit> Units(const UStringRef<E>& r) {
  return std::vector<typename E::Unit>(r.begin(), r.begin() + r.SizeInUnits());
}

std::string Str(const UStringRef<UTF8>& r) {
  return std::string(reinterpret_cast<const char*>(r.begin()), r.SizeInUnits());
}

AutoUString<UTF8> Text(const std::string& s) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(s.data());
  return MakeUString(UStringRef<UTF8>(p, p + s.size()));
}

template <class F>
void ExpectOutOfRange(F&& f, const char* text) {
  try {
    f();
    ADD_FAILURE() << "no exception, expected " << text;
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), text);
  }
}

TEST(UStringRef, ReversedViewIsEmpty) {
  const uint8_t units[] = {1, 2, 3};
  UStringRef<UTF8> reversed(units + 2, units);
  EXPECT_EQ(reversed.SizeInUnits(), 0u);
  EXPECT_EQ(UStringRef<UTF8>().SizeInUnits(), 0u);
  EXPECT_EQ(UStringRef<UTF8>().begin(), nullptr);
  EXPECT_TRUE(reversed.Contains(UStringRef<UTF8>()));
  EXPECT_FALSE(reversed.Contains(U8("\x01")));
}

TEST(UStringRef, Contains) {
  EXPECT_TRUE(U8("abcabd").Contains(U8("abd")));
  EXPECT_TRUE(U8("abc").Contains(U8("")));
  EXPECT_FALSE(U8("abc").Contains(U8("abcd")));
  EXPECT_FALSE(U8("abc").Contains(U8("ac")));
}

TEST(U8, LiteralWithoutTerminator) {
  UStringRef<UTF8> r = U8("abc");
  EXPECT_EQ(r.SizeInUnits(), 3u);
  EXPECT_EQ(r.begin()[0], 'a');
}

TEST(UStringBody, AllocateAndSeize) {
  UStringBody<UTF16> body(UTF16(), 10, 0);
  EXPECT_TRUE(body.IsInline());
  EXPECT_EQ(body.CapacityInUnits(), 64u);
  EXPECT_EQ(body.SizeInUnits(), 10u);
  body.Reset(UTF16(), 3, 100);
  EXPECT_FALSE(body.IsInline());
  EXPECT_EQ(body.CapacityInUnits(), 100u);
  body.Get()[0] = 0x41;
  UStringBody<UTF16> other(UTF16(), 0, 200);
  other.Seize(body);  // the 200-unit buffer is freed, the 100-unit one taken over
  EXPECT_EQ(other.CapacityInUnits(), 100u);
  EXPECT_EQ(other.SizeInUnits(), 3u);
  EXPECT_EQ(other.Get()[0], 0x41);
  EXPECT_TRUE(body.IsInline());
  EXPECT_EQ(body.SizeInUnits(), 0u);
  other.Seize(other);
  EXPECT_EQ(other.SizeInUnits(), 3u);
  // Allocate raises the capacity to the size.
  UStringBody<UTF32> big(UTF32(), 500, 10);
  EXPECT_EQ(big.CapacityInUnits(), 500u);
}

TEST(UStringBody, DuplicateKeepsCapacityOfHeapText) {
  UStringBody<UTF8> heap(UTF8(), 5, 300);
  std::memcpy(heap.Get(), "hello", 5);
  UStringBody<UTF8> copy(heap);
  EXPECT_EQ(copy.CapacityInUnits(), 300u);
  EXPECT_NE(copy.Get(), heap.Get());
  EXPECT_EQ(std::memcmp(copy.Get(), "hello", 5), 0);
  UStringBody<UTF8> small(UTF8(), 2, 0);
  UStringBody<UTF8> smallCopy(small);
  EXPECT_TRUE(smallCopy.IsInline());
  EXPECT_EQ(smallCopy.SizeInUnits(), 2u);
}

TEST(UStringBody, ShareSetsFlagOnBothAndNeverFreesTwice) {
  UStringBody<UTF8> a(UTF8(), 100, 0);
  {
    UStringBody<UTF8> b;
    b.Share(a);
    EXPECT_TRUE(a.IsShared());
    EXPECT_TRUE(b.IsShared());
    EXPECT_EQ(a.Get(), b.Get());
  }
  // Neither frees a shared buffer; the test ends with it owned by nobody, so give it back.
  UStringBody<UTF8> owner;
  owner.Seize(a);  // Seize clears the flag: owner frees it
  EXPECT_FALSE(owner.IsShared());
  UStringBody<UTF8> c(UTF8(), 5, 0);
  UStringBody<UTF8> d;
  d.Share(c);  // inline text is copied
  EXPECT_FALSE(c.IsShared());
  EXPECT_FALSE(d.IsShared());
  EXPECT_NE(c.Get(), d.Get());
}

TEST(UStringBody, SetEndRange) {
  UStringBody<UTF8> body(UTF8(), 1, 0);
  body.SetEnd(body.Get() + 64);
  EXPECT_EQ(body.SizeInUnits(), 64u);
  body.SetEnd(body.Get());
  EXPECT_EQ(body.SizeInUnits(), 0u);
  ExpectOutOfRange([&] { body.SetEnd(body.Get() + 65); }, "SetEnd out of range");
  ExpectOutOfRange([&] { body.SetEnd(body.Get() - 1); }, "SetEnd out of range");
}

TEST(AutoUString, CopyFromNonConstTakesOver) {
  AutoUString<UTF8> a = Text(std::string(100, 'x'));
  const uint8_t* buffer = a.begin();
  AutoUString<UTF8> b(a);
  EXPECT_EQ(a.SizeInUnits(), 0u);
  EXPECT_EQ(a.CapacityInUnits(), 64u);
  EXPECT_EQ(b.begin(), buffer);
  AutoUString<UTF8> c;
  c = b;
  EXPECT_EQ(b.SizeInUnits(), 0u);
  EXPECT_EQ(c.SizeInUnits(), 100u);
  // An inline text is copied into the new owner's own buffer.
  AutoUString<UTF8> d = Text("short");
  AutoUString<UTF8> e(std::move(d));
  EXPECT_EQ(Str(e), "short");
  EXPECT_EQ(d.SizeInUnits(), 0u);
  // Self-assignment; the transferring assignment takes a non-const owner.
  auto& same = e;
  e = same;
  EXPECT_EQ(Str(e), "short");
}

TEST(AutoUString, GrowthDoublesFromInline) {
  AutoUString<UTF8> s;
  for (int i = 0; i < 64; ++i)
    s += U8("a");
  EXPECT_EQ(s.CapacityInUnits(), 64u);
  s += U8("b");
  EXPECT_EQ(s.CapacityInUnits(), 128u);
  EXPECT_EQ(s.SizeInUnits(), 65u);
  for (int i = 0; i < 64; ++i)
    s += U8("c");
  EXPECT_EQ(s.CapacityInUnits(), 256u);
  const uint8_t* before = s.begin();
  s += UStringRef<UTF8>();
  EXPECT_EQ(s.begin(), before);
  EXPECT_EQ(s.CapacityInUnits(), 256u);
  // A big append takes exactly what it needs when that is more than double.
  AutoUString<UTF8> t = Text("ab");
  t += Text(std::string(300, 'z'));
  EXPECT_EQ(t.CapacityInUnits(), 302u);
}

TEST(AutoUString, AppendToItself) {
  AutoUString<UTF8> s = Text(std::string(40, 'q') + "!");
  s += s;  // crosses 64: the old buffer is read while the new one is filled
  EXPECT_EQ(Str(s), std::string(40, 'q') + "!" + std::string(40, 'q') + "!");
  s += s;
  EXPECT_EQ(s.SizeInUnits(), 164u);
  AutoUString<UTF8> t = Text("ab");
  t += t;  // fits inline
  EXPECT_EQ(Str(t), "abab");
}

TEST(AutoUString, AppendRange) {
  struct Case {
    size_t pos, n;
    const char* expect;
  } cases[] = {
      {0, AutoUString<UTF8>::npos, "xabcdef"},
      {2, 2, "xcd"},
      {4, 100, "xef"},
      {6, 1, "x"},
      {100, 1, "x"},
      {0, 0, "x"},
  };
  for (const Case& c : cases) {
    AutoUString<UTF8> s = Text("x");
    s.append(U8("abcdef"), c.pos, c.n);
    EXPECT_EQ(Str(s), c.expect) << c.pos << "," << c.n;
  }
}

TEST(AutoUString, EraseByPosition) {
  struct Case {
    size_t pos, n;
    const char* expect;
  } cases[] = {
      {0, AutoUString<UTF8>::npos, ""},
      {1, 2, "adef"},
      {4, 100, "abcd"},
      {6, 1, "abcdef"},  // at the length: nothing
      {0, 0, "abcdef"},
      {5, 1, "abcde"},
  };
  for (const Case& c : cases) {
    AutoUString<UTF8> s = Text("abcdef");
    s.erase(c.pos, c.n);
    EXPECT_EQ(Str(s), c.expect) << c.pos << "," << c.n;
  }
  AutoUString<UTF8> s = Text("abcdef");
  ExpectOutOfRange([&] { s.erase(7); }, "erase first range error");
  EXPECT_EQ(Str(s), "abcdef");
  AutoUString<UTF8> empty;
  empty.erase(5);  // nothing is tested on an empty string
}

TEST(AutoUString, EraseByPointerChecksInOrder) {
  AutoUString<UTF8> s = Text("abcdef");
  uint8_t* b = s.begin();
  uint8_t* e = s.end();
  uint8_t outside[1];
  ExpectOutOfRange([&] { s.erase(b - 1, e); }, "erase start pointer error");
  ExpectOutOfRange([&] { s.erase(outside + 0, outside + 0); }, "erase start pointer error");
  ExpectOutOfRange([&] { s.erase(b, e + 1); }, "erase end pointer error");
  ExpectOutOfRange([&] { s.erase(b + 3, b + 2); }, "erase pointer overlap error");
  EXPECT_EQ(Str(s), "abcdef");
  EXPECT_EQ(s.erase(b + 1, b + 3), b + 1);
  EXPECT_EQ(Str(s), "adef");
  EXPECT_EQ(s.erase(b + 2, b + 2), b + 2);
  EXPECT_EQ(Str(s), "adef");
  s.erase(b + 2, s.end());
  EXPECT_EQ(Str(s), "ad");
  EXPECT_EQ(s.CapacityInUnits(), 64u);
  AutoUString<UTF8> empty;
  EXPECT_EQ(empty.erase(outside + 0, outside + 0), outside + 0);
}

TEST(AutoUString, IndexRange) {
  AutoUString<UTF16> s;
  const uint16_t units[] = {0x41, 0xD83D};
  s += UStringRef<UTF16>(units, units + 2);
  EXPECT_EQ(s[1], 0xD83D);
  ExpectOutOfRange([&] { (void)s[2]; }, "operator[] range error");
}

TEST(AutoUString, ReleaseLeavesEmpty) {
  AutoUString<UTF8> s = Text(std::string(70, 'r'));
  const uint8_t* p = s.begin();
  UStringBody<UTF8> body = s.Release();
  EXPECT_EQ(body.Get(), p);
  EXPECT_EQ(s.SizeInUnits(), 0u);
  EXPECT_EQ(s.CapacityInUnits(), 64u);
  AutoUString<UTF8> back(std::move(body));
  EXPECT_EQ(back.SizeInUnits(), 70u);
}

TEST(StringHelpers, Members) {
  AutoUString<UTF8> s = Text("abcabc");
  constexpr size_t npos = AutoUString<UTF8>::npos;
  EXPECT_EQ(Str(s.substr(1, 2)), "bc");
  EXPECT_EQ(Str(s.substr(4)), "bc");
  EXPECT_EQ(s.substr(7).begin(), nullptr);
  EXPECT_EQ(AutoUString<UTF8>().substr(0).begin(), nullptr);

  struct FindCase {
    const char* needle;
    size_t n, findPos, find, rfindPos, rfind;
  } cases[] = {
      {"bc", npos, 0, 1, npos, 4},
      {"bc", npos, 2, 4, 2, 1},
      {"abcabc", npos, 0, 0, npos, 0},
      {"abcabcd", npos, 0, npos, npos, npos},
      {"", npos, 3, 0, 2, 6},
      {"cx", 1, 0, 2, npos, 5},
      {"c", npos, 6, npos, 4, 2},
      {"a", npos, 0, 0, 0, 0},
      {"cx", npos, 0, npos, npos, npos},
  };
  for (const FindCase& c : cases) {
    AutoUString<UTF8> needle = Text(c.needle);
    EXPECT_EQ(s.find(needle, c.findPos, c.n), c.find) << c.needle << " " << c.findPos;
    EXPECT_EQ(s.rfind(needle, c.rfindPos, c.n), c.rfind) << c.needle << " " << c.rfindPos;
  }
  EXPECT_EQ(AutoUString<UTF8>().find(U8("a")), npos);
  EXPECT_EQ(AutoUString<UTF8>().find(U8("")), 0u);

  EXPECT_EQ(s.find_first_of(U8("cb")), 1u);
  EXPECT_EQ(s.find_first_of(U8("cb"), 3), 4u);
  EXPECT_EQ(s.find_first_of(U8("cb"), 3, 1), 5u);
  EXPECT_EQ(s.find_first_of(U8("x")), npos);
  EXPECT_EQ(s.find_first_of(U8("a"), 7), npos);
  EXPECT_EQ(s.find_last_of(U8("ab")), 4u);
  EXPECT_EQ(s.find_last_of(U8("ab"), 2), 1u);
  EXPECT_EQ(s.find_last_of(U8("c"), 100), 5u);
  EXPECT_EQ(AutoUString<UTF8>().find_last_of(U8("a")), npos);

  EXPECT_EQ(s.compare(U8("abcabc")), 0);
  EXPECT_EQ(s.compare(U8("abd")), 'c' - 'd');
  EXPECT_EQ(s.compare(U8("abcabcx")), -1);
  EXPECT_EQ(s.compare(U8("abc")), 1);
  AutoUString<UTF8> high = Text("\xff");
  EXPECT_EQ(high.compare(U8("\x01")), 0xfe);
}

TEST(CopiedUString, CopiesAreExact) {
  CopiedUString<UTF8> a(Text(std::string(100, 'k')).Ref());
  a += U8("z");  // grows to 200
  EXPECT_EQ(a.CapacityInUnits(), 200u);
  CopiedUString<UTF8> b(a);
  EXPECT_EQ(b.CapacityInUnits(), 101u);
  EXPECT_EQ(a.SizeInUnits(), 101u);
  EXPECT_NE(a.begin(), b.begin());
  CopiedUString<UTF8> c(Text(std::string(100, 'k')).Ref());
  EXPECT_EQ(c.CapacityInUnits(), 100u);
  CopiedUString<UTF8> d = Text("from auto");
  EXPECT_EQ(Str(d), "from auto");
}

TEST(CopiedUString, SelfAssignmentAndViewsIntoItself) {
  CopiedUString<UTF8> a(Text(std::string(80, 'a') + "tail").Ref());
  const auto& same = a;
  a = same;  // self-assignment
  EXPECT_EQ(a.SizeInUnits(), 84u);
  a = a.substr(80);  // a view into its own heap buffer
  EXPECT_EQ(Str(a), "tail");
  a += a;
  EXPECT_EQ(Str(a), "tailtail");
  a += uint8_t('!');
  EXPECT_EQ(Str(a), "tailtail!");
  a.append(CopiedUString<UTF8>(U8("xyz")), 1, 1);
  EXPECT_EQ(Str(a), "tailtail!y");
}

TEST(CopiedUString, AssignmentReplacesAndLeavesSource) {
  CopiedUString<UTF8> a(U8("one"));
  CopiedUString<UTF8> b(U8("two"));
  a = b;
  EXPECT_EQ(Str(a), "two");
  EXPECT_EQ(Str(b), "two");
  AutoUString<UTF8> c = Text("three");
  a = c;
  EXPECT_EQ(Str(c), "three");
  EXPECT_EQ(Str(a), "three");
}

TEST(MakeUString, CapacityIsExactLength) {
  EXPECT_EQ(MakeUString(U8("ab")).CapacityInUnits(), 64u);
  AutoUString<UTF8> s = Text(std::string(100, 'x'));
  EXPECT_EQ(s.CapacityInUnits(), 100u);
  EXPECT_EQ(MakeUString(s).CapacityInUnits(), 100u);
}

TEST(IANANamedText, CarriesEncodingThroughCopies) {
  IANANamedTextEncoding latin("ISO-8859-1");
  const uint8_t bytes[] = {0xE9};
  UStringRef<IANANamedTextEncoding> view(bytes, bytes + 1, latin);
  AutoUString<IANANamedTextEncoding> s = MakeUString(view);
  EXPECT_EQ(s.Encoding().Name(), "ISO-8859-1");
  AutoUString<IANANamedTextEncoding> t(s);
  EXPECT_EQ(t.Encoding().Name(), "ISO-8859-1");
  EXPECT_EQ(t.Ref().Encoding().Name(), "ISO-8859-1");
  CopiedUString<IANANamedTextEncoding> c(t);
  EXPECT_EQ(c.Encoding().Name(), "ISO-8859-1");
}

TEST(AutoNullTerminated, TakesOverWhenThereIsRoom) {
  AutoUString<UTF8> s = Text("abc");
  const uint8_t* p = s.begin();
  AutoUString<UTF8> z = AutoNullTerminated(s, false);
  EXPECT_EQ(s.SizeInUnits(), 0u);
  EXPECT_EQ(z.SizeInUnits(), 3u);
  EXPECT_STREQ(reinterpret_cast<const char*>(z.begin()), "abc");
  (void)p;
  // The terminator of an inline text survives moving the result.
  AutoUString<UTF8> moved(std::move(z));
  EXPECT_STREQ(reinterpret_cast<const char*>(moved.begin()), "abc");
  AutoUString<UTF8> longer = Text(std::string(70, 'l'));
  AutoUString<UTF8> z2 = AutoNullTerminated(longer, false);  // heap, room left
  EXPECT_EQ(z2.begin()[70], 0);
}

TEST(AutoNullTerminated, CopiesWhenFull) {
  AutoUString<UTF32> s;
  for (uint32_t i = 1; i <= 64; ++i)
    s += UStringRef<UTF32>(&i, &i + 1);
  AutoUString<UTF32> z = AutoNullTerminated(s, false);
  EXPECT_EQ(s.SizeInUnits(), 64u);  // left as it was
  EXPECT_EQ(z.CapacityInUnits(), 65u);
  EXPECT_EQ(z.SizeInUnits(), 64u);
  EXPECT_EQ(z.begin()[64], 0u);
  EXPECT_EQ(z.begin()[63], 64u);
}

TEST(AutoNullTerminated, IncludedTerminator) {
  AutoUString<UTF8> s = Text(std::string("ab") + '\0');
  AutoUString<UTF8> z = AutoNullTerminated(s, true);
  EXPECT_EQ(z.SizeInUnits(), 2u);
  EXPECT_EQ(z.begin()[2], 0);
  EXPECT_EQ(s.SizeInUnits(), 0u);
  AutoUString<UTF8> full = Text(std::string(63, 'f') + '\0');
  full += U8("");
  AutoUString<UTF8> z2 = AutoNullTerminated(full, true);
  EXPECT_EQ(z2.SizeInUnits(), 63u);
  AutoUString<UTF8> empty;
  ExpectOutOfRange([&] { AutoNullTerminated(empty, true); }, "SetEnd out of range");
}

TEST(EncodingCast, CStrings) {
  UStringRef<UTF8> r = EncodingCast<UStringRef<UTF8>>("hello");
  EXPECT_EQ(Str(r), "hello");
  const unsigned char u[] = "x\xe9";
  EXPECT_EQ(EncodingCast<UStringRef<Local8Bit>>(u).SizeInUnits(), 2u);
  EXPECT_EQ(EncodingCast<UStringRef<UTF8>>(static_cast<const char*>(nullptr)).begin(), nullptr);
}

TEST(Examples, Header) {
  AutoUString<UTF8> s = MakeUString(U8("hello"));
  s += U8(", world");
  EXPECT_EQ(s.CapacityInUnits(), 64u);
  CopiedUString<UTF8> kept(s);
  AutoUString<UTF8> taken(s);
  EXPECT_EQ(s.SizeInUnits(), 0u);
  AutoUString<UTF8> c = AutoNullTerminated(taken, false);
  EXPECT_STREQ(reinterpret_cast<const char*>(c.begin()), "hello, world");
  EXPECT_EQ(Str(kept), "hello, world");
}

}  // namespace

}  // namespace orv::base

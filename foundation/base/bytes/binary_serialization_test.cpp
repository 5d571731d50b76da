/*
 * Checks the byte layout that DataSerialize gives to numbers, texts, URLs, dates and times, in
 * both directions. The one function name writes or reads according to whether its first argument
 * is a writer or a reader. Written() collects the bytes of one value for comparison with a
 * hand-written list, while ReaderOf() serves bytes that successive calls consume in order. Other
 * tests feed lengths that are cut short, oversized or overflowing. The PythonStruct tests exchange
 * files with Python's struct module, so a mistake made alike in writing and reading still shows.
 */
#include "foundation/base/bytes/binary_serialization.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "foundation/base/text/text_receivers.h"
#include "foundation/files/file_location.h"
#include "foundation/files/open_file.h"
#include "foundation/base_services/url_serialization.h"
#include "foundation/files/url.h"
#include "testing/foundation/test_support.h"

namespace orv::base {

using namespace orv::files;

namespace {

// The list holds ints because a value such as 0xFF in a braced list of char would be a narrowing
// error; the cast then keeps one byte of each.
std::string Bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list)
    s.push_back(static_cast<char>(b));
  return s;
}

// Callers compare the whole result, so a stray extra byte fails a test just as a wrong one does.
template <class T>
std::string Written(const T& value) {
  std::string out;
  StringReceiver receiver(out);
  DataSerialize(receiver, value);
  return out;
}

// Built from a pointer into s, so callers keep the string in a named variable while they read. The
// explicit size lets zero bytes count as data.
ConstDataReader ReaderOf(const std::string& s) {
  return ConstDataReader(ConstData(s.data(), s.size()));
}

// Copies by unit count, not up to a terminator, so zero bytes inside the text survive. A UTF-8
// unit is one byte.
std::string Text(const AutoUString<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

TEST(BinarySerialization, FixedLayouts) {
  EXPECT_EQ(Written(std::uint32_t{0x01020304}), Bytes({4, 3, 2, 1}));
  // -2 is 0xFFFFFFFE in two's complement, and its low byte 0xFE goes first.
  EXPECT_EQ(Written(std::int32_t{-2}), Bytes({0xFE, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(Written(std::uint16_t{0xBEEF}), Bytes({0xEF, 0xBE}));
  EXPECT_EQ(Written(true), Bytes({1}));
  EXPECT_EQ(Written(false), Bytes({0}));
  // 1.0 is 0x3FF0000000000000 in IEEE 754, so the six zero bytes come first and the sign and
  // exponent last.
  EXPECT_EQ(Written(1.0), Bytes({0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
  EXPECT_EQ(Written(U8("")), Bytes({0, 0, 0, 0}));
  // Texts carry a four-byte count and then their bytes, with no terminator after them.
  EXPECT_EQ(Written(U8("abc")), Bytes({3, 0, 0, 0, 'a', 'b', 'c'}));
  EXPECT_EQ(Written(std::string("ab")), Bytes({2, 0, 0, 0, 'a', 'b'}));
  // Day and month take one byte each and the year four: 28 is 0x1C, and 2009 is 0x07D9, written D9
  // 07 00 00.
  EXPECT_EQ(Written(DateRecord{28, February, 2009}), Bytes({0x1C, 0x02, 0xD9, 0x07, 0, 0}));
  EXPECT_EQ(Written(TimeOfDay{23, 59, 7}), Bytes({23, 59, 7}));
  EXPECT_EQ(Written(Instant(-1)), std::string(8, '\xFF'));
  EXPECT_EQ(Written(Saturday), Bytes({6}));
}

TEST(BinarySerialization, AnyNonZeroByteReadsAsTrue) {
  std::string b = Bytes({0x7F, 0x00});
  ConstDataReader in = ReaderOf(b);
  // Each variable starts at the opposite of the value expected, so a read that stored nothing
  // would fail.
  bool first = false, second = true;
  DataSerialize(in, first);
  DataSerialize(in, second);
  EXPECT_TRUE(first);
  EXPECT_FALSE(second);
}

TEST(BinarySerialization, EmptyTextReadsBackEmptyAndKeepsEncoding) {
  std::string b = Bytes({0, 0, 0, 0, 1, 0, 0, 0, 'x'});
  ConstDataReader in = ReaderOf(b);
  // The stream holds only lengths and bytes, so the encoding has to come from the object being
  // read into.
  AutoUString<IANANamedTextEncoding> named{IANANamedTextEncoding("ISO-8859-2")};
  // Old contents make the first read meaningful: a zero length must clear them, not merely append
  // nothing.
  named += UStringRef<IANANamedTextEncoding>(reinterpret_cast<const uint8_t*>("old"),
                                             reinterpret_cast<const uint8_t*>("old") + 3);
  DataSerialize(in, named);
  EXPECT_EQ(named.SizeInUnits(), 0u);
  EXPECT_EQ(named.Encoding().Name(), "ISO-8859-2");
  DataSerialize(in, named);
  EXPECT_EQ(named.SizeInUnits(), 1u);
  EXPECT_EQ(named.Encoding().Name(), "ISO-8859-2");
}

TEST(BinarySerialization, ShortReaderThrowsNoMoreData) {
  // Length says 10, five bytes follow.
  std::string b = Bytes({10, 0, 0, 0, 'a', 'b', 'c', 'd', 'e'});
  ConstDataReader in = ReaderOf(b);
  AutoUString<UTF8> text;
  EXPECT_THROW(DataSerialize(in, text), NoMoreData);
  // The same error applies to fixed-size values: two bytes cannot fill a four-byte integer.
  std::string twoBytes = Bytes({1, 2});
  ConstDataReader in2 = ReaderOf(twoBytes);
  std::uint32_t n = 0;
  EXPECT_THROW(DataSerialize(in2, n), NoMoreData);
}

// The length 0xFFFFFFF0 lies 16 below 2^32. It is still an acceptable length, so the failure is
// NoMoreData and not the overflow error that 0xFFFFFFFF gives.
TEST(BinarySerialization, HostileLengthsFailWithoutTakingTheirMemory) {
  // Nearly 4 GiB declared, three bytes present: refused as soon as the bytes run out.
  std::string b = Bytes({0xF0, 0xFF, 0xFF, 0xFF, 'a', 'b', 'c'});
  {
    ConstDataReader in = ReaderOf(b);
    CopiedUString<UTF8> text;
    EXPECT_THROW(DataSerialize(in, text), NoMoreData);
  }
  {
    ConstDataReader in = ReaderOf(b);
    std::string s;
    EXPECT_THROW(DataSerialize(in, s), NoMoreData);
  }
  // A file knows its length: the claim is refused before any allocation or read.
  TempFolder dir;
  WriteFile(dir.File("f"), b);
  FileReadingPath path(FileLocation(dir.File("f").c_str()), false);
  FileReader reader(path, 0);
  AutoUString<UTF8> text;
  EXPECT_THROW(DataSerialize(reader, text), NoMoreData);
  // Only the four-byte length was consumed; the three text bytes after it were not read.
  EXPECT_EQ(reader.Position(), 4u);
}

// The stream is also far too short for this length, so the exception type shows that the overflow
// is noticed before the missing bytes are.
TEST(BinarySerialization, LengthOfAllOnesWouldOverflow) {
  std::string b = Bytes({0xFF, 0xFF, 0xFF, 0xFF, 'a'});
  ConstDataReader in = ReaderOf(b);
  AutoUString<UTF8> text;
  EXPECT_THROW(DataSerialize(in, text), RequiredValueWouldOverflow);
}

// Counts what it is given without reading it.
class CountingWriter : public DataWriter {
 public:
  DataWriter& operator<<(ConstData d) override {
    count += d.Length();
    return *this;
  }
  // Needs 64 bits: the longest accepted text brings the total to 4294967298, which a 32-bit
  // counter would show as 2.
  std::uint64_t count = 0;
};

// A length prefix cut to 32 bits would make the stream unreadable: such texts are refused
// before a byte is written. The mapping is never read.
TEST(BinarySerialization, TextsTooLongForTheirLengthAreRefused) {
  // As long as the longest range tested, so every end pointer below stays within the mapping. Cut
  // to 32 bits, the lengths 2^32 and 2^32 + 16 would become 0 and 16, which look like ordinary
  // short texts.
  MappedBytes huge((std::uint64_t{1} << 32) + 16, false);
  for (std::uint64_t length :
       {std::uint64_t{0xFFFFFFFF}, std::uint64_t{1} << 32, (std::uint64_t{1} << 32) + 16}) {
    CountingWriter out;
    EXPECT_THROW(DataSerialize(out, UStringRef<UTF8>(huge.Start(), huge.Start() + length)),
                 RequiredValueWouldOverflow)
        << length;
    EXPECT_THROW(DataSerialize(out, UStringRef<Local8Bit>(huge.Start(), huge.Start() + length)),
                 RequiredValueWouldOverflow)
        << length;
    // Both refusals must come before the length prefix goes out, or the stream would hold a prefix
    // with no text behind it.
    EXPECT_EQ(out.count, 0u) << length;
  }
  CountingWriter out;
  // 0xFFFFFFFE is the longest text accepted, one below the first refused length.
  DataSerialize(out, UStringRef<UTF8>(huge.Start(), huge.Start() + 0xFFFFFFFE));
  EXPECT_EQ(out.count, std::uint64_t{4} + 0xFFFFFFFE);
}

TEST(BinarySerialization, LongTextsRoundTripThroughTheGrowingReads) {
  // The sizes are exactly 64 KiB, one byte more, and a length several times larger that is no
  // multiple of it.
  for (std::size_t n : {std::size_t{65536}, std::size_t{65537}, std::size_t{300001}}) {
    std::string big(n, '\0');
    // i * 7 alone repeats every 256 bytes; adding i / 251 makes distant blocks differ, so a block
    // stored at the wrong offset shows. Byte 0 is 0, for example, while byte 65536 is 261 cut to 8
    // bits, which is 5.
    for (std::size_t i = 0; i < n; ++i)
      big[i] = static_cast<char>(i * 7 + i / 251);
    std::string out;
    StringReceiver receiver(out);
    DataSerialize(receiver, big);
    // The pattern is not valid UTF-8, so the comparison below also shows that text bytes pass
    // through unvalidated and unchanged.
    DataSerialize(receiver, UStringRef<UTF8>(reinterpret_cast<const uint8_t*>(big.data()),
                                             reinterpret_cast<const uint8_t*>(big.data()) + n));
    ConstDataReader in = ReaderOf(out);
    std::string back;
    AutoUString<UTF8> text;
    DataSerialize(in, back);
    DataSerialize(in, text);
    EXPECT_EQ(back, big) << n;
    EXPECT_EQ(Text(text), big) << n;
    EXPECT_TRUE(in.Finished());
  }
}

TEST(BinarySerialization, URLsAreTheirTextAndParseOnReading) {
  URL relay(U8("http://relay:52311/cgi-bin/x.exe?a=1#top"));
  std::string b = Written(relay);
  EXPECT_EQ(b, Written(U8("http://relay:52311/cgi-bin/x.exe?a=1#top")));
  // The URL text is 40 bytes long, and the prefix counts those bytes only, not itself.
  EXPECT_EQ(b.substr(0, 4), Bytes({40, 0, 0, 0}));
  b += Written(URL());
  ConstDataReader in = ReaderOf(b);
  // Starts with another address so that both reads must replace a value: first with the relay URL,
  // then with the empty one.
  URL back(U8("http://old/"));
  DataSerialize(in, back);
  EXPECT_EQ(
      std::string(reinterpret_cast<const char*>(back.Text().begin()), back.Text().SizeInUnits()),
      "http://relay:52311/cgi-bin/x.exe?a=1#top");
  EXPECT_TRUE(back == relay);
  EXPECT_EQ(URLInfo(back).Port(), 52311u);
  DataSerialize(in, back);
  EXPECT_TRUE(back.IsEmpty());
  // A text cut short leaves the reader's error, as for any text.
  std::string cut = Written(relay).substr(0, 10);
  // Ten bytes are the prefix, still declaring 40, and the six characters "http:/".
  ConstDataReader shortIn = ReaderOf(cut);
  EXPECT_THROW(DataSerialize(shortIn, back), NoMoreData);
}

TEST(BinarySerialization, TimesRoundTrip) {
  TimeObject t(DateRecord{4, March, 2009}, TimeOfDay{7, 5, 9}, TimeZone(3600));
  std::string out;
  StringReceiver receiver(out);
  DataSerialize(receiver, t);
  DataSerialize(receiver, TimeInterval(-1234567));
  // Eight bytes of instant and four of zone offset for the time, then eight for the interval.
  ASSERT_EQ(out.size(), 20u);
  // The zone offset follows the instant: 3600 seconds is 0x0E10, low byte first.
  EXPECT_EQ(out.substr(8, 4), Bytes({0x10, 0x0E, 0, 0}));
  ConstDataReader in = ReaderOf(out);
  TimeObject back;
  TimeInterval interval;
  DataSerialize(in, back);
  DataSerialize(in, interval);
  // Date and time of day are not in the stream as such; they are worked out again from the instant
  // and the offset.
  EXPECT_EQ(back.date, t.date);
  EXPECT_EQ(back.time, t.time);
  EXPECT_EQ(back.zone, t.zone);
  EXPECT_EQ(interval.Microseconds(), -1234567);
}

// 13 lies past December and 9 past Saturday, yet both are stored as read. A caller that indexes a
// table with such a value has to check its range first.
TEST(BinarySerialization, EnumerationsAreReadWithoutRangeCheck) {
  std::string b = Bytes({13, 9});
  ConstDataReader in = ReaderOf(b);
  Month m = January;
  DayOfWeek d = Sunday;
  DataSerialize(in, m);
  DataSerialize(in, d);
  EXPECT_EQ(static_cast<int>(m), 13);
  EXPECT_EQ(static_cast<int>(d), 9);
}

TEST(LittleEndian, RangesAndWidths) {
  unsigned char area[6] = {};
  std::uint32_t v = 0xA1B2C3D4;
  // The operator returns the part of the area not yet written: 6 - 4 = 2 bytes.
  Data rest = Data(area, 6) << LittleEndian<4>(v);
  EXPECT_EQ(rest.Length(), 2u);
  EXPECT_EQ(area[0], 0xD4);
  EXPECT_EQ(area[3], 0xA1);
  EXPECT_THROW(rest << LittleEndian<4>(v), DataTooSmall);
  EXPECT_EQ(area[4], 0);  // nothing written

  std::uint32_t back = 0;
  ConstData left = ConstData(area, 6) >> LittleEndian<4>(back);
  EXPECT_EQ(back, v);
  std::uint32_t untouched = 77;
  // A failed read must leave its target alone; 77 is there to reveal a partial store.
  EXPECT_THROW(left >> LittleEndian<4>(untouched), ConstDataTooSmall);
  EXPECT_EQ(untouched, 77u);

  // An unsigned 64-bit value written as 4 bytes keeps its low 4 bytes.
  std::string out;
  StringReceiver receiver(out);
  receiver << LittleEndian<4>(std::uint64_t{0x1122334455667788});
  EXPECT_EQ(out, Bytes({0x88, 0x77, 0x66, 0x55}));
}

// python3's struct is the independent reference for every layout.
class PythonStruct : public ::testing::Test {
 protected:
  void SetUp() override { ORV_REQUIRE_TOOL("python3"); }
  // The script goes through a file so that its quotes and line breaks need no shell escaping; only
  // the path is quoted. Returns what the script printed.
  std::string Python(const std::string& script) {
    WriteFile(dir.File("s.py"), script);
    return CheckedOutput("python3 " + ShellQuote(dir.File("s.py")));
  }
  // GoogleTest builds a new fixture for each test, so scripts and data files are not shared
  // between tests.
  TempFolder dir;
};

TEST_F(PythonStruct, PythonPacksWeRead) {
  std::string out = dir.File("packed");
  // The "<" in each format means little-endian with standard sizes and no padding. The reads below
  // must follow the packing order exactly, because the stream carries no type marks.
  Python(
      "import struct\n"
      "t = 'h\\u00e9llo'.encode('utf-8')\n"
      "b = struct.pack('<?bBHiIqQdq', True, -5, 250, 65000, -123456789, 4000000000,\n"
      "                -9000000000000000000, 18000000000000000000, -2.5e-300, -86400000000)\n"
      "b += struct.pack('<I', len(t)) + t + struct.pack('<I', 3) + b'x\\0y'\n"
      "b += struct.pack('<qi', 1236150309000000, -18000)\n"
      "b += struct.pack('<BBI', 29, 2, 2012) + struct.pack('<BBB', 1, 2, 3)\n"
      "open('" +
      out + "', 'wb').write(b)\n");
  std::string b = ReadFile(out);
  ASSERT_FALSE(b.empty());
  // Read through the file model as well as from memory.
  FileReadingPath path(FileLocation(out.c_str()), false);
  FileReader file(path, 0);
  ConstDataReader memory = ReaderOf(b);
  // Going through the base class runs the same reads and expectations on both readers. The
  // variables are declared inside the loop so that the second pass cannot succeed on values left
  // by the first.
  for (DataReader* in : {static_cast<DataReader*>(&file), static_cast<DataReader*>(&memory)}) {
    bool flag = false;
    signed char sc = 0;
    unsigned char uc = 0;
    std::uint16_t u16 = 0;
    std::int32_t i32 = 0;
    std::uint32_t u32 = 0;
    long long i64 = 0;
    unsigned long long u64 = 0;
    double d = 0;
    TimeInterval interval;
    AutoUString<UTF8> text;
    std::string narrow;
    TimeObject time;
    DateRecord date;
    TimeOfDay tod;
    DataSerialize(*in, flag);
    DataSerialize(*in, sc);
    DataSerialize(*in, uc);
    DataSerialize(*in, u16);
    DataSerialize(*in, i32);
    DataSerialize(*in, u32);
    DataSerialize(*in, i64);
    DataSerialize(*in, u64);
    DataSerialize(*in, d);
    DataSerialize(*in, interval);
    DataSerialize(*in, text);
    DataSerialize(*in, narrow);
    DataSerialize(*in, time);
    DataSerialize(*in, date);
    DataSerialize(*in, tod);
    EXPECT_TRUE(flag);
    EXPECT_EQ(sc, -5);
    EXPECT_EQ(uc, 250);
    EXPECT_EQ(u16, 65000);
    EXPECT_EQ(i32, -123456789);
    EXPECT_EQ(u32, 4000000000u);
    EXPECT_EQ(i64, -9000000000000000000LL);
    EXPECT_EQ(u64, 18000000000000000000ULL);
    EXPECT_EQ(d, -2.5e-300);
    EXPECT_EQ(interval.Microseconds(), -86400000000LL);
    EXPECT_EQ(Text(text), "h\xC3\xA9llo");
    // The explicit size 3 is needed; without it the literal would end at its zero byte.
    EXPECT_EQ(narrow, std::string("x\0y", 3));
    // 2009-03-04 07:05:09 GMT seen at -0500.
    EXPECT_EQ(time.zone.offsetSeconds, -18000);
    EXPECT_EQ(time.date, (DateRecord{4, March, 2009}));
    EXPECT_EQ(time.time, (TimeOfDay{2, 5, 9}));
    EXPECT_EQ(date, (DateRecord{29, February, 2012}));
    EXPECT_EQ(tod, (TimeOfDay{1, 2, 3}));
    // Leftover bytes would mean that some value was read with too small a width.
    EXPECT_TRUE(in->Finished());
  }
}

TEST_F(PythonStruct, WeWritePythonReads) {
  std::string bytes;
  StringReceiver w(bytes);
  DataSerialize(w, false);
  DataSerialize(w, static_cast<signed char>(-128));
  DataSerialize(w, std::uint16_t{513});
  // Spelled as a subtraction because the literal 2147483648 does not fit an int.
  DataSerialize(w, std::int32_t{-2147483647 - 1});
  DataSerialize(w, std::uint32_t{0xDEADBEEF});
  // long and unsigned long are types distinct from the long long pair read above; Python unpacks
  // them with the same eight-byte formats.
  DataSerialize(w, static_cast<long>(-1));
  DataSerialize(w, static_cast<unsigned long>(0x0102030405060708));
  DataSerialize(w, 3.141592653589793);
  DataSerialize(w, U8("z\xC3\xBC"));
  DataSerialize(w, std::string());
  DataSerialize(w, Instant(1236150309000000));
  DataSerialize(w, TimeObject(Instant(1236150309000000), TimeZone(19800)));
  WriteFile(dir.File("ours"), bytes);
  // The fixed part is 36 bytes; o then steps over each length and its text. The last 20 bytes are
  // the instant, then the instant and offset of the time. The final True confirms that nothing is
  // left over.
  std::string result = Python(
      "import struct\n"
      "b = open('" +
      dir.File("ours") +
      "', 'rb').read()\n"
      "v = list(struct.unpack_from('<?bHiIqQd', b, 0))\n"
      "o = struct.calcsize('<?bHiIqQd')\n"
      "n, = struct.unpack_from('<I', b, o); o += 4\n"
      "v.append(b[o:o+n].decode('utf-8')); o += n\n"
      "n, = struct.unpack_from('<I', b, o); o += 4 + n; v.append(n)\n"
      "v += struct.unpack_from('<qqi', b, o); o += 20\n"
      "v.append(o == len(b))\n"
      "print(repr(v))\n");
  EXPECT_EQ(result,
            "[False, -128, 513, -2147483648, 3735928559, -1, 72623859790382856, "
            "3.141592653589793, 'z\xC3\xBC', 0, 1236150309000000, 1236150309000000, 19800, "
            "True]\n");
}

}  // namespace

}  // namespace orv::base

// The value encodings of the UI messages and the file transfer records.
#include "ui/messages/xml_values.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "foundation/base/numbers/numeral.h"
#include "foundation/base/text/text_receivers.h"
#include "foundation/files/file_errors.h"
#include "testing/foundation/test_support.h"
#include "ui/messages/file_transfer.h"

namespace orv::messages {

using namespace orv::base;
using namespace orv::files;
using namespace orv::xml;

namespace {

std::string Error(const std::function<void()>& f) {
  try {
    f();
  } catch (const XMLDurationError& e) {
    return e.what();
  } catch (const DebuggableException& e) {
    return StringOf(e.uwhat());
  }
  return "(none)";
}

TEST(XMLValues, Booleans) {
  const struct {
    const char* text;
    bool value;
  } cases[] = {{"0", false}, {"false", false}, {"False", true}, {"FALSE", true}, {"no", true},
               {"", true},   {" false", true}, {"1", true},     {"true", true}};
  for (const auto& c : cases)
    EXPECT_EQ(XMLLoadBool(TextRef(c.text)), c.value) << c.text;
  EXPECT_EQ(StringOf(XMLSaveBool(true)), "true");
  EXPECT_EQ(StringOf(XMLSaveBool(false)), "false");
}

TEST(XMLValues, DurationsWritten) {
  const struct {
    int64_t micros;
    const char* text;
  } cases[] = {
      {0, "PT0S"},
      {1500000, "PT1.500000S"},
      {250000, "PT0.250000S"},
      {1, "PT0.000001S"},
      {90 * 60000000ll, "PT1H30M"},
      {61000000, "PT1M1S"},
      {-1000000, "-PT1S"},
      {86400000000ll + 500000, "P1DT0.500000S"},
      {86400000000ll + 3600000000ll + 60000000 + 1000001, "P1DT1H1M1.000001S"},
      {2 * 86400000000ll, "P2D"},
      {INT64_MIN, "-P106751991DT4H54.775807S"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(StringOf(TimeIntervalToXMLDuration(TimeInterval(c.micros))), c.text) << c.text;
}

TEST(XMLValues, DurationsRead) {
  const struct {
    const char* text;
    int64_t micros;
  } cases[] = {
      {"P1D", 86400000000ll},
      {"PT0S", 0},
      {"PT1H30M", 90 * 60000000ll},
      {"-PT1.5S", -1500000},
      {"PT0.000001S", 1},
      {"P1DT2H3M4.5S", 93784500000ll},
      {"PT4294967295S", 4294967295ll * 1000000},
      {"P0D", 0},
      {"PT1M", 60000000},
  };
  for (const auto& c : cases)
    EXPECT_EQ(XMLDurationToTimeInterval(TextRef(c.text)).Microseconds(), c.micros) << c.text;

  const char* badA[] = {"",      "P",     "PT",    "P1DT",  "P1H",    "PT1H1H", "PT1M1H",
                        "PT1.S", "PT.5S", "P1Y",   "+PT1S", "pt1s",   " PT1S",  "PT1S ",
                        "P-1D",  "PT1S1", "PT1.5", "-",     "--PT1S", "PT1D",   "P1D1D"};
  for (const char* text : badA)
    EXPECT_EQ(Error([&] { XMLDurationToTimeInterval(TextRef(text)); }), kXMLDurationBadText)
        << "'" << text << "'";
  EXPECT_EQ(Error([] { XMLDurationToTimeInterval(U8("PT4294967296S")); }), kXMLDurationOverflow);
  EXPECT_EQ(Error([] { XMLDurationToTimeInterval(U8("PT0.0000001S")); }), kXMLDurationPrecision);
}

TEST(XMLValues, DurationsComeBackUnchanged) {
  std::srand(7);
  for (int i = 0; i < 2000; ++i) {
    int64_t micros = (int64_t(std::rand()) << 31 | std::rand()) % (100000ll * 86400000000ll);
    if (i % 2)
      micros = -micros;
    if (i % 5 == 0)
      micros %= 100000000;
    const AutoUString<UTF8> text = TimeIntervalToXMLDuration(TimeInterval(micros));
    EXPECT_EQ(XMLDurationToTimeInterval(text.Ref()).Microseconds(), micros) << StringOf(text);
  }
}

TEST(XMLValues, DatesAndTimes) {
  EXPECT_EQ(StringOf(DateRecordToXMLDate(DateRecord{5, March, 987})), "0987-03-05");
  EXPECT_EQ(StringOf(DateRecordToXMLDate(DateRecord{5, March, 2024})), "2024-03-05");
  EXPECT_EQ(StringOf(TimeOfDayToXMLTime(TimeOfDay{7, 5, 9})), "07:05:09");
  const DateRecord d = XMLDateToDateRecord(U8("2024-03-05"));
  EXPECT_EQ(d.year, 2024u);
  EXPECT_EQ(d.month, March);
  EXPECT_EQ(d.day, 5);
  EXPECT_THROW(XMLDateToDateRecord(U8("2024-03-0")), NotANumeral);
  EXPECT_THROW(XMLDateToDateRecord(U8("2024-0x-05")), NotANumeral);

  const struct {
    const char* text;
    int64_t micros;
  } cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"1970-01-01T01:00:00+01:00", 0},
      {"1970-01-01T00:00:00-01:30", 5400000000ll},
      {"1970-01-01T00:00:00.5Z", 500000},
      {"1970-01-01T00:00:00.17Z", 170000},
      {"1970-01-01T00:00:00.1234567891Z", 123456},
      {"1970-01-01T00:00:00+00:00", 0},
      {"2024-03-05T07:05:09+01:00", 1709618709000000ll},
  };
  for (const auto& c : cases)
    EXPECT_EQ(XMLDateTimeToInstant(TextRef(c.text)).Microseconds(), c.micros) << c.text;
  EXPECT_THROW(XMLDateTimeToInstant(U8("1970-13-01T00:00:00Z")), InvalidDateTimeString);
  EXPECT_THROW(XMLDateTimeToInstant(U8("1970-01-01T00:00")), InvalidDateTimeString);
  EXPECT_THROW(XMLDateTimeToInstant(U8("-0001-01-01T00:00:00Z")), InvalidDateTimeNegativeYear);
  EXPECT_THROW(XMLDateTimeToInstant(U8("1970-01-01T00:00:00.1x3Z")), NotANumeral);
  // Without a zone: local time, read back from the writer's local text.
  const Instant now(1709618709000000ll);
  EXPECT_EQ(XMLDateTimeToInstant(InstantToXMLDateTime(now).Ref()).Microseconds(),
            now.Microseconds());
  const std::string local = StringOf(InstantToXMLDateTime(now)).substr(0, 19);
  EXPECT_EQ(XMLDateTimeToInstant(TextRef(local)).Microseconds(), now.Microseconds());
}

TEST(XMLValues, Attributes) {
  UStringBuilder<UTF8> builder(64);
  XMLWriter writer(builder, XMLWriter::Unformatted);
  writer.BeginDocument(XMLWriter::OmitEncodingDeclaration);
  writer.BeginElement("e");
  XMLSaveAttribute(writer, U8("b"), true);
  XMLSaveAttribute(writer, U8("s"), U8("x\"y"));
  writer.EndDocument(XMLWriter::EndWithoutLineBreak);
  std::unique_ptr<XMLElement> e = SimpleXML::ParseXMLToTree(builder.Finish());
  bool b = false;
  XMLLoadAttribute(*e, U8("b"), b);
  EXPECT_TRUE(b);
  XMLLoadAttribute(*e, U8("missing"), b);
  EXPECT_FALSE(b);
  CopiedUString<UTF8> s(U8("kept"));
  XMLLoadAttribute(*e, U8("s"), s);
  EXPECT_EQ(StringOf(s), "x\"y");
  s = CopiedUString<UTF8>(U8("kept"));
  EXPECT_THROW(XMLLoadAttribute(*e, U8("S"), s), NoSuchAttribute);
  EXPECT_EQ(StringOf(s), "kept");
}

// ---------------------------------------------------------------------------------------
// File transfers.

std::string Bytes(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i)
    s += char((i * 37 + 11) & 0xFF);
  return s;
}

TEST(FileTransfer, LineLayoutFromFiles) {
  TempFolder dir;
  const struct {
    std::size_t size;
    std::vector<std::size_t> lines;  // characters per line; each followed by LF
  } cases[] = {{0, {0}},      {1, {4}},      {47, {64}},        {45, {60}},
               {48, {64, 0}}, {49, {64, 4}}, {96, {64, 64, 0}}, {100, {64, 64, 8}}};
  for (const auto& c : cases) {
    const std::string bytes = Bytes(c.size);
    WriteFile(dir.File("in"), bytes);
    FileTransfer f(LocationAt(dir.File("in")), FileName(U8("in")), FileName());
    const std::string content = StringOf(f.content);
    std::string expected;
    std::string flat = StringOf(FileTransfer(TextRef(bytes), FileName(), FileName()).content);
    std::size_t at = 0;
    for (std::size_t n : c.lines) {
      expected += flat.substr(at, n) + "\n";
      at += n;
    }
    EXPECT_EQ(content, expected) << c.size;
    f.WriteToFile(LocationAt(dir.File("out")));
    EXPECT_EQ(ReadFile(dir.File("out")), bytes) << c.size;
  }
}

TEST(FileTransfer, TheLineMakerDoesNotDependOnTheCuts) {
  const std::string bytes = Bytes(1000);
  std::string whole;
  {
    StringReceiver text(whole);
    LineFlattener flat(ConstData("\n"), text);
    Base64EncodingLineMaker lines(flat);
    StartReceiveAndEnd(static_cast<DataReceiver&>(lines), ConstData(bytes.data(), bytes.size()));
  }
  for (unsigned seed = 0; seed < 20; ++seed) {
    std::string cut;
    StringReceiver text(cut);
    LineFlattener flat(ConstData("\n"), text);
    Base64EncodingLineMaker lines(flat);
    PushInPieces(lines, ConstData(bytes.data(), bytes.size()), seed, 7);
    EXPECT_EQ(cut, whole) << seed;
  }
}

TEST(FileTransfer, FromTextAndWritingOver) {
  TempFolder dir;
  FileTransfer f(U8("abc"), FileName(U8("a")), FileName(U8("s")));
  EXPECT_EQ(StringOf(f.content), "YWJj");
  WriteFile(dir.File("t"), std::string(5000, 'x'));
  f.WriteToFile(LocationAt(dir.File("t")));
  EXPECT_EQ(ReadFile(dir.File("t")), "abc");
  // Both layouts decode to the same bytes.
  WriteFile(dir.File("src"), Bytes(200));
  FileTransfer lines(LocationAt(dir.File("src")), FileName(), FileName());
  FileTransfer flat(TextRef(Bytes(200)), FileName(), FileName());
  EXPECT_NE(StringOf(lines.content), StringOf(flat.content));
  lines.WriteToFile(LocationAt(dir.File("1")));
  flat.WriteToFile(LocationAt(dir.File("2")));
  EXPECT_EQ(ReadFile(dir.File("1")), ReadFile(dir.File("2")));
  // A missing source raises and leaves the content.
  EXPECT_ANY_THROW(f.ReadFromFile(LocationAt(dir.File("missing"))));
  EXPECT_EQ(StringOf(f.content), "YWJj");
  // A link as the target is not followed.
  ASSERT_EQ(symlink(dir.File("1").c_str(), dir.File("link").c_str()), 0);
  EXPECT_ANY_THROW(f.WriteToFile(LocationAt(dir.File("link"))));
  EXPECT_EQ(ReadFile(dir.File("1")), Bytes(200));
}

}  // namespace

}  // namespace orv::messages

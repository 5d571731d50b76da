#include "exchange/relay/dns_message.h"

#include <gtest/gtest.h>

#include "foundation/base/text/named_encoding.h"

#include <string>
#include <vector>

using namespace orv::http;
using namespace orv::base;

namespace orv::relay {

namespace {

using Bytes = std::vector<unsigned char>;

ConstData View(const Bytes& b) {
  return ConstData(b.data(), b.size());
}
Bytes Of(const std::string& s) {
  return Bytes(s.begin(), s.end());
}
DNSName NameAt(const Bytes& message, size_t offset) {
  return DNSName(
      DNSCompressedName{ConstData(message.data() + offset, message.data() + message.size())},
      View(message));
}

TEST(DNSMessageHeader, KeepsEveryFieldButZ) {
  DNSMessageHeader h;
  h.id = 0xBEEF;
  h.response = true;
  h.opcode = 5;
  h.authoritative = true;
  h.recursionAvailable = true;
  h.responseCode = 3;
  h.questionCount = 1;
  h.answerCount = 0x0203;
  h.authorityCount = 4;
  h.additionalCount = 0xFFFF;
  unsigned char area[12];
  EXPECT_EQ(Data(area, 12) << h, Data(area + 12, area + 12));
  EXPECT_EQ(area[2], 0x80 | (5 << 3) | 0x04);
  EXPECT_EQ(area[3], 0x80 | 3);
  area[3] |= 0x70;  // Z bits are ignored
  DNSMessageHeader back;
  ConstData(area, 12) >> back;
  EXPECT_EQ(back.id, 0xBEEF);
  EXPECT_TRUE(back.response && back.authoritative && back.recursionAvailable);
  EXPECT_FALSE(back.truncated || back.recursionDesired);
  EXPECT_EQ(back.opcode, 5);
  EXPECT_EQ(back.responseCode, 3);
  EXPECT_EQ(back.answerCount, 0x0203);
  EXPECT_EQ(back.additionalCount, 0xFFFF);
  EXPECT_THROW(ConstData(area, 11) >> back, BadDNSMessageHeader);
  EXPECT_THROW(Data(area, 11) << h, DNSMessageHeaderTooLong);
}

TEST(EndOfName, BoundsTheNameByItsInput) {
  struct Case {
    std::string bytes;
    long end;  // -1: BadDNSCompressedName
  } cases[] = {
      {std::string("\x05relay\x07"
                   "example\x00",
                   15) +
           "tail",
       15},
      {std::string("\x05relay\x07"
                   "example\x40",
                   15),
       -1},
      {std::string("\x05relay\xC0", 7), -1},     // a cut pointer
      {std::string("\x05relay\xC0\x01", 8), 8},  // target not looked at
      {std::string("\x05relay", 6), -1},         // label reaches the end
      {std::string("\x05relay\x00", 7), 7},
      {std::string("\x80", 1), -1},
      {std::string("", 0), -1},
      {std::string("\x00", 1), 1},
  };
  for (const Case& c : cases) {
    Bytes b = Of(c.bytes);
    const unsigned char* begin = b.data();
    if (c.end < 0) {
      EXPECT_THROW(EndOfName(begin, begin + b.size()), BadDNSCompressedName) << c.bytes;
    } else {
      EXPECT_EQ(EndOfName(begin, begin + b.size()) - begin, c.end) << c.bytes;
    }
  }
}

TEST(DNSName, RefusesViewsThatLeaveTheMessage) {
  struct Case {
    std::string message;
    size_t at;
    const char* text;  // start of the BadDNSName text; nullptr: accepted
  } cases[] = {
      {std::string("\xC0\x02\xC0\x00", 4), 0, "DNSName(): *name >= uncompressedEnd, *name= 192"},
      {std::string("\x01"
                   "a\xC0",
                   3),
       2, "DNSName(): message.End() - name < 2"},
      {std::string("\xC0\x09", 2), 0, "DNSName(): offset >= message.Length()"},
      {std::string("\x05"
                   "ab",
                   3),
       0, "DNSName():  *name >= message.End() - name, *name= 5"},
      {std::string("\x01"
                   "a\x00",
                   3),
       0, nullptr},
  };
  for (const Case& c : cases) {
    Bytes m = Of(c.message);
    if (c.text == nullptr) {
      EXPECT_NO_THROW(NameAt(m, c.at));
      continue;
    }
    try {
      NameAt(m, c.at);
      ADD_FAILURE() << c.text;
    } catch (const BadDNSName& e) {
      const UStringRef<UTF8> u = e.uwhat();
      const std::string text(reinterpret_cast<const char*>(u.begin()), u.SizeInUnits());
      EXPECT_EQ(text.rfind(c.text, 0), 0u) << text;
    }
  }
  // A name that starts at the end of its message.
  Bytes m = Of("x");
  EXPECT_THROW(DNSName(DNSCompressedName{ConstData(m.data() + 1, m.data() + 1)}, View(m)),
               BadDNSName);
}

TEST(DNSName, NamesAreAtMost255BytesLong) {
  // Four labels of 63 bytes then the root: 257 bytes; the same with the first label of 61
  // bytes: 255. The labels stand in a chain of pointers.
  for (unsigned first : {61u, 62u}) {
    std::string m;
    const std::string label63 = "\x3f" + std::string(63, 'x');
    m += label63 + std::string("\0", 1);           // offset 0
    m += label63 + "\xC0" + std::string("\0", 1);  // offset 65: x.<0>
    m += label63 + "\xC0\x41";                     // offset 131
    m += std::string(1, char(first)) + std::string(first, 'y') + "\xC0\x83";
    Bytes b = Of(m);
    DNSName n = NameAt(b, 197);
    if (first == 61)
      EXPECT_EQ(CheckedDNSNameLength(n), 255u);
    else
      EXPECT_THROW(CheckedDNSNameLength(n), BadDNSName);
  }
  DNSName root;
  EXPECT_EQ(CheckedDNSNameLength(root), 1u);
}

TEST(DNSName, LabelThatEndsTheMessageHasNoTail) {
  // A pointer to a label filling the last bytes, with no terminator after it.
  Bytes m =
      Of(std::string("\xC0\x02\x03"
                     "end",
                     6));
  DNSName n = NameAt(m, 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(n.HeadComponent().Start()), 3), "end");
  EXPECT_THROW(n.TailComponents(), BadDNSName);
}

TEST(DNSName, EndlessNamesStopAtTheLabelLimit) {
  // Two loops: "a" then a pointer back to that "a", at offsets 0 and 4.
  Bytes m =
      Of(std::string("\x01"
                     "a\xC0\x00\x01"
                     "a\xC0\x04",
                     8));
  DNSName first = NameAt(m, 0), second = NameAt(m, 4);
  EXPECT_THROW((void)(first == second), BadDNSName);
  EXPECT_THROW((void)(first < second), BadDNSName);
  std::string longText;
  for (int i = 0; i < 300; ++i)
    longText += "a.";
  EXPECT_THROW((void)(first == ConstData(longText.data(), longText.size())), BadDNSName);
  EXPECT_THROW(MakeString(first), BadDNSName);
  EXPECT_THROW(MakeUString(first, GetUTF8Encoding()), BadDNSName);
  unsigned char area[600];
  EXPECT_THROW(Data(area, sizeof area) << first, BadDNSName);
  DNSNameCompressor compressor(Data(area, sizeof area));
  EXPECT_THROW(compressor.Compress(Data(area, sizeof area), first, 256), DebuggableException);
  EXPECT_TRUE(first == NameAt(m, 0));  // the same position: equal at once
}

DNSName Written(Bytes& storage, const char* dotted) {
  storage.assign(300, 0);
  Data rest =
      WriteAbsoluteDNSName(Data(storage.data(), storage.size()),
                           ConstData(dotted, dotted + std::char_traits<char>::length(dotted)));
  storage.resize(rest.Start() - storage.data());
  return NameAt(storage, 0);
}

TEST(DNSName, OrderAndEquality) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
    bool less;
  } cases[] = {
      {"RELAY.Example", "relay.example", true, false},
      {"a", "a.b", false, true},
      {"a.b", "a", false, false},
      {"b", "a.z", false, false},
      {"a.z", "b", false, true},
      {"ab", "abc", false, true},
      {"", "a", false, true},
      {"", "", true, false},
      {"x.y", "x.Z", false, true},
  };
  for (const Case& c : cases) {
    Bytes sa, sb;
    DNSName a = Written(sa, c.a), b = Written(sb, c.b);
    EXPECT_EQ(a == b, c.equal) << c.a << " " << c.b;
    EXPECT_EQ(a < b, c.less) << c.a << " " << c.b;
  }
}

TEST(DNSName, EqualsDottedText) {
  Bytes s;
  DNSName n = Written(s, "relay.example");
  EXPECT_TRUE(n == ConstData("relay.example"));
  EXPECT_TRUE(n == ConstData("RELAY.example."));
  EXPECT_FALSE(n == ConstData("relay.exampl"));
  EXPECT_FALSE(n == ConstData("relayXexample"));
  EXPECT_FALSE(n == ConstData("relay.example.com"));
  EXPECT_EQ(MakeString(n), "relay.example.");
  EXPECT_EQ(MakeString(DNSName()), ".");
}

TEST(DNSName, TextInTheContentEncoding) {
  struct Case {
    std::string label;
    const char* encoding;
    std::string utf8;  // "!": BadDNSName
  } cases[] = {
      {"caf\xc3\xa9", "UTF-8", "caf\xc3\xa9.relay."},
      {"caf\xe9", "UTF-8", "!"},
      {"caf\xe9", "ISO-8859-1", "caf\xc3\xa9.relay."},
      {"\x80", "windows-1252", "\xe2\x82\xac.relay."},
      {"caf\xe9", "US-ASCII", "!"},
  };
  for (const Case& c : cases) {
    Bytes s;
    const std::string dotted = c.label + ".relay";
    DNSName n = Written(s, dotted.c_str());
    if (c.utf8 == "!") {
      EXPECT_THROW(MakeUString(n, IANANamedTextEncoding(c.encoding)), BadDNSName) << c.encoding;
      continue;
    }
    CopiedUString<UTF8> u = MakeUString(n, IANANamedTextEncoding(c.encoding));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(u.Ref().begin()), u.Ref().SizeInUnits()),
              c.utf8)
        << c.encoding;
  }
}

TEST(WriteDNSName, TextForms) {
  struct Case {
    std::string text;
    bool absolute;
    std::string bytes;  // "!name": BadDNSName, "!long": DNSNameTooLong
    size_t room = 300;
  } cases[] = {
      {"", true, std::string("\0", 1)},
      {".", true, std::string("\0", 1)},
      {"", false, ""},
      {"a.bc", true,
       std::string("\x01"
                   "a\x02"
                   "bc\0",
                   6)},
      {"a.bc.", true,
       std::string("\x01"
                   "a\x02"
                   "bc\0",
                   6)},
      {"a.bc.", false,
       std::string("\x01"
                   "a\x02"
                   "bc",
                   5)},
      {"a..b", true, "!name"},
      {".a", false, "!name"},
      {std::string(64, 'x'), true, "!name"},
      {std::string(63, 'x'), true, "!long", 63},
      {std::string(63, 'x'), false, "\x3f" + std::string(63, 'x'), 64},
  };
  for (const Case& c : cases) {
    Bytes out(c.room);
    ConstData text(c.text.data(), c.text.size());
    Data room(out.data(), out.size());
    auto write = [&] {
      return c.absolute ? WriteAbsoluteDNSName(room, text) : WriteRelativeDNSName(room, text);
    };
    if (c.bytes == "!name") {
      EXPECT_THROW(write(), BadDNSName) << c.text;
    } else if (c.bytes == "!long") {
      EXPECT_THROW(write(), DNSNameTooLong) << c.text;
    } else {
      Data rest = write();
      EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data()), rest.Start() - out.data()),
                c.bytes)
          << c.text;
    }
  }
}

// RFC 1035 section 4.1.4: F.ISI.ARPA at offset 20, FOO.F.ISI.ARPA at 40 as the label FOO and
// a pointer to 20, ARPA at 64 as a pointer to 26, the root at 92.
TEST(DNSNameCompressor, CompressionExampleOfTheStandard) {
  Bytes message(100, 0xEE);
  Data room(message.data(), message.size());
  DNSNameCompressor compressor(room);
  Bytes s1, s2, s3;
  Data at20 = compressor.Compress(Data(message.data() + 20, message.data() + 100),
                                  Written(s1, "F.ISI.ARPA"));
  EXPECT_EQ(at20.Start() - message.data(), 32);
  Data at40 = compressor.Compress(Data(message.data() + 40, message.data() + 100),
                                  Written(s2, "foo.f.isi.arpa"));
  EXPECT_EQ(at40.Start() - message.data(), 46);
  Data at64 =
      compressor.Compress(Data(message.data() + 64, message.data() + 100), Written(s3, "ARPA"));
  EXPECT_EQ(at64.Start() - message.data(), 66);
  compressor.Compress(Data(message.data() + 92, message.data() + 100), DNSName());
  const std::string expected20(
      "\x01"
      "F\x03"
      "ISI\x04"
      "ARPA\0",
      12);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&message[20]), 12), expected20);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&message[40]), 6),
            "\x03"
            "foo\xC0\x14");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&message[64]), 2), "\xC0\x1A");
  EXPECT_EQ(message[92], 0);
  // Read back through the pointers.
  EXPECT_EQ(MakeString(NameAt(message, 40)), "foo.F.ISI.ARPA.");
  EXPECT_EQ(MakeString(NameAt(message, 64)), "ARPA.");
  EXPECT_TRUE(NameAt(message, 40) == ConstData("FOO.f.isi.arpa"));
}

TEST(DNSNameCompressor, NamesBeyondTheFirst16384BytesAreNeverPointedTo) {
  Bytes message(20000, 0);
  DNSNameCompressor compressor(Data(message.data(), message.size()));
  Bytes s;
  DNSName name = Written(s, "relay.example");
  Data far(message.data() + 16384, message.data() + message.size());
  Data after = compressor.Compress(far, name);
  EXPECT_EQ(after.Start() - far.Start(), 15);
  Data again = compressor.Compress(after, name);
  EXPECT_EQ(again.Start() - after.Start(), 15);  // written in full again
  Data nearRoom(message.data() + 100, message.data() + 16384);
  Data near1 = compressor.Compress(nearRoom, name);
  Data near2 = compressor.Compress(near1, name);
  EXPECT_EQ(near2.Start() - near1.Start(), 2);
  EXPECT_THROW(compressor.Compress(Data(message.data(), message.data() + 1), name), DNSNameTooLong);
}

TEST(DNSRecord, ReadsAndRefusesShortData) {
  struct Case {
    std::string bytes;
    bool ok;
  } cases[] = {
      {std::string("\0\0\x21\0\x01\0\0\0\x05\0\x02zz", 13), true},
      {std::string("\0\0\x21\0\x01\0\0\0\x05\0\x03zz", 13), false},  // data past the end
      {std::string("\0\0\x21\0\x01\0\0\0\x05\0", 10), false},        // 9 bytes after the name
  };
  for (const Case& c : cases) {
    Bytes b = Of(c.bytes);
    DNSRecord r;
    if (!c.ok) {
      EXPECT_THROW(View(b) >> r, BadDNSRecord);
      continue;
    }
    ConstData rest = View(b) >> r;
    EXPECT_TRUE(rest.IsEmpty());
    EXPECT_EQ(r.type, dns::kTypeSRV);
    EXPECT_EQ(r.recordClass, dns::kClassIN);
    EXPECT_EQ(r.ttl, 5u);
    EXPECT_EQ(r.data.Length(), 2u);
    EXPECT_EQ(r.Length(), 13u);
  }
}

TEST(DNSRecordData, ServiceAddressAndTTLForms) {
  Bytes srvBytes = Of(std::string("\0\x01\0\x02\xCC\x17\xC0\x0C", 8));
  DNSServiceRecordData srv;
  EXPECT_TRUE((View(srvBytes) >> srv).IsEmpty());
  EXPECT_EQ(srv.priority, 1);
  EXPECT_EQ(srv.weight, 2);
  EXPECT_EQ(srv.port, 52247);
  EXPECT_EQ(srv.target.bytes.Length(), 2u);
  EXPECT_THROW(ConstData(srvBytes.data(), 5) >> srv, BadDNSServiceRecordData);
  unsigned char out[16];
  EXPECT_THROW(Data(out, 7) << srv, DNSServiceRecordDataTooLong);

  DNSIP4Or6AddressRecordData a;
  Bytes four = Of(std::string("\xC0\x00\x02\x07", 4));
  View(four) >> a;
  EXPECT_EQ(a.address, IPAddressUnified(192, 0, 2, 7));
  a.address.isIPv6 = true;
  EXPECT_THROW(View(four) >> a, BadDNSIP4Or6AddressRecordData);
  EXPECT_THROW(Data(out, 15) << a, DNSIP4Or6AddressRecordDataTooLong);

  Bytes ttl = Of(std::string("\x0bVelkorTTL="));
  EXPECT_FALSE(StartsWithVelkorTTLRecord(View(ttl)));
  DNSVelkorTTLRecordData t;
  EXPECT_THROW(View(ttl) >> t, BadDNSVelkorTTLRecordData);
  ttl.push_back(7);
  EXPECT_TRUE(StartsWithVelkorTTLRecord(View(ttl)));
  View(ttl) >> t;
  EXPECT_EQ(t.value, 7);
  EXPECT_THROW(Data(out, 11) << t, DNSVelkorTTLRecordDataTooLong);
  Data rest = Data(out, 16) << t;
  EXPECT_EQ(rest.Start() - out, 12);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 12), std::string(ttl.begin(), ttl.end()));
}

}  // namespace

}  // namespace orv::relay

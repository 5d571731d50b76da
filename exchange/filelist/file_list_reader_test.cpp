/*
 * Builds MIME documents as text, pushes them through the file list reader and checks what comes
 * out at the receiver, or which exception does. List, Entry and Signed write the document; Read
 * chains LineMaker into MessageMaker into FileListMaker, which calls back into a Collected. Tests
 * that expect success mostly go through ReadList, while those that look at the receiver after a
 * failure own the Collected and call Read. The tests separate two outcomes that must not be
 * confused: an entry that is quietly dropped, and a fault that throws and so ends the list without
 * ReceiveEnd. The last test covers how DispatchErrors turns exceptions into status codes.
 */
#include "exchange/filelist/file_list_reader.h"

#include <gtest/gtest.h>

#include "testing/foundation/test_support.h"
#include "testing/agent/client_log_fixture.h"

#include <string>
#include <vector>

#include <openssl/obj_mac.h>

#include "foundation/base/errors/exception_pl.h"
#include "foundation/base/threads/main_thread.h"
#include "foundation/base/time/parsing_failure.h"
#include "foundation/base/time/time_text.h"
#include "foundation/files/file_errors.h"
#include "relevance/engine/control_action.h"
#include "foundation/charsets/encoding_startup.h"
#include "exchange/filelist/file_item.h"
#include "exchange/filelist/file_list_entry.h"
#include "trust/transcoding/client_transcode.h"

using namespace orv::http;

namespace orv::filelist {

using namespace orv::mime;
using namespace orv::transcoding;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::charsets;
using namespace orv::files;

namespace {

// Takes the length explicitly, so the data needs no terminating zero and a zero byte inside it is
// kept.
std::string Bytes(ConstData d) {
  return std::string(reinterpret_cast<const char*>(d.Start()), d.Length());
}

// Records what the reader delivers. Starts and ends are counted, not flagged, so a repeated call
// shows up as 2; ends still at 0 after an exception shows that the list was never reported as
// finished. Header and items are copied, because the references are only parameters of the
// callbacks.
struct Collected : FileListReceiver {
  void Start(const FileListHeaderSet& h) override {
    ++starts;
    header = h;
  }
  void ReceiveFileListEntry(const STDFileItem& item) override { items.push_back(item); }
  void ReceiveEnd() override { ++ends; }
  int starts = 0, ends = 0;
  FileListHeaderSet header;
  std::vector<STDFileItem> items;
};

// An unsigned list of the given header lines and entry parts (each part as written).
std::string List(const std::string& headers, const std::vector<std::string>& parts,
                 const std::string& boundary = "e") {
  // Each line in headers must bring its own CRLF, since the one added after them is the empty line
  // that closes the header. With headers "" that empty line follows Content-Type directly.
  std::string d =
      "Content-Type: multipart/x-directory2; boundary=\"" + boundary + "\"\r\n" + headers + "\r\n";
  // The CRLF added after a part belongs to the next delimiter, so a part still ends with its own
  // line break. With no parts, only the closing "--e--" follows the header, which is the empty
  // list.
  for (const std::string& p : parts)
    d += "--" + boundary + "\r\n" + p + "\r\n";
  return d + "--" + boundary + "--\r\n";
}

// A part with no part header: an empty line, then the entry lines.
std::string Entry(const std::string& lines) {
  // Without the leading empty line the entry lines would be taken for the MIME header of the part
  // instead of its body.
  return "\r\n" + lines;
}

// The smallest entry that is kept: IncompleteEntriesAreDropped shows that leaving out URL, Name,
// Type or Modified loses it. Tests append the fields they study, so each line here must end in
// CRLF.
const char* const kBasic =
    "URL: http://site/a.txt\r\nName: a.txt\r\nType: FILE\r\n"
    "Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\n";

// A signed list around an inner document; the signature is not read here.
std::string Signed(const std::string& outerHeaders, const std::string& inner,
                   const std::string& b = "s") {
  // The boundary b has to differ from that of the inner document, or the inner delimiters would
  // end the outer part. List uses "e" and this uses "s" by default; nesting a second signature
  // needs a third one.
  return "Content-Type: multipart/signed; protocol=\"application/pkcs7-signature\"; "
         "micalg=sha-256; boundary=\"" +
         b + "\"\r\n" + outerHeaders + "\r\n--" + b + "\r\n" + inner + "\r\n--" + b + "\r\n" +
         "Content-Type: application/pkcs7-signature\r\n\r\nAAAA\r\n--" + b + "--\r\n";
}

// Errors from any stage leave through this function, and r then holds whatever was delivered
// before the failure.
void Read(const std::string& doc, FileListReceiver& r,
          const InspectorTranscodeContext* context = nullptr) {
  // The chain is built from its far end: each stage is given the one after it, so the receiving
  // stage is declared first and destroyed last. The context is set before the list is bound to the
  // receiver.
  FileListMaker list;
  list.SetTranscodeContext(context);
  MessageMaker message(list(r));
  LineMaker lines(message);
  StartReceiveAndEnd(lines, ConstData(doc.data(), doc.size()));
}

// For documents that should be read to the end. If reading throws, the Collected is lost with the
// stack frame, so a test of the state after a failure calls Read itself.
Collected ReadList(const std::string& doc, const InspectorTranscodeContext* context = nullptr) {
  Collected c;
  Read(doc, c, context);
  return c;
}

// A context whose only variable answer is RequiredForZqfAndUTF8. The conversions write no output
// and return a default result, so a correct name in a test cannot have come from them.
class UTF8Context : public InspectorTranscodeContext {
 public:
  explicit UTF8Context(bool required) : required_(required) {}
  bool RequiredForZqfAndUTF8() const override { return required_; }
  CharacterSetResult ZqfToUTF8(const UStringRef<IANANamedTextEncoding>&,
                               AutoUString<UTF8>&) const override {
    return {};
  }
  CharacterSetResult UTF8ToZqf(const UStringRef<UTF8>&,
                               AutoUString<IANANamedTextEncoding>&) const override {
    return {};
  }
  bool RequiredForLocalAndUTF8() const override { return false; }
  CharacterSetResult LocalToUTF8(const UStringRef<Local8Bit>&, AutoUString<UTF8>&) const override {
    return {};
  }
  CharacterSetResult UTF8ToLocal(const UStringRef<UTF8>&, AutoUString<Local8Bit>&) const override {
    return {};
  }
  void LogError(const CharacterSetResult&) const override {}

 private:
  bool required_;
};

// Compared as text with AsHexString, so the letters must stay lower case. Forty digits stand for
// the 20 bytes of a SHA-1, and the 64 below for the 32 bytes of a SHA-256.
const std::string kSha1Hex = "a9993e364706816aba3e25717850c26c9cd0d89d";
const std::string kSha256Hex = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// The header and the entry each carry one field with an unknown name, which must neither fail the
// list nor disturb the fields around it.
TEST(FileListMaker, ReadsOneEntryWithEveryField) {
  const std::string doc = List(
      "Version: 12\r\nFullSiteURL: http://r/full\r\nFullSiteURLSize: 4096\r\n"
      "SiteDiffBaseURL: http://r/diff/\r\nSiteDiffList: 001\r\nUnique-Id: 77\r\n"
      "Source-Versions: 3,0,17\r\nSiteDisplayName: =?utf-8?q?Caf=C3=A9?= site\r\n"
      "X-Relevant-When: true\r\nActionSiteEpoch: Sun, 06 Nov 1994 08:49:37 GMT\r\n"
      "Unknown-Field: x\r\n",
      {Entry(std::string(kBasic) + "Size: 3\r\nHashInfo: sha256," + kSha256Hex +
             "\r\nSHA1: " + kSha1Hex +
             "\r\nCreation-Versions: 1,2\r\nModification-Versions: 1,3\r\n"
             "HAURLName: a-on-relay\r\nOther: ignored\r\n")});
  Collected c = ReadList(doc);
  ASSERT_EQ(c.starts, 1);
  ASSERT_EQ(c.ends, 1);
  const FileListHeaderSet& h = c.header;
  EXPECT_EQ(h.version, 12u);
  EXPECT_EQ(Bytes(h.FullSiteURLText()), "http://r/full");
  EXPECT_EQ(h.fullSiteSize, 4096u);
  EXPECT_EQ(StringOf(h.SiteDifferenceURL(9).Text()), "http://r/diff/9");
  EXPECT_EQ(h.uniqueId, 77u);
  EXPECT_EQ(h.sourceVersions[0], 3u);
  EXPECT_EQ(h.sourceVersions[2], 17u);
  // "3,0,17" fills three places; the fourth, which the text does not give, reads as 0.
  EXPECT_EQ(h.sourceVersions[3], 0u);
  // The encoded word turns =C3=A9 into the two UTF-8 bytes of one letter, and the plain text after
  // it is joined on with its space.
  EXPECT_EQ(StringOf(h.displayName.Ref()), "Caf\xc3\xa9 site");
  EXPECT_EQ(StringOf(h.relevance.Ref()), "true");
  EXPECT_TRUE(h.UseActionSiteEpochFlag());

  // An assertion that stops the test, because the next line indexes the vector.
  ASSERT_EQ(c.items.size(), 1u);
  const STDFileItem& item = c.items[0];
  EXPECT_EQ(StringOf(item.type.Ref()), "FILE");
  EXPECT_EQ(StringOf(item.url.Text()), "http://site/a.txt");
  EXPECT_EQ(StringOf(item.FilePath().Ref()), "a.txt");
  EXPECT_EQ(item.size, 3u);
  EXPECT_TRUE(item.modified == Instant(TextToTime(U8("Sun, 06 Nov 1994 08:49:37 GMT"))));
  ASSERT_EQ(item.hashes.size(), 2u);
  EXPECT_EQ(item.hashes[0].Algorithm(), NID_sha256);
  EXPECT_EQ(item.hashes[0].AsHexString(), kSha256Hex);
  EXPECT_EQ(item.hashes[1].Algorithm(), NID_sha1);
  EXPECT_EQ(item.hashes[1].AsHexString(), kSha1Hex);
  EXPECT_EQ(item.creationVersions[1], 2u);
  EXPECT_EQ(item.modificationVersions[1], 3u);
  EXPECT_EQ(StringOf(item.haurlname.Ref()), "a-on-relay");
}

// Also shows that the date may come without its weekday.
TEST(FileListMaker, FieldNamesAnyCase) {
  Collected c =
      ReadList(List("VERSION: 5\r\n", {Entry("url: http://site/b\r\nNAME: b\r\ntYpE: "
                                             "FILE\r\nMODIFIED: 06 Nov 1994 08:49:37 GMT\r\n")}));
  EXPECT_EQ(c.header.version, 5u);
  ASSERT_EQ(c.items.size(), 1u);
  EXPECT_EQ(StringOf(c.items[0].FilePath().Ref()), "b");
}

TEST(FileListMaker, IncompleteEntriesAreDropped) {
  const std::string url = "URL: http://site/a\r\n", name = "Name: a\r\n", type = "Type: FILE\r\n",
                    mod = "Modified: 06 Nov 1994 08:49:37 GMT\r\n";
  // The UTF-8 fields are not alike: UTF8URL can stand in for a missing URL, but UTF8Name cannot
  // stand in for Name. A URL that is present but empty counts as missing.
  struct Case {
    std::string lines;
    bool kept;
  } cases[] = {
      {url + name + type + mod, true},
      {name + type + mod, false},
      {"UTF8URL: http://site/a\r\n" + name + type + mod, true},
      {url + type + mod, false},
      {url + "UTF8Name: a\r\n" + type + mod, false},  // "name" must be there
      {url + name + mod, false},
      {url + name + type, false},
      {"URL:\r\n" + name + type + mod, false},
  };
  for (const Case& c : cases) {
    // A dropped entry raises nothing; an exception here would fail the test, even for the cases
    // with kept false.
    EXPECT_EQ(ReadList(List("", {Entry(c.lines)})).items.size(), c.kept ? 1u : 0u) << c.lines;
  }
}

// Names that would leave the site folder, or name no file, never become items.
TEST(FileListMaker, NamesOutsideTheSiteAreDropped) {
  // Names are judged after their escapes are decoded, so "%2E%2E" is refused just like "..". For a
  // path, the steps are followed: in "dir/../../a.txt" the first ".." returns to the site folder
  // and the second leaves it. A "." step inside a path does no harm, and a backslash counts as a
  // separator.
  struct Case {
    const char* type;
    const char* name;
    bool kept;
  } cases[] = {
      {"FILE", "a.txt", true},
      {"FILE", "..", false},
      {"FILE", "%2E%2E", false},
      {"FILE", ".", false},
      {"FILE", "a/", false},
      {"FILE", "../a.txt", false},
      {"FILE", "a%00b", false},
      {"NONCLIENTFILEPATH", "dir/sub/a.txt", true},
      {"NONCLIENTFILEPATH", "dir/../../a.txt", false},
      {"NONCLIENTFILEPATH", "/etc/a.txt", false},
      {"NONCLIENTFILEPATH", "..\\a.txt", false},
      {"NONCLIENTFILEPATH", "dir/./a.txt", true},
  };
  for (const Case& c : cases) {
    Collected r = ReadList(
        List("", {Entry(std::string("URL: http://site/x\r\nName: ") + c.name +
                        "\r\nType: " + c.type + "\r\nModified: 06 Nov 1994 08:49:37 GMT\r\n")}));
    EXPECT_EQ(r.items.size(), c.kept ? 1u : 0u) << c.type << " " << c.name;
  }
}

// Each such refusal is logged with the name; a name kept is not.
class RefusedListNames : public ClientLogFixture {};

TEST_F(RefusedListNames, AreLoggedWithTheName) {
  RequireMainThread();
  // The last literal is split in two because "\x01d" would be read as the single byte 0x1d, d
  // being a hex digit.
  for (const char* name : {"a.txt", "../a.txt", "/etc/a.txt", "dir/../../b.txt",
                           "c\x01"
                           "d/.."}) {
    // The first character picks the type: '/' and 'd' give a path, so "/etc/a.txt" and
    // "dir/../../b.txt" are tried as paths and the other three as plain file names.
    const std::string type = name[0] == '/' || name[0] == 'd' ? "NONCLIENTFILEPATH" : "FILE";
    ReadList(List("", {Entry(std::string("URL: http://site/x\r\nName: ") + name +
                             "\r\nType: " + type + "\r\nModified: 06 Nov 1994 08:49:37 GMT\r\n")}));
  }
  // Four refusals share one time line, and "a.txt" leaves no trace. The control byte 0x01 is
  // written as %01, so a name cannot put raw control characters into the log.
  EXPECT_EQ(BodyLines(), (std::vector<std::string>{
                             "At 10:00:00 +0000 - ",
                             "   Site list file name refused: ../a.txt",
                             "   Site list file name refused: /etc/a.txt",
                             "   Site list file name refused: dir/../../b.txt",
                             "   Site list file name refused: c%01d/..",
                         }));
}

TEST(FileListMaker, Digests) {
  // A well-formed SHA-1 that differs from kSha1Hex, so the result tells which of two fields was
  // used.
  const std::string sha1b = "0000000000000000000000000000000000000001";
  // The fields are appended to kBasic, and digests lists the expected algorithm and hex text in
  // order. "Hash" gives the same result as "SHA1".
  struct Case {
    std::string fields;
    std::vector<std::pair<int, std::string>> digests;
  } cases[] = {
      {"SHA1: " + kSha1Hex + "\r\n", {{NID_sha1, kSha1Hex}}},
      {"Hash: " + kSha1Hex + "\r\n", {{NID_sha1, kSha1Hex}}},
      // A SHA-1 from hashinfo wins over a different "sha1".
      {"HashInfo: sha1," + kSha1Hex + "\r\nSHA1: " + sha1b + "\r\n", {{NID_sha1, kSha1Hex}}},
      // The first digest of an algorithm counts.
      {"HashInfo: sha256," + kSha256Hex + "\r\nHashInfo: sha256," + std::string(64, '0') + "\r\n",
       {{NID_sha256, kSha256Hex}}},
      {"", {}},
  };
  for (const Case& c : cases) {
    Collected r = ReadList(List("", {Entry(std::string(kBasic) + c.fields)}));
    ASSERT_EQ(r.items.size(), 1u) << c.fields;
    // The sizes must agree before the loop, which indexes both vectors by the same i.
    ASSERT_EQ(r.items[0].hashes.size(), c.digests.size()) << c.fields;
    for (std::size_t i = 0; i < c.digests.size(); ++i) {
      EXPECT_EQ(r.items[0].hashes[i].Algorithm(), c.digests[i].first) << c.fields;
      EXPECT_EQ(r.items[0].hashes[i].AsHexString(), c.digests[i].second) << c.fields;
    }
  }
}

TEST(FileListMaker, BadDigestInfoFailsTheList) {
  // A value needs exactly one comma between algorithm and digest: "sha256" has none and
  // "sha256,ab,cd" has two.
  for (const std::string v : {"sha256", "sha256,ab,cd", ""}) {
    Collected c;
    const std::string doc = List("", {Entry(std::string(kBasic) + "HashInfo: " + v + "\r\n")});
    if (v.empty()) {
      // An empty value adds nothing.
      Read(doc, c);
      EXPECT_EQ(c.items.size(), 1u);
      continue;
    }
    EXPECT_THROW(Read(doc, c), BadHashInfo) << v;
    // The exception leaves before ReceiveEnd, so a receiver must treat a list without that call as
    // incomplete.
    EXPECT_EQ(c.ends, 0) << v;
    // The agent's digest field follows the same rule, checked with a fresh receiver.
    Collected a;
    EXPECT_THROW(Read(List("", {Entry(std::string(kBasic) + "Agent-HashInfo: " + v + "\r\n")}), a),
                 BadHashInfo);
  }
  Collected c;
  // An unknown algorithm also fails the list, but the test leaves the type of the exception open.
  EXPECT_ANY_THROW(Read(List("", {Entry(std::string(kBasic) + "HashInfo: nosuch,00\r\n")}), c));
  EXPECT_EQ(c.ends, 0);
}

TEST(FileListMaker, Numbers) {
  // Blanks are skipped even between digits, so "12 34" is 1234. A value with another character, or
  // one too large, is ignored as a whole and leaves the earlier value: 7 then "x" stays 7, while 7
  // then 8 gives 8. The last two cases sit on either side of the 64-bit limit: 2^64 is ignored and
  // 2^64 - 1 is kept.
  struct Case {
    std::string lines;
    std::uint64_t size;
  } cases[] = {
      {"Size: 12 34\r\n", 1234},
      {"Size: 12a\r\n", 0},
      {"Size: 7\r\nSize: 8\r\n", 8},
      {"Size: 7\r\nSize: x\r\n", 7},
      {"Size: \t42\t\r\n", 42},
      {"Size: 18446744073709551616\r\n", 0},
      {"Size: 18446744073709551615\r\n", 18446744073709551615ull},
  };
  for (const Case& c : cases) {
    Collected r = ReadList(List("", {Entry(std::string(kBasic) + c.lines)}));
    ASSERT_EQ(r.items.size(), 1u);
    EXPECT_EQ(r.items[0].size, c.size) << c.lines;
  }
  // The version has a 32-bit limit: 4294967296 is 2^32, one too many, so the field keeps its
  // default 0.
  EXPECT_EQ(ReadList(List("Version: 4294967296\r\n", {})).header.version, 0u);
  EXPECT_EQ(ReadList(List("Version: 9\r\nVersion: 1x\r\n", {})).header.version, 9u);
}

TEST(FileListMaker, VersionsAndCutValues) {
  Collected r = ReadList(
      List("", {Entry("URL: http://site/a\r\nName: a\r\nType: " + std::string(40, 'T') +
                      "\r\nModified: 06 Nov 1994 08:49:37 GMT\r\nCreation-Versions: 4,5\r\n")}));
  ASSERT_EQ(r.items.size(), 1u);
  // A type of 40 characters is cut to 32 and the entry is still kept.
  EXPECT_EQ(StringOf(r.items[0].type.Ref()), std::string(32, 'T'));
  EXPECT_EQ(r.items[0].modificationVersions[0], 4u);  // a copy of the creation versions
  EXPECT_EQ(r.items[0].modificationVersions[1], 5u);
}

// The HTML part is skipped although its body is a complete entry. The text/plain part counts, as
// does the one without a header, text/plain being the MIME default; hence two items from three
// parts.
TEST(FileListMaker, PartsOfOtherTypesAreSkipped) {
  Collected r = ReadList(List(
      "", {"Content-Type: text/html\r\n\r\n" + std::string(kBasic),
           "Content-Type: text/plain\r\nX-Other: 1\r\n\r\n" + std::string(kBasic), Entry(kBasic)}));
  EXPECT_EQ(r.items.size(), 2u);
}

TEST(FileListMaker, HeaderTextInAnUnknownCharacterSetFailsTheList) {
  Collected c;
  EXPECT_THROW(Read(List("SiteDisplayName: =?koi8-r?q?x?=\r\n", {Entry(kBasic)}), c),
               EncodingUnknownToSimpleIANATranscoder);
  // The header text is decoded before Start is called, so the receiver hears nothing of this list.
  EXPECT_EQ(c.starts, 0);
  // Plain text is ISO-8859-1.
  EXPECT_EQ(StringOf(ReadList(List("SiteDisplayName: caf\xe9\r\n", {})).header.displayName.Ref()),
            "caf\xc3\xa9");
}

// A list without entries is a valid list, not an error, and the receiver still gets both calls.
TEST(FileListMaker, EmptyListGivesStartAndEnd) {
  Collected r = ReadList(List("Version: 3\r\n", {}));
  EXPECT_EQ(r.starts, 1);
  EXPECT_EQ(r.ends, 1);
  EXPECT_TRUE(r.items.empty());
}

TEST(FileListMaker, NotAFileList) {
  const std::string noType = "Version: 3\r\n\r\nbody\r\n";
  const std::string other = "Content-Type: text/plain\r\n\r\nbody\r\n";
  // A missing content type and a wrong one are both refused, and wrapping either in a signature
  // changes nothing, since the signed content itself has to be a file list.
  for (const std::string& doc : {noType, other, Signed("", noType), Signed("", other)}) {
    Collected c;
    EXPECT_THROW(Read(doc, c), NotAFileList) << doc;
    EXPECT_EQ(c.ends, 0);
  }
  EXPECT_STREQ(NotAFileList().what(), "NotAFileList");
  EXPECT_STREQ(BadHashInfo().what(), "BadHashInfo");
}

// Fields beside the signature are not covered by it, so they must not reach the receiver. Version
// 99 gives way to the inner 8, and Unique-Id, which only the outer header has, stays 0 instead of
// 5.
TEST(FileListMaker, SignedListKeepsOnlyTheSignedHeaders) {
  const std::string inner = List("Version: 8\r\n", {Entry(kBasic)});
  Collected r = ReadList(Signed("Version: 99\r\nUnique-Id: 5\r\n", inner));
  EXPECT_EQ(r.starts, 1);
  EXPECT_EQ(r.ends, 1);
  EXPECT_EQ(r.header.version, 8u);
  EXPECT_EQ(r.header.uniqueId, 0u);
  EXPECT_EQ(r.items.size(), 1u);

  // Nested signatures.
  Collected n = ReadList(Signed("", Signed("Version: 1\r\n", inner, "t")));
  // The middle layer's Version: 1 is discarded in the same way; only the innermost list supplies
  // the header, and ReceiveEnd comes once however many layers there are.
  EXPECT_EQ(n.header.version, 8u);
  EXPECT_EQ(n.items.size(), 1u);
  EXPECT_EQ(n.ends, 1);
}

TEST(FileListMaker, AgentFields) {
  // "AAE=" is the compressed transform record (version 0, type 1).
  Collected both = ReadList(List(
      "", {Entry(std::string(kBasic) +
                 "Agent-Transform: AAE=\r\nEncrypted-Data: AQID\r\nAgent-Size: 10\r\nAgent-SHA1: " +
                 kSha1Hex + "\r\nAgent-HashInfo: sha256," + kSha256Hex + "\r\n")}));
  ASSERT_EQ(both.items.size(), 1u);
  const STDFileItem& t = both.items[0];
  EXPECT_EQ(t.agentTransform.Type(), STDFileTransform::compressed);
  // With both fields present the transform wins and the encrypted data is left out of the item.
  EXPECT_TRUE(t.encryptedData.empty());
  EXPECT_EQ(t.agentSize, 10u);
  ASSERT_EQ(t.agentHashes.size(), 2u);
  // SHA-256 comes first although Agent-SHA1 stands earlier in the text: the digests from the hash
  // info field precede the separate SHA-1.
  EXPECT_EQ(t.agentHashes[0].Algorithm(), NID_sha256);
  EXPECT_EQ(t.agentHashes[1].Algorithm(), NID_sha1);

  Collected sealed = ReadList(List(
      "", {Entry(std::string(kBasic) +
                 "Encrypted-Data: AQID\r\nAgent-Size: 10\r\nAgent-SHA1: " + kSha1Hex + "\r\n")}));
  ASSERT_EQ(sealed.items.size(), 1u);
  const STDFileItem& e = sealed.items[0];
  // With Encrypted-Data alone, the agent's size and digest are dropped even though the entry gives
  // them, and the transform stays plain.
  EXPECT_EQ(e.encryptedData, (std::vector<unsigned char>{1, 2, 3}));
  EXPECT_EQ(e.agentSize, 0u);
  EXPECT_TRUE(e.agentHashes.empty());
  EXPECT_EQ(e.agentTransform.Type(), STDFileTransform::plain);

  Collected bad;
  // A record that cannot be read fails the whole list; it does not merely drop the entry.
  EXPECT_THROW(Read(List("", {Entry(std::string(kBasic) + "Agent-Transform: AQE=\r\n")}), bad),
               InvalidSTDFileTransform);
}

// A missing Modified only drops the entry, but one that is present and unreadable throws.
TEST(FileListMaker, BadTimeFailsTheList) {
  Collected c;
  EXPECT_ANY_THROW(Read(
      List("", {Entry("URL: http://site/a\r\nName: a\r\nType: FILE\r\nModified: yesterday\r\n")}),
      c));
  EXPECT_EQ(c.ends, 0);
}

TEST(FileListMaker, NamesAndURLsInTheContentEncoding) {
  InitializeICU();
  // This setting gives the byte %E9 its meaning in the reads below that go by the content
  // encoding.
  InitializeEncoding("windows-1252", false);
  const std::string lines =
      "URL: http://site/caf%E9.txt\r\nName: caf%E9.txt\r\nType: FILE\r\n"
      "Modified: 06 Nov 1994 08:49:37 GMT\r\n";
  // No context, or one that needs transcoding: the escapes are windows-1252 bytes.
  const UTF8Context needs(true);
  // The casts give both elements one pointer type; without them the braced list mixes nullptr with
  // a UTF8Context pointer and its type cannot be deduced.
  for (const InspectorTranscodeContext* context :
       {static_cast<const InspectorTranscodeContext*>(nullptr),
        static_cast<const InspectorTranscodeContext*>(&needs)}) {
    Collected r = ReadList(List("", {Entry(lines)}), context);
    ASSERT_EQ(r.items.size(), 1u);
    EXPECT_EQ(StringOf(r.items[0].FilePath().Ref()), "caf\xc3\xa9.txt");
    // The URL is escaped again after conversion, with lower-case hex digits: %E9 becomes %c3%a9.
    EXPECT_EQ(StringOf(r.items[0].url.Text()), "http://site/caf%c3%a9.txt");
  }
  // Content already UTF-8: taken as written.
  const UTF8Context utf8(false);
  Collected u = ReadList(
      List("", {Entry("URL: http://site/caf%C3%A9.txt\r\nName: caf%C3%A9.txt\r\nType: FILE\r\n"
                      "Modified: 06 Nov 1994 08:49:37 GMT\r\n")}),
      &utf8);
  ASSERT_EQ(u.items.size(), 1u);
  EXPECT_EQ(StringOf(u.items[0].FilePath().Ref()), "caf\xc3\xa9.txt");
  // The upper-case digits survive, which shows that the URL was not converted and escaped again.
  EXPECT_EQ(StringOf(u.items[0].url.Text()), "http://site/caf%C3%A9.txt");
  // The UTF-8 fields win.
  Collected w = ReadList(
      List("", {Entry(lines + "UTF8URL: http://site/x%20y\r\nUTF8Name: d%C3%A9j%C3%A0\r\n")}));
  ASSERT_EQ(w.items.size(), 1u);
  // The name comes out decoded, while the URL below keeps its %20 escape.
  EXPECT_EQ(StringOf(w.items[0].FilePath().Ref()), "d\xc3\xa9j\xc3\xa0");
  EXPECT_EQ(StringOf(w.items[0].url.Text()), "http://site/x%20y");
}

TEST(FileListMaker, IsReusableAfterAFailure) {
  // One FileListMaker serves both reads; the line and message stages are new for each, so any
  // state left over could only be in the list.
  FileListMaker list;
  Collected bad;
  {
    MessageMaker message(list(bad));
    LineMaker lines(message);
    // The failure lies in an entry of a list inside a signature, so reading stops with both layers
    // open. Binding the list to a new receiver has to start clean from there.
    const std::string doc = Signed("", List("", {Entry(std::string(kBasic) + "HashInfo: x\r\n")}));
    EXPECT_THROW(StartReceiveAndEnd(lines, ConstData(doc.data(), doc.size())), BadHashInfo);
  }
  Collected good;
  MessageMaker message(list(good));
  LineMaker lines(message);
  const std::string doc = Signed("", List("Version: 2\r\n", {Entry(kBasic)}));
  StartReceiveAndEnd(lines, ConstData(doc.data(), doc.size()));
  EXPECT_EQ(good.header.version, 2u);
  EXPECT_EQ(good.items.size(), 1u);
}

TEST(DispatchErrors, GatherConvertsTheExceptionBeingHandled) {
  // Gather takes no argument and works on the exception being handled, so it must be called inside
  // the catch block. Success is returned only when the thrower throws nothing.
  auto statusOf = [](auto thrower) {
    try {
      thrower();
    } catch (...) {
      return DispatchErrors::Gather().Code();
    }
    return TransportStatusCode::Success;
  };
  EXPECT_EQ(statusOf([] { throw FormatError(); }),
            TransportStatusCode::SiteSyncFileOperationFailed);
  EXPECT_EQ(statusOf([] { throw FileIOError(5); }),
            TransportStatusCode::SiteSyncFileOperationFailed);
  // An exception without a code of its own, even a thrown int, ends up as UndefinedError.
  EXPECT_EQ(statusOf([] { throw NotAFileList(); }), TransportStatusCode::UndefinedError);
  EXPECT_EQ(statusOf([] { throw 7; }), TransportStatusCode::UndefinedError);
  // ControlAction is not turned into a status: it passes out of Gather and through the handler to
  // the caller.
  EXPECT_THROW(statusOf([] { throw ControlAction(); }), ControlAction);
}

}  // namespace

}  // namespace orv::filelist

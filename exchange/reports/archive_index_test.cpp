#include "exchange/reports/archive_index.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "foundation/base/text/text_receivers.h"
#include "trust/crypto/hash_value.h"
#include "foundation/files/file_location.h"
#include "testing/foundation/test_support.h"
#include "testing/trust/transcode_services.h"

using namespace orv::filelist;

namespace orv::reports {

using namespace orv::crypto;
using namespace orv::base;
using namespace orv::files;

namespace {

// 2009-03-04 07:05:09 GMT and a day later.
const Instant kMarch4 = Instant(int64_t{1236150309} * 1000000);
const Instant kMarch5 = Instant(int64_t{1236236709} * 1000000);

STDFileItem Item(const std::string& url, const std::string& name, std::uint64_t size,
                 std::vector<OpenSSLHashValue> hashes) {
  STDFileItem item;
  item.type = STDFileItem::NonClientFileType();
  item.url = URL(TextRef(url));
  item.name = FileName(TextRef(name));
  item.size = size;
  item.modified = kMarch4;
  item.hashes = std::move(hashes);
  return item;
}

OpenSSLHashValue Hash(const std::string& hex, const char* algorithm) {
  return MakeOpenSSLHashValueFromHex(ConstData(hex.data(), hex.size()),
                                     EncodingCast<UStringRef<UTF8>>(algorithm));
}

std::string Document(const ArchiveIndexHead& head, const std::vector<STDFileItem>& items) {
  std::string out;
  StringReceiver collect(out);
  collect.Start();
  WriteArchiveIndexHead(collect, head);
  for (const STDFileItem& item : items)
    OutputEntry(collect, item);
  WriteArchiveIndexEnd(collect);
  collect.ReceiveEnd();
  return out;
}

const std::string kHead =
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/x-directory2; boundary=\"===\"\r\n"
    "Unique-ID: 1234567\r\n";

TEST(ArchiveIndex, EmptyListClosesRightAfterTheHead) {
  ArchiveIndexHead head;
  head.computerId = 1234567;
  head.sendAll = CopiedUString<UTF8>(U8("0"));
  head.date = kMarch5;
  EXPECT_EQ(Document(head, {}), kHead +
                                    "Archive-Size: 0\r\n"
                                    "SendAll: 0\r\n"
                                    "Date: Thu, 05 Mar 2009 07:05:09 +0000\r\n"
                                    "\r\n"
                                    "--===--\r\n");
}

TEST(ArchiveIndex, EntriesFileSetsAndTheExceededSize) {
  TestTranscodeServices transcoding;
  const std::string sha1 = "a9993e364706816aba3e25717850c26c9cd0d89d";
  const std::string sha256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  ArchiveIndexHead head;
  head.computerId = 1234567;
  head.totalSize = 5000000;
  head.sizeExceeded = true;
  // Stored as it was given, not reduced to 0 or 1.
  head.sendAll = CopiedUString<UTF8>(U8("7"));
  head.date = kMarch5;
  head.fileSets = {
      {CopiedUString<UTF8>(U8("logs")), CopiedUString<UTF8>(U8("/var/log/*.log"))},
      {CopiedUString<UTF8>(U8("")), CopiedUString<UTF8>(U8("/etc/hosts"))},
      // Text the content encoding cannot hold leaves the set out.
      {CopiedUString<UTF8>(U8("caf\xc3\xa9")), CopiedUString<UTF8>(U8("/srv/x"))},
      {CopiedUString<UTF8>(U8("conf")), CopiedUString<UTF8>(U8("/etc/caf\xc3\xa9"))},
  };
  std::vector<STDFileItem> items = {
      Item("file:///var/log/sys%20log.log", "logs_0_syslog.log", 1234,
           {Hash(sha1, "sha1"), Hash(sha256, "sha256")}),
      Item("file:///srv/caf\xc3\xa9.txt", "caf\xc3\xa9 1.txt", 0, {}),
  };
  EXPECT_EQ(Document(head, items), kHead +
                                       "Archive-Size: 5000000\r\n"
                                       "MaxArchiveSize: Exceeded\r\n"
                                       "SendAll: 7\r\n"
                                       "Date: Thu, 05 Mar 2009 07:05:09 +0000\r\n"
                                       "FileSet-logs: /var/log/*.log\r\n"
                                       "\r\n"
                                       "--===\r\n"
                                       "\r\n"
                                       "URL: file:///var/log/sys%20log.log\r\n"
                                       "UTF8URL: file:///var/log/sys%20log.log\r\n"
                                       "NAME: logs_0_syslog.log\r\n"
                                       "UTF8NAME: logs_0_syslog.log\r\n"
                                       "SIZE: 1234\r\n"
                                       "TYPE: FILE\r\n"
                                       "HASH: " +
                                       sha1 +
                                       "\r\n"
                                       "HASHINFO: sha256," +
                                       sha256 +
                                       "\r\n"
                                       "MODIFIED: Wed, 04 Mar 2009 07:05:09 +0000\r\n"
                                       "\r\n"
                                       "--===\r\n"
                                       "\r\n"
                                       "URL: \r\n"
                                       "UTF8URL: file:///srv/caf%c3%a9.txt\r\n"
                                       "NAME: \r\n"
                                       "UTF8NAME: caf%c3%a9%201.txt\r\n"
                                       "SIZE: 0\r\n"
                                       "TYPE: FILE\r\n"
                                       "MODIFIED: Wed, 04 Mar 2009 07:05:09 +0000\r\n"
                                       "\r\n"
                                       "--===--\r\n");
}

// What the document lists, the next build reads back through the site file-list reader.
TEST(ArchiveIndex, ReadsBackAsTheFileList) {
  TempFolder dir;
  const std::string sha1 = "a9993e364706816aba3e25717850c26c9cd0d89d";
  const std::string sha256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  ArchiveIndexHead head;
  head.computerId = 99;
  head.totalSize = 1235;
  head.sendAll = CopiedUString<UTF8>(U8("1"));
  head.date = kMarch5;
  // In name order, as the build lists them.
  std::vector<STDFileItem> items = {
      Item("file:///etc/b%20c", "conf_3_bc", 1, {Hash(sha256, "sha256")}),
      Item("file:///var/log/a.log", "logs_0_a.log", 1234,
           {Hash(sha1, "sha1"), Hash(sha256, "sha256")}),
  };
  for (STDFileItem& item : items)
    item.type = STDFileItem::ClientFileType();
  WriteFile(dir.File("Index.txt"), Document(head, items));
  STDFileList list(ClientFilesOnly, nullptr);
  ReadArchiveIndex(LocationAt(dir.File("Index.txt")), list);
  ASSERT_EQ(list.Count(), 2u);
  for (std::size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(StringOf(list[i].Name().NameURef()), StringOf(items[i].Name().NameURef()));
    EXPECT_EQ(list[i].size, items[i].size);
    EXPECT_EQ(list[i].modified, items[i].modified);
    // The digests, in whatever order the reader keeps them.
    auto digests = [](const STDFileItem& item) {
      std::set<std::string> texts;
      for (const OpenSSLHashValue& h : item.hashes)
        texts.insert(StringOf(h.GetAlgorithmName()) + "," + h.AsHexString());
      return texts;
    };
    EXPECT_EQ(digests(list[i]), digests(items[i]));
    EXPECT_EQ(StringOf(list[i].path.Ref()), StringOf(items[i].path.Ref()));
    EXPECT_EQ(StringOf(list[i].url.Text()), StringOf(items[i].url.Text()));
  }
  EXPECT_EQ(list.uniqueId, 99u);
  EXPECT_NE(list.LookupByName(FileName(U8("LOGS_0_A.LOG"))), nullptr);
}

}  // namespace

}  // namespace orv::reports

// Sites made by the test support's site maker (testing/relay/site_maker.py: Python and the
// openssl command), read back through this library: the signed list into the site's file
// list, each entry's agent fields (given in the entry, or sealed to the agent's key), and
// each stored file decoded to its plain bytes, against the digests the maker wrote.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

#include "foundation/base/bytes/lines.h"
#include "foundation/base/bytes/message_maker.h"
#include "foundation/base/text/text_receivers.h"
#include "exchange/filelist/file_item.h"
#include "exchange/filelist/file_list_reader.h"
#include "exchange/filelist/file_transform.h"
#include "exchange/filelist/site_file_list.h"
#include "testing/foundation/test_support.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/exchange/file_list_bytes.h"

namespace orv::filelist {

using namespace orv::crypto;
using namespace orv::base;
using namespace orv::files;

namespace {

ORV_START_CRYPTO_FOR_FILE_LIST_TESTS();

// sha256sum prints 64 hex digits before the file name; the rest of the line is dropped.
std::string Sha256(const std::string& path) {
  std::string line = CheckedOutput("sha256sum " + ShellQuote(path));
  return line.substr(0, 64);
}

// The pointer refers into the vector, so it holds only while the item's hashes stay unchanged. A
// null result means the list carries no such digest.
const OpenSSLHashValue* Find(const std::vector<OpenSSLHashValue>& hashes, int nid) {
  for (const OpenSSLHashValue& h : hashes) {
    if (h.Algorithm() == nid)
      return &h;
  }
  return nullptr;
}

// Each test makes a site with Make, reads its list with ReadList and hands both to CheckEveryFile,
// which compares against plain_, the contents written in SetUp.
class MadeSite : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("python3", "openssl", "sha256sum");
    maker_ = std::string(ORV_SOURCE_ROOT) + "/testing/relay/site_maker.py";
    signerKey_ = dir_.MakeKey("owner", 2048);
    signerCert_ = dir_.MakeCertificate("owner", "/CN=Site Owner/O=Example", signerKey_);
    agentKeyPath_ = dir_.MakeKey("agent", 2048);
    // The site maker gets the public half to seal with; the private key stays with the test as
    // agentKey_ for Decrypt.
    Openssl("pkey -in " + ShellQuote(agentKeyPath_) + " -pubout -out " +
            ShellQuote(dir_.File("agent-public.pem")));
    agentKey_ = ReadKeyFile(agentKeyPath_);
    // The names and sizes are chosen for the options in Make: a name with a space and capitals, an
    // empty file, a long run that compresses well and random bytes that do not. A new file here
    // also changes the expected counts below.
    plain_ = {{"readme.txt", "the site's readme\n"},
              {"Big Text.txt", std::string(200000, 'x') + "end"},
              {"empty.dat", ""},
              {"secret.bin", RandomContent(70000, 1)},
              {"packed.bin", RandomContent(3000, 2)}};
    RunCommand("mkdir -p " + ShellQuote(dir_.File("plain")));
    for (const auto& [name, content] : plain_)
      WriteFile(dir_.File("plain/" + name), content);
  }

  std::string Make(const std::string& extra) {
    const std::string site = dir_.File("site");
    // An old site is removed first so that no stored file or list from an earlier call remains.
    RunCommand("rm -rf " + ShellQuote(site));
    // readme.txt is named by no option and so stays plain; three files are compressed and one
    // encrypted.
    CheckedOutput("python3 " + ShellQuote(maker_) + " make " + ShellQuote(site) + " --from " +
                  ShellQuote(dir_.File("plain")) + " --url http://relay.example/sites/one" +
                  " --signer " + ShellQuote(signerCert_) + " " + ShellQuote(signerKey_) +
                  " --version 4 --compress 'Big Text.txt' --compress empty.dat" +
                  " --encrypt secret.bin --compress packed.bin " + extra);
    return site;
  }

  // Reads the signed list of the site's current version into list.
  void ReadList(const std::string& site, STDFileList& list) {
    // The chain is built from the far end: bytes go through lines, message and reader into target,
    // which fills list. These objects refer to one another and must live until the call that
    // pushes the bytes returns.
    STDFileListMaker target;
    FileListMaker reader;
    MessageMaker message(reader(target(3, list)));
    LineMaker lines(message);
    // The folder v4 follows from the version 4 passed in Make.
    StartReceiveAndEnd(lines, Bytes(ReadFile(site + "/v4/directory")));
  }

  // Every item decoded from the store and checked against the plain file and the digests.
  void CheckEveryFile(const std::string& site, const STDFileList& list) {
    ASSERT_EQ(list.Count(), plain_.size());
    for (STDFileLoop loop(list); loop.Unfinished(); ++loop) {
      const STDFileItem& item = loop.Item();
      const std::string name = StringOf(item.Name().NameURef());
      SCOPED_TRACE(name);
      ASSERT_EQ(plain_.count(name), 1u);
      // Comes before the agent fields are used, since in a sealed list they are unknown until
      // then. For an entry with open fields it leaves decrypted false.
      item.Decrypt(agentKey_);
      // 64 and 672 are OpenSSL's NID_sha1 and NID_sha256.
      const OpenSSLHashValue* sha1 = Find(item.hashes, 64);
      ASSERT_NE(sha1, nullptr);
      // The store names a file by the SHA-1 of its stored form. The item's hashes and size
      // describe those stored bytes, while agentHashes and agentSize describe the decoded file.
      const std::string storePath = site + "/store/" + sha1->AsHexString();
      const std::string stored = ReadFile(storePath);
      EXPECT_EQ(stored.size(), item.size);
      const OpenSSLHashValue* storedSha256 = Find(item.hashes, 672);
      ASSERT_NE(storedSha256, nullptr);
      EXPECT_EQ(storedSha256->AsHexString(), Sha256(storePath));

      std::string decoded;
      StringReceiver collect(decoded);
      // The listed size is the exact limit, so a correct file must inflate to no more than that.
      STDFileDecoder decoder(item.agentSize);
      StartReceiveAndEnd(decoder(collect, item.agentTransform), Bytes(stored));
      EXPECT_EQ(decoded, plain_[name]);
      if (item.agentTransform.Type() == STDFileTransform::plain) {
        // Without a transform the stored and the decoded file are the same bytes, so the agent
        // size and digest checks below are skipped.
        EXPECT_EQ(stored, plain_[name]);
        continue;
      }
      EXPECT_EQ(item.agentSize, plain_[name].size());
      const OpenSSLHashValue* agentSha256 = Find(item.agentHashes, 672);
      ASSERT_NE(agentSha256, nullptr);
      EXPECT_EQ(agentSha256->AsHexString(), Sha256(dir_.File("plain/" + name)));
      // A file that would grow past its listed size is stopped.
      if (item.agentTransform.Type() == STDFileTransform::compressed && item.agentSize > 0) {
        // Big Text.txt has 200003 bytes, so a limit of 200002 must stop it. The empty file is left
        // out because no smaller limit exists.
        std::string cut;
        StringReceiver collectCut(cut);
        STDFileDecoder small(item.agentSize - 1);
        EXPECT_THROW(StartReceiveAndEnd(small(collectCut, item.agentTransform), Bytes(stored)),
                     ZlibInflatedSizeLimit);
      }
    }
  }

  OpensslFolder dir_;
  std::string maker_;
  std::string signerKey_, signerCert_, agentKeyPath_;
  AutoEVP_PKEY agentKey_;
  std::map<std::string, std::string> plain_;
};

TEST_F(MadeSite, AgentFieldsInTheEntries) {
  const std::string site = Make("");
  STDFileList list(ClientFilesOnly, nullptr);
  ReadList(site, list);
  EXPECT_EQ(list.version, 4u);
  CheckEveryFile(site, list);
  for (STDFileLoop loop(list); loop.Unfinished(); ++loop)
    EXPECT_FALSE(loop.Item().decrypted);
  // Written in name order, so found by name.
  ASSERT_NE(list.LookupByName(FileName(U8("BIG TEXT.TXT"))), nullptr);
  EXPECT_EQ(list.LookupByName(FileName(U8("BIG TEXT.TXT")))->agentTransform.Type(),
            STDFileTransform::compressed);
}

TEST_F(MadeSite, AgentFieldsSealedToTheAgentsKey) {
  const std::string site = Make("--metadata-for " + ShellQuote(dir_.File("agent-public.pem")));
  STDFileList list(ClientFilesOnly, nullptr);
  ReadList(site, list);
  std::size_t sealed = 0;
  // Counted before CheckEveryFile decrypts the items, while the sealed data is as it was read.
  for (STDFileLoop loop(list); loop.Unfinished(); ++loop)
    sealed += loop.Item().encryptedData.empty() ? 0 : 1;
  EXPECT_EQ(sealed, 4u);  // every transformed file
  CheckEveryFile(site, list);
  for (STDFileLoop loop(list); loop.Unfinished(); ++loop) {
    const STDFileItem& item = loop.Item();
    // Decrypt works on the items inside the list, so its effect is still visible in this second
    // loop. The plain file had nothing sealed and stays undecrypted.
    EXPECT_EQ(item.decrypted, item.agentTransform.Type() != STDFileTransform::plain);
  }
}

}  // namespace

}  // namespace orv::filelist

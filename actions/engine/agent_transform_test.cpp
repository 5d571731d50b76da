// The agent transform of an action's message file read from a site's stored file list, as
// the site maker (testing/relay/site_maker.py: Python and the openssl command) writes it:
// sealed to the agent's key, or given in the entry; and secure parameters protected with
// the openssl command opened with it.
#include "actions/engine/agent_transform.h"

#include <gtest/gtest.h>

#include <string>

#include "actions/engine/action_manager.h"
#include "content/evaluation/action_parameter_table.h"
#include "foundation/base/text/text_receivers.h"
#include "exchange/filelist/file_transform.h"
#include "testing/foundation/test_support.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/exchange/file_list_bytes.h"

using namespace orv::filelist;
using namespace orv::evaluation;

namespace orv::action_engine {

using namespace orv::crypto;
using namespace orv::base;
using namespace orv::files;

namespace {

ORV_START_CRYPTO_FOR_FILE_LIST_TESTS();

bool CopyToUTF8(const UStringRef<IANANamedTextEncoding>& in, AutoUString<UTF8>& out, const char*) {
  out = MakeUString(UStringRef<UTF8>(in.begin(), in.begin() + in.SizeInUnits()));
  return true;
}

std::string Hex(const std::vector<unsigned char>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

const char kMessage[] = "content-type: text/plain\r\nx-pragle-id: 7\r\n\r\nsealed body\r\n";

class AgentTransform : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("python3", "openssl");
    ActionParameterTable::SetTranscodeFunctions(nullptr, nullptr, &CopyToUTF8);
    const std::string signerKey = dir_.MakeKey("owner", 2048);
    const std::string signerCert =
        dir_.MakeCertificate("owner", "/CN=Site Owner/O=Example", signerKey);
    agentKeyPath_ = dir_.MakeKey("agent", 2048);
    otherKeyPath_ = dir_.MakeKey("other", 2048);
    Openssl("pkey -in " + ShellQuote(agentKeyPath_) + " -pubout -out " +
            ShellQuote(dir_.File("agent-public.pem")));
    RunCommand("mkdir -p " + ShellQuote(dir_.File("plain")));
    WriteFile(dir_.File("plain/sealed.zqf"), kMessage);
    WriteFile(dir_.File("plain/open.zqf"), "content-type: text/plain\r\n\r\nopen\r\n");
    const std::string maker = std::string(ORV_SOURCE_ROOT) + "/testing/relay/site_maker.py";
    for (const bool sealed : {true, false}) {
      const std::string site = dir_.File(sealed ? "sealed-site" : "given-site");
      CheckedOutput("python3 " + ShellQuote(maker) + " make " + ShellQuote(site) + " --from " +
                    ShellQuote(dir_.File("plain")) + " --url http://relay.example/sites/one" +
                    " --signer " + ShellQuote(signerCert) + " " + ShellQuote(signerKey) +
                    " --encrypt sealed.zqf" +
                    (sealed ? " --metadata-for " + ShellQuote(dir_.File("agent-public.pem"))
                            : std::string()));
      // The agent keeps the signed list it gathered as it came.
      WriteFile(site + "/FileList", ReadFile(site + "/v1/directory"));
    }
  }
  void TearDown() override {
    ActionParameterTable::SetTranscodeFunctions(nullptr, nullptr, nullptr);
  }

  FileLocation List(const std::string& site) const {
    return FileLocation(TextRef(dir_.File(site + "/FileList")));
  }
  AgentKeyProvider Key(const std::string& path) {
    return [this, path] {
      ++keyCalls_;
      return path.empty() ? AutoEVP_PKEY() : ReadKeyFile(path);
    };
  }

  OpensslFolder dir_;
  std::string agentKeyPath_, otherKeyPath_;
  int keyCalls_ = 0;
};

TEST_F(AgentTransform, ReadFromTheStoredFileList) {
  struct Case {
    const char* id;
    const char* site;
    const char* name;
    std::string key;
    bool fails;
    STDFileTransform::TransformType type;
    int keyCalls;
  } cases[] = {
      {"sealed to the agent's key", "sealed-site", "sealed.zqf", agentKeyPath_, false,
       STDFileTransform::encrypted, 1},
      {"found ignoring case", "sealed-site", "SEALED.ZQF", agentKeyPath_, false,
       STDFileTransform::encrypted, 1},
      {"given in the entry", "given-site", "sealed.zqf", "", false, STDFileTransform::encrypted, 0},
      {"stored as it is", "sealed-site", "open.zqf", agentKeyPath_, false, STDFileTransform::plain,
       0},
      {"not listed", "sealed-site", "absent.zqf", agentKeyPath_, true, STDFileTransform::plain, 0},
      {"sealed to another key", "sealed-site", "sealed.zqf", otherKeyPath_, true,
       STDFileTransform::plain, 1},
      {"the agent has no key", "sealed-site", "sealed.zqf", "", true, STDFileTransform::plain, 1},
      {"no stored list", "no-site", "sealed.zqf", agentKeyPath_, true, STDFileTransform::plain, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    keyCalls_ = 0;
    RelevantActionItem item(3, 7);
    const FileName name(TextRef(c.name));
    if (c.fails) {
      try {
        GetAgentTransform(item, List(c.site), name, Key(c.key));
        ADD_FAILURE() << "no failure";
      } catch (const ActionParameterDecryptionFailure& e) {
        EXPECT_STREQ(e.what(), "Action Parameter Decryption Failure.");
      }
      EXPECT_FALSE(item.transformRead) << "a later call tries again";
    } else {
      const STDFileTransform& t = GetAgentTransform(item, List(c.site), name, Key(c.key));
      EXPECT_EQ(t.Type(), c.type);
      EXPECT_TRUE(item.transformRead);
      // Kept: nothing is read, and no key asked for, again.
      const STDFileTransform kept = t;
      EXPECT_EQ(GetAgentTransform(item, List("no-site"), name, Key(c.key)), kept);
    }
    EXPECT_EQ(keyCalls_, c.keyCalls);
  }
}

// The transform opens the stored file, and a secure parameter protected under the same key.
TEST_F(AgentTransform, OpensTheFileAndItsSecureParameters) {
  RelevantActionItem item(3, 7);
  const FileName name(U8("sealed.zqf"));
  const STDFileTransform& t =
      GetAgentTransform(item, List("sealed-site"), name, Key(agentKeyPath_));
  ASSERT_EQ(t.Type(), STDFileTransform::encrypted);
  const std::string stored = CheckedOutput(
      "python3 -c \"import json,sys; m=json.load(open(sys.argv[1])); "
      "print([e['stored'] for e in m['entries'] if e['name']=='sealed.zqf'][0], end='')\" " +
      ShellQuote(dir_.File("sealed-site/v1/manifest.json")));
  std::string opened;
  StringReceiver collect(opened);
  STDFileDecoder decoder(1 << 20);
  StartReceiveAndEnd(decoder(collect, t),
                     Bytes(ReadFile(dir_.File("sealed-site/store/" + stored))));
  EXPECT_EQ(opened, kMessage);

  WriteFile(dir_.File("value.txt"), "pa ss\"word");
  auto seal = [&](const std::string& key) {
    return CheckedOutput("openssl enc -aes-256-cbc -nosalt -a -A -K " + key + " -iv " +
                         Hex(t.IV()) + " -in " + ShellQuote(dir_.File("value.txt")));
  };
  const std::string protectedValue = seal(Hex(t.Key()));
  // Only the padding tells a wrong key, and 1 key in 256 leaves it valid by chance with this
  // run's transform: the wrong key is one whose text openssl's own decryption refuses too.
  std::string underAnotherKey;
  for (const char fill : std::string("76543210")) {
    const std::string sealed = seal(std::string(64, fill));
    WriteFile(dir_.File("other.txt"), sealed);
    if (RunCommand("openssl enc -d -aes-256-cbc -nosalt -a -A -K " + Hex(t.Key()) + " -iv " +
                   Hex(t.IV()) + " -in " + ShellQuote(dir_.File("other.txt")) +
                   " >/dev/null 2>&1") != 0) {
      underAnotherKey = sealed;
      break;
    }
  }
  ASSERT_FALSE(underAnotherKey.empty()) << "openssl decrypted under eight wrong keys";
  struct Case {
    const char* id;
    const char* fileName;
    std::string value;
    bool fails;
  } cases[] = {
      {"protected for this file", "sealed.zqf", protectedValue, false},
      {"a file stored as it is holds no secure value", "open.zqf", protectedValue, true},
      {"protected under another key", "sealed.zqf", underAnotherKey, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    RelevantActionItem fresh(3, 7);
    ActionParameterTable parameters;
    ASSERT_EQ(parameters.Add(TextRef("\"password\" = secure \"" + c.value + "\""), false),
              ActionParameterTable::added);
    const FileName file(TextRef(c.fileName));
    if (c.fails) {
      EXPECT_THROW(
          DecryptActionParameters(fresh, List("sealed-site"), file, Key(agentKeyPath_), parameters),
          ActionParameterDecryptionFailure);
      continue;
    }
    DecryptActionParameters(fresh, List("sealed-site"), file, Key(agentKeyPath_), parameters);
    UStringRef<UTF8> value;
    bool secure = false;
    ASSERT_TRUE(parameters.Find(U8("password"), value, secure));
    EXPECT_EQ(StringOf(value), "pa ss\"word");
    EXPECT_TRUE(secure);
  }
}

}  // namespace

}  // namespace orv::action_engine

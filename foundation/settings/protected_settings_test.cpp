#include "foundation/settings/protected_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "foundation/base/errors/exception_pl.h"
#include "foundation/base/text/text_ops.h"
#include "foundation/settings/secret_protection.h"
#include "testing/foundation/settings_test_support.h"
#include "foundation/charsets/encoding_startup.h"
#include "testing/foundation/file_system_faults.h"
#include "testing/foundation/test_support.h"

namespace orv::settings {

using namespace orv::base;
using namespace orv::charsets;

namespace {

using configobfuscator::RetrievePasswordFromFile;
using configobfuscator::UpdatePasswordFile;

std::string Retrieved(const char* name, bool fresh = false) {
  return StringOf(RetrievePasswordFromFile(EncodingCast<UStringRef<UTF8>>(name), fresh));
}

// A stand-in for the trust layer's encryptor: marks the text, counts the upkeep calls.
class CountingProtection : public MarkingProtection {
 public:
  void PurgeIVHistory() override { ++purges; }
  void FixPermissionOfSaltFiles() override { ++saltFixes; }
  void FixPermissionOfIVHistoryFiles() override { ++historyFixes; }

  int purges = 0;
  int saltFixes = 0;
  int historyFixes = 0;
};

// Installs a protection for the test's duration.
class Installed {
 public:
  explicit Installed(SecretTextProtection& protection) {
    SecretTextProtection::Install(&protection);
  }
  ~Installed() { SecretTextProtection::Install(nullptr); }
};

}  // namespace

TEST(ProtectedSettings, MappingIsExactAndCaseSensitive) {
  const ClientObfSettingMapping& map = ClientObfSettingMapping::The();
  EXPECT_EQ(StringOf(map.GetObfKeyName(U8("_ORVClient_SecureRegistration"))),
            "_ORVClient_SecureRegistration");
  EXPECT_EQ(StringOf(map.GetObfKeyName(U8("_Enterprise Server_ClientRegister_ProxyPass"))),
            "Proxy_Password");
  EXPECT_EQ(StringOf(map.GetObfKeyName(U8("_ORVClient_Comm_ProxyPass"))),
            "ORVClient_Comm_ProxyPass");
  EXPECT_TRUE(map.DoesRequireObfuscation(U8("_ORVClient_Comm_WakeOnLanForwardingSubnetPassword")));
  EXPECT_TRUE(map.DoesRequireObfuscation(U8("EmailServerRefreshToken")));
  EXPECT_FALSE(map.DoesRequireObfuscation(U8("_orvclient_comm_proxypass")));
  EXPECT_FALSE(map.DoesRequireObfuscation(U8("_ORVClient_Comm_ProxyPass ")));
  EXPECT_FALSE(map.DoesRequireObfuscation(U8("_ORVClient_Comm_X")));
  EXPECT_EQ(map.GetObfKeyName(U8("_ORVClient_Comm_X")).SizeInUnits(), 0u);
}

TEST(ProtectedSettings, FirstWriteMakesThePrivateSideFile) {
  TemporarySettingsRoot root;
  EXPECT_FALSE(configobfuscator::ExistsObfuscatorFile(kClientObfuscatorFile));
  mode_t old = ::umask(0);
  bool written = UpdatePasswordFile(kClientObfuscatorFile, U8("ORVClient_Comm_ProxyPass"),
                                    U8("{protected}secret word"));
  ::umask(old);
  ASSERT_TRUE(written);
  EXPECT_EQ(root.Mode(kAgentSideFile), 0600u);
  EXPECT_EQ(root.Read(kAgentSideFile),
            "\n[ORVClient_Comm_ProxyPass]\n"
            "value                          = {protected}secret%20word\n"
            "\n");
  EXPECT_FALSE(root.Exists(std::string(kAgentSideFile) + ".tmp"));
  EXPECT_TRUE(configobfuscator::ExistsObfuscatorFile(kClientObfuscatorFile));
  EXPECT_TRUE(configobfuscator::ExistClientObfuscatedKey(U8("ORVClient_Comm_ProxyPass")));
  EXPECT_EQ(Retrieved("ORVClient_Comm_ProxyPass"), "{protected}secret word");
  // A second write keeps the file private whatever mode it was given meanwhile.
  ::chmod(root.Path(kAgentSideFile).c_str(), 0644);
  ASSERT_TRUE(UpdatePasswordFile(kClientObfuscatorFile, U8("Proxy_Password"), U8("x")));
  EXPECT_EQ(root.Mode(kAgentSideFile), 0600u);
}

TEST(ProtectedSettings, BadKindsAndNamesTouchNothing) {
  TemporarySettingsRoot root;
  EXPECT_FALSE(UpdatePasswordFile(4, U8("Name"), U8("x")));
  EXPECT_FALSE(UpdatePasswordFile(-1, U8("Name"), U8("x")));
  EXPECT_FALSE(UpdatePasswordFile(kClientObfuscatorFile, U8(""), U8("x")));
  EXPECT_FALSE(UpdatePasswordFile(kClientObfuscatorFile, U8("a\nb"), U8("x")));
  // A colon would end the section name inside its entry, so the text could not be read back.
  for (const char* name : {"a:b", ":x", "x:", ":"})
    EXPECT_FALSE(UpdatePasswordFile(kClientObfuscatorFile, TextRef(name), U8("x"))) << name;
  EXPECT_FALSE(
      UpdatePasswordFile(kClientObfuscatorFile, U8("Name"), TextRef(std::string(3100, 'x'))));
  EXPECT_FALSE(configobfuscator::UpdateComponentPasswordFile(U8("Name"), U8("x")));
  EXPECT_FALSE(configobfuscator::ExistsObfuscatorFile(4));
  EXPECT_EQ(Retrieved("Name"), "");
  EXPECT_FALSE(root.Exists(kAgentSideFile));
}

TEST(ProtectedSettings, ReadsTheRolesInOrder) {
  TemporarySettingsRoot root;
  root.Write(kQuorbelSideFile,
             "[A]\nvalue = quorbel\n[B]\nvalue = quorbel\n[C]\nvalue = quorbel\n"
             "[D]\nvalue = quorbel\n");
  root.Write(kRelaySideFile, "[A]\nvalue = relay\n[B]\nvalue = relay\n[C]\nvalue = relay\n");
  root.Write(kServerSideFile, "[A]\nvalue = server\n[B]\nvalue = server\n[C]\nvalue = \"\"\n");
  root.Write(kAgentSideFile, "[A]\nvalue = agent\n");
  root.Write(kHexportSideFile, "[E]\nvalue = portal\n");
  EXPECT_EQ(Retrieved("A"), "agent");
  EXPECT_EQ(Retrieved("B"), "server");
  EXPECT_EQ(Retrieved("C"), "relay");  // an empty text does not count
  EXPECT_EQ(Retrieved("D"), "quorbel");
  EXPECT_EQ(Retrieved("E"), "");  // the plug-in portal's file is never read
  // The older percent form of a text is decoded.
  ASSERT_TRUE(UpdatePasswordFile(kHexportObfuscatorFile, U8("E"), U8("x")));
  root.Write(kAgentSideFile, "[P]\nvalue = abc%2541\n");
  configobfuscator::ForgetCachedFiles();
  EXPECT_EQ(Retrieved("P"), "abcA");
}

// A written text reads back byte for byte, percent signs included: from the cache, from
// the file, after the cache is dropped (as at a restart) and after the start-up rewrite.
TEST(ProtectedSettings, PercentSignsReadBackAsWritten) {
  TemporarySettingsRoot root;
  const char* const texts[] = {"%", "ab%41", "%41", "%%", "ab%", "a%2541b", "100% sure %"};
  auto nameOf = [&](std::size_t i) { return "Text" + std::to_string(i); };
  for (std::size_t i = 0; i < std::size(texts); ++i)
    ASSERT_TRUE(UpdatePasswordFile(kClientObfuscatorFile, TextRef(nameOf(i)), TextRef(texts[i])))
        << texts[i];
  auto expectAll = [&](const char* when) {
    for (std::size_t i = 0; i < std::size(texts); ++i) {
      EXPECT_EQ(Retrieved(nameOf(i).c_str()), texts[i]) << when;
      EXPECT_EQ(Retrieved(nameOf(i).c_str(), true), texts[i]) << when;
    }
  };
  expectAll("cached");
  configobfuscator::ForgetCachedFiles();
  expectAll("reloaded");
  std::vector<std::string> seen;
  configobfuscator::CheckAndRewritePasswordFile(
      kClientObfuscatorFile, [&seen](const UStringRef<UTF8>& stored) {
        if (stored.SizeInUnits() != 0)
          seen.push_back(StringOf(stored));
        return MakeUString(stored);  // every text rewritten with itself
      });
  EXPECT_EQ(seen, std::vector<std::string>(std::begin(texts), std::end(texts)));
  configobfuscator::ForgetCachedFiles();
  expectAll("rewritten");
  // Outside US-ASCII too.
  InitializeEncoding("windows-1252", false);
  ASSERT_TRUE(UpdatePasswordFile(kClientObfuscatorFile, U8("N"), U8("%C3caf\xc3\xa9%")));
  configobfuscator::ForgetCachedFiles();
  EXPECT_EQ(Retrieved("N"), "%C3caf\xc3\xa9%");
  InitializeEncoding("US-ASCII", false);
}

TEST(ProtectedSettings, CachedFilesAreKeptUntilForgotten) {
  TemporarySettingsRoot root;
  root.Write(kAgentSideFile, "[A]\nvalue = one\n");
  EXPECT_EQ(Retrieved("A"), "one");
  root.Write(kAgentSideFile, "[A]\nvalue = two\n");
  EXPECT_EQ(Retrieved("A"), "one");
  EXPECT_EQ(Retrieved("A", true), "two");
  EXPECT_TRUE(configobfuscator::ExistClientObfuscatedKey(U8("A")));
  configobfuscator::ForgetCachedFiles();
  EXPECT_EQ(Retrieved("A"), "two");
  // A removed file reads empty at once.
  ::unlink(root.Path(kAgentSideFile).c_str());
  EXPECT_EQ(Retrieved("A"), "");
}

// A write that failed for lack of space (at the rewrite's write or its close) keeps its
// change, which the next rewrite carries; any other failure undoes it, so that no later
// rewrite writes what the caller was told failed.
TEST(ProtectedSettings, OnlyALackOfSpaceKeepsAFailedChange) {
  struct Case {
    const char* id;
    bool blocked;  // the rewrite lock cannot be taken
    DescriptorFault::Call call;
    int error;
    bool kept;
  } cases[] = {
      {"write-enospc", false, DescriptorFault::Call::write, ENOSPC, true},
      {"write-edquot", false, DescriptorFault::Call::write, EDQUOT, true},
      {"close-enospc", false, DescriptorFault::Call::close, ENOSPC, true},
      {"close-edquot", false, DescriptorFault::Call::close, EDQUOT, true},
      {"write-eio", false, DescriptorFault::Call::write, EIO, false},
      {"close-eio", false, DescriptorFault::Call::close, EIO, false},
      {"lock-refused", true, DescriptorFault::Call::write, 0, false},
  };
  for (const Case& c : cases) {
    TemporarySettingsRoot root;
    ASSERT_TRUE(UpdatePasswordFile(kClientObfuscatorFile, U8("A"), U8("1"))) << c.id;
    const std::string whole = root.Read(kAgentSideFile);
    {
      std::optional<DescriptorFault> fault;
      if (c.blocked)
        ASSERT_TRUE(root.BlockRewrites(kAgentSideFile)) << c.id;
      else
        fault.emplace(c.call, c.error, root.Path(kAgentSideFile));
      EXPECT_FALSE(UpdatePasswordFile(kClientObfuscatorFile, U8("B"), U8("2"))) << c.id;
      EXPECT_FALSE(UpdatePasswordFile(kClientObfuscatorFile, U8("A"), U8("changed"))) << c.id;
      if (c.blocked)
        ASSERT_TRUE(root.AllowRewrites(kAgentSideFile)) << c.id;
      else
        EXPECT_GE(fault->Failed(), 1) << c.id;
    }
    EXPECT_EQ(root.Read(kAgentSideFile), whole) << c.id;
    EXPECT_EQ(Retrieved("B"), c.kept ? "2" : "") << c.id;
    EXPECT_EQ(Retrieved("A"), c.kept ? "changed" : "1") << c.id;
    ASSERT_TRUE(UpdatePasswordFile(kClientObfuscatorFile, U8("C"), U8("3"))) << c.id;
    EXPECT_EQ(Retrieved("B", true), c.kept ? "2" : "") << c.id;
    EXPECT_EQ(Retrieved("A", true), c.kept ? "changed" : "1") << c.id;
    EXPECT_EQ(Retrieved("C", true), "3") << c.id;
    configobfuscator::ForgetCachedFiles();
  }
}

TEST(ProtectedSettings, RewritesKeepTheOwner) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "giving a file to another owner needs root";
  TemporarySettingsRoot root;
  ASSERT_TRUE(UpdatePasswordFile(kClientObfuscatorFile, U8("A"), U8("1")));
  ASSERT_EQ(::chown(root.Path(kAgentSideFile).c_str(), 4242, 4343), 0);
  ASSERT_TRUE(UpdatePasswordFile(kClientObfuscatorFile, U8("A"), U8("2")));
  struct stat status;
  ASSERT_EQ(::stat(root.Path(kAgentSideFile).c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, 4242u);
  EXPECT_EQ(status.st_gid, 4343u);
}

TEST(ProtectedSettings, TextsOutsideAsciiUseTheContentEncoding) {
  TemporarySettingsRoot root;
  InitializeEncoding("windows-1252", false);
  EXPECT_TRUE(UpdatePasswordFile(kClientObfuscatorFile, U8("Caf\xc3\xa9"), U8("na\xc3\xafve")));
  EXPECT_EQ(root.Read(kAgentSideFile),
            "\n[Caf\xe9]\n"
            "value                          = na%EFve\n"
            "\n");
  EXPECT_EQ(Retrieved("Caf\xc3\xa9", true), "na\xc3\xafve");
  // A character the content encoding cannot hold is refused, not replaced.
  EXPECT_FALSE(UpdatePasswordFile(kClientObfuscatorFile, U8("A"), U8("\xc4\x81")));
  EXPECT_EQ(Retrieved("A"), "");
  InitializeEncoding("US-ASCII", false);
}

TEST(ProtectedSettings, StartUpRewriteStoresReplacements) {
  TemporarySettingsRoot root;
  root.Write(kAgentSideFile,
             "[Old]\nvalue = old:1\n[Current]\nvalue = new:2\n[Empty]\nvalue = \"\"\n");
  std::vector<std::string> seen;
  configobfuscator::CheckAndRewritePasswordFile(
      kClientObfuscatorFile, [&seen](const UStringRef<UTF8>& stored) {
        seen.push_back(StringOf(stored));
        if (StartsWith(stored, U8("old:")))
          return U8("new:") + UStringRef<UTF8>(stored.begin() + 4, stored.end());
        return AutoUString<UTF8>();
      });
  EXPECT_EQ(seen, (std::vector<std::string>{"", "old:1", "", "new:2", "", ""}));
  EXPECT_EQ(Retrieved("Old", true), "new:1");
  EXPECT_EQ(Retrieved("Current", true), "new:2");
  // Another kind, or a missing file, is left alone.
  configobfuscator::CheckAndRewritePasswordFile(9, [](const UStringRef<UTF8>&) {
    ADD_FAILURE();
    return AutoUString<UTF8>();
  });
  configobfuscator::CheckAndRewritePasswordFile(kServerObfuscatorFile, [](const UStringRef<UTF8>&) {
    ADD_FAILURE();
    return AutoUString<UTF8>();
  });
  // The rewrite's exceptions reach the caller.
  EXPECT_THROW(configobfuscator::CheckAndRewritePasswordFile(
                   kClientObfuscatorFile,
                   [](const UStringRef<UTF8>&) -> AutoUString<UTF8> { throw FormatError(); }),
               FormatError);
}

TEST(ProtectedSettings, KeyMaterialUpkeepGoesToTheProtection) {
  TemporarySettingsRoot root;
  configobfuscator::PurgeKeySourceHistory();  // nothing installed: nothing happens
  CountingProtection protection;
  Installed installed(protection);
  configobfuscator::PurgeKeySourceHistory();
  configobfuscator::FixPermissionsOfSecuritySetup();
  EXPECT_EQ(protection.purges, 1);
  EXPECT_EQ(protection.saltFixes, 1);
  EXPECT_EQ(protection.historyFixes, 1);
  EXPECT_EQ(StringOf(ProtectSecretText(U8("x"))), "{protected}x");
  SecretTextProtection::Install(nullptr);
  EXPECT_THROW(ProtectSecretText(U8("x")), NoSecretTextProtection);
}

TEST(ProtectedSettings, Named8BitViews) {
  IANANamedTextEncoding latin("ISO-8859-1");
  EXPECT_EQ(MakeNamed8BitRef(U8("plain"), latin).SizeInUnits(), 5u);
  EXPECT_EQ(MakeNamed8BitRef(U8("caf\xc3\xa9"), GetUTF8Encoding()).SizeInUnits(), 5u);
  EXPECT_THROW(MakeNamed8BitRef(U8("caf\xc3\xa9"), latin), NamedNotIANAUTF8Encoding);
}

}  // namespace orv::settings

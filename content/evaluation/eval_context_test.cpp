#include "content/evaluation/eval_context.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/files/storage_path.h"
#include "relevance/types/crypto_inspector_context.h"
#include "trust/registry/site_map_holder.h"
#include "relevance/engine/inspector_interruption.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/exchange/site_fixture.h"

namespace orv::evaluation {

using namespace orv::registry;
using namespace orv::relevance_engine;
using namespace orv::types;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace {

class EvalContextTest : public SiteFixture {
 protected:
  void TearDown() override {
    made.clear();
    InspectorLibraryList::The().Clear();
    SiteFixture::TearDown();
  }
  // The location maker an inspector would pass: it keeps what it makes.
  static FileLocation* Keep(const FileLocation& parent, const UStringRef<UTF8>& name) {
    made.push_back(std::make_unique<FileLocation>(parent, name));
    return made.back().get();
  }
  static std::string PathOf(const FileLocation* location) { return StringOf(location->PathRef()); }
  static inline std::vector<std::unique_ptr<FileLocation>> made;
};

bool AnyGroup(unsigned long long, const URL&, InspectorGroupData*, void (*)(), bool) {
  return true;
}

TEST_F(EvalContextTest, SetEvalContextFillsTheTables) {
  EvalContext context(nullptr);
  EXPECT_EQ(context.globalLocation, nullptr);  // empty until filled
  context.groupMembership = &AnyGroup;
  SetEvalContext(context, false);
  EXPECT_EQ(SiteMapHolder::List(), nullptr);      // sites not loaded
  EXPECT_EQ(context.groupMembership, &AnyGroup);  // kept
  EXPECT_EQ(context.unused, nullptr);

  InspectorContextMaintainer current(&context);
  const InspectorStorageContext& storage = CurrentContextArea<InspectorStorageContext>();
  EXPECT_EQ(&storage.globalLocation(), &StoragePath::GetGlobalLocation());
  EXPECT_EQ(&storage.dataLocation(), &StoragePath::GetDataLocation());
  EXPECT_EQ(&storage.storageLocation(), &StoragePath::GetStorageLocation());
  std::string data = Data();
  EXPECT_EQ(PathOf(storage.siteAdviceLocation(&Keep, U8("news"))), data + "/news");
  EXPECT_EQ(PathOf(storage.siteDataLocation(&Keep, LocationAt(data + "/news"))),
            data + "/news/__Local");
  // The other areas are there too.
  EXPECT_NO_THROW(CurrentContextArea<InspectorSiteContext>());
  EXPECT_NO_THROW(CurrentContextArea<InspectorLibraryContext>());
  EXPECT_NO_THROW(CurrentContextArea<InspectorNetworkContext>());
  EXPECT_NO_THROW(CurrentContextArea<CryptoInspectorContext>());
  EXPECT_NO_THROW(CurrentContextArea<InspectorSettingsContext>());
  EXPECT_NO_THROW(CurrentContextArea<InspectorFipsContext>());
}

TEST_F(EvalContextTest, LoadsTheSiteListWhenAsked) {
  Site* s = MakeSite("news", OperatorSite(1));
  AddFile(*s, "a.msg");
  s->Save(kComputerId);
  Site::DestroyAll();
  Site::CloseSiteDataDb();
  SiteMapHolder::ReleaseAll();

  EvalContext context(nullptr);
  SetEvalContext(context, true);
  SiteMap* first = context.list();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(StringOf(first->siteName.Ref()), "news");
  EXPECT_EQ(first->next, nullptr);
  EXPECT_EQ(context.instance(), SiteMapHolder::GetInstance());
  EXPECT_EQ(PathOf(context.profileLocation(&Keep, *first)), Data() + "/news/__Local/SiteVars");
  EXPECT_EQ(PathOf(context.profileFileLocation(&Keep, *first)), Data() + "/news/Profile.htm");
}

TEST_F(EvalContextTest, CustomSiteNamesComeFromTheSettings) {
  EXPECT_EQ(StringOf(LookupCustomSiteName(U8("web"))), "");
  ASSERT_TRUE(ORVCustomSiteSettingStore().SetString(U8("web"), U8("Web Pages")));
  EvalContext context(nullptr);
  SetEvalContext(context, false);
  EXPECT_EQ(StringOf(context.customSiteName(U8("web"))), "Web Pages");
  EXPECT_EQ(StringOf(context.customSiteName(U8("other"))), "");
}

TEST_F(EvalContextTest, ModuleLookupByExactNameAndIndex) {
  InspectorLibraryList::The().Add(0, "HostApplication");
  EvalContext context(nullptr);
  SetEvalContext(context, false);
  const unsigned char* name = reinterpret_cast<const unsigned char*>("HostApplication");
  const InspectorLibraryInfo* host = context.find(name, 15);
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(host->handle, 0u);
  EXPECT_EQ(context.find(name, 14), nullptr);
  EXPECT_EQ(context.findByNumber(0), host);
  EXPECT_EQ(context.findByNumber(1), nullptr);
  InspectorLibraryList::The().Add(7, "");
  EXPECT_EQ(context.find(nullptr, 0)->handle, 7u);  // a missing name counts as empty
}

// Interrupts whenever asked.
class AlwaysInterrupt : public InspectorInterrupter {
 public:
  bool TooSoon() const override { return false; }
  void ThrowInterruptingEvent() const override { throw InspectorInterruption(); }
};

TEST_F(EvalContextTest, FileHashingIsInterruptedOnlyThroughTheGivenInterrupter) {
  ORV_REQUIRE_TOOL("sha256sum");
  StartCryptoForTests();
  std::string path = root.File("big");
  WriteFile(path, std::string(3 * 1024 * 1024, 'h'));
  std::string expected = CheckedOutput("sha256sum " + ShellQuote(path)).substr(0, 64);

  EvalContext plain(nullptr);
  InspectorContextMaintainer current(&plain);
  EXPECT_EQ(CurrentContextArea<CryptoInspectorContext>().HashFile(LocationAt(path),
                                                                  HashAlgorithm::SHA256),
            expected);
  AlwaysInterrupt interrupter;
  EvalContext interrupted(&interrupter);
  const CryptoInspectorContext& crypto = interrupted;
  EXPECT_THROW(crypto.HashFile(LocationAt(path), HashAlgorithm::SHA256), InspectorInterruption);
}

}  // namespace

}  // namespace orv::evaluation

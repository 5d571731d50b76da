// The gatherer object over a site of the registry: the places it works in, the price of a
// file-by-file update, and the lookups of staged files in a list.
#include "exchange/gather/gather.h"

#include <gtest/gtest.h>

#include "content/evaluation/advice_list.h"
#include "foundation/files/storage_path.h"
#include "testing/exchange/site_fixture.h"

using namespace orv::filelist;
using namespace orv::evaluation;

namespace orv::gather {

using namespace orv::crypto;
using namespace orv::registry;
using namespace orv::base;
using namespace orv::files;

namespace {

class GatherObject : public SiteFixture {};

TEST_F(GatherObject, WorksInTheSitesDataFolderAndStartsWithoutALocalAddress) {
  Site* site = MakeSite("news", OperatorSite(2));
  ASSERT_NE(site, nullptr);
  HashAlgorithms hashes;
  hashes.push_back(U8("sha256"));
  Gather gather(AdviceList::TheAdviceList(), *site, hashes);
  const std::string local = SiteFolder("news") + "/__Local";
  EXPECT_EQ(StringOf(gather.fileListLocation.PathRef()), local + "/FileList");
  EXPECT_EQ(StringOf(gather.newFileListLocation.PathRef()), local + "/FileLNew");
  EXPECT_EQ(StringOf(gather.gatherFolder.PathRef()), local + "/Get");
  EXPECT_EQ(gather.gatherFolder.Compare(site->GatherFolder()), 0);
  EXPECT_TRUE(gather.relayLocalAddress.Path().IsEmpty());
  EXPECT_EQ(&gather.site, site);
  EXPECT_EQ(&gather.allowedHashes, &hashes);
}

TEST(GatherCost, CountsWhole4096ByteUnitsThreeTimesPerFile) {
  struct Case {
    std::uint32_t count;
    std::uint64_t bytes;
    std::uint64_t cost;
  } cases[] = {
      {1, 40960, 30},   // a full archive of 4096 x 10 bytes
      {3, 8192, 18},    // three missing files of 8192 bytes in all
      {1, 4095, 0},     // less than one unit is free
      {0, 1 << 20, 0},  // nothing to fetch
      // The factor is 32-bit: 3 x 0x60000000 wraps to 0x20000000.
      {0x60000000u, 4096, 0x20000000u},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Gather::SyncCost(c.count, c.bytes), c.cost) << c.count << " " << c.bytes;
}

TEST_F(GatherObject, FindsAnItemOnStageOnlyDirectlyInTheGatherFolder) {
  Site* site = MakeSite("news", OperatorSite(2));
  HashAlgorithms hashes;
  Gather gather(AdviceList::TheAdviceList(), *site, hashes);
  STDFileList list(ClientFilesOnly, nullptr);
  for (const char* name : {"alpha.txt", "Beta.txt"})
    list.AddItem(STDFileItem(STDFileItem::ClientFileType(), URL(U8("http://relay/x")),
                             TextRef(std::string(name)), Instant(), 1, {}, ManyVersionOfSize<128>(),
                             ManyVersionOfSize<128>(), U8("")));
  const STDFileItem* staged =
      gather.STDFileListFindFileLocationOnStage(list, gather.gatherFolder.Child(U8("Beta.txt")));
  ASSERT_NE(staged, nullptr);
  EXPECT_EQ(StringOf(staged->Name().NameURef()), "Beta.txt");
  EXPECT_EQ(
      gather.STDFileListFindFileLocationOnStage(list, site->SiteFolder().Child(U8("Beta.txt"))),
      nullptr);
  EXPECT_EQ(gather.STDFileListFindFileLocationOnStage(
                list, gather.gatherFolder.Child(U8("sub")).Child(U8("alpha.txt"))),
            nullptr);
  EXPECT_EQ(gather.STDFileListFindFileLocationOnStage(list, gather.gatherFolder.Child(U8("gamma"))),
            nullptr);
}

}  // namespace

}  // namespace orv::gather

// The index of a site's message files and their notation files, over real files in a
// temporary storage root: what it finds is what asking the site finds.
#include "exchange/gather/internal/message_file_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/files/storage_path.h"
#include "testing/exchange/site_fixture.h"
#include "trust/registry/message_file.h"

namespace orv::gather {

using namespace orv::registry;
using namespace orv::base;
using namespace orv::files;

namespace {

class MessageFileIndexTest : public SiteFixture {};

// Puts every location to the index twice over: against the expected record in the table and
// against the site's own lookup, so that the two ways of finding a file cannot drift apart.
TEST_F(MessageFileIndexTest, FindsEachRecordAndEachNotationFileByItsLocation) {
  Site* site = MakeSite("files", OperatorSite(5));
  std::vector<MessageFile*> records;
  // "a" and "A" are both added to show that names differing only in case keep separate records.
  for (const char* name : {"a", "b", "Group1", "name with spaces", "A"})
    records.push_back(AddFile(*site, name));
  // The table below dereferences these pointers, so a record that was not made ends the test here.
  for (MessageFile* record : records)
    ASSERT_NE(record, nullptr);
  // Built after the records are added, so the test says nothing about records added later.
  const MessageFileIndex index(*site);
  const FileLocation folder = site->SiteFolder();

  struct Case {
    FileLocation location;
    MessageFile* found;  // what Site::FindMessageFile gives
    bool notation;
  };
  // A notation file is recognised only through its record: those of "a", "Group1" and "A" count,
  // the temporary one included, while the one of "c", which has no record, does not. Notation
  // files are never found as message files.
  const Case cases[] = {
      {records[0]->Location(), records[0], false},
      {records[1]->Location(), records[1], false},
      {records[2]->Location(), records[2], false},
      {records[3]->Location(), records[3], false},
      {records[4]->Location(), records[4], false},  // "A" beside "a": its own record
      {folder.Child(U8("c")), nullptr, false},
      {folder.Child(U8("B")), nullptr, false},
      {records[0]->GetNotationFileLocation(), nullptr, true},
      {records[2]->GetTempNotationFileLocation(), nullptr, true},
      {records[4]->GetNotationFileLocation(), nullptr, true},
      {StoragePath::GetNotationFileLocation(folder, folder.Child(U8("c"))), nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringOf(c.location.GetDisplayPath()));
    EXPECT_EQ(index.Find(c.location), c.found);
    EXPECT_EQ(index.Find(c.location), site->FindMessageFile(c.location));
    EXPECT_EQ(index.IsNotationFile(c.location), c.notation);
  }
}

// With no records, the same name "a" that the other test finds is neither a message file nor a
// notation file.
TEST_F(MessageFileIndexTest, AnEmptySiteFindsNothing) {
  Site* site = MakeSite("empty", OperatorSite(6));
  const MessageFileIndex index(*site);
  EXPECT_EQ(index.Find(site->SiteFolder().Child(U8("a"))), nullptr);
  EXPECT_FALSE(index.IsNotationFile(site->SiteFolder().Child(U8("a"))));
}

}  // namespace

}  // namespace orv::gather

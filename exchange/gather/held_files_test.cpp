// What the comparison keeps of a held list: each lookup finds the copy of the entry the
// list's own lookup finds, whatever the case of the name, and a copy keeps the entry's
// size, digest and time.
#include "exchange/gather/held_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/http/authentication_handler.h"
#include "trust/crypto/digest_table.h"
#include "testing/foundation/test_support.h"

namespace orv::gather {

using namespace orv::base;
using namespace orv::crypto;
using namespace orv::files;
using namespace orv::filelist;

namespace {

STDFileItem Entry(const std::string& name, std::uint64_t size) {
  std::vector<OpenSSLHashValue> hashes;
  const std::string digest(32, char('a' + size % 26));
  hashes.emplace_back(ConstData(digest.data(), digest.size()), U8("sha256"));
  return STDFileItem(STDFileItem::ClientFileType(), URL(U8("http://relay/f")), TextRef(name),
                     Instant(1000 + size), size, hashes, ManyVersionOfSize<128>(),
                     ManyVersionOfSize<128>(), U8(""));
}

TEST(HeldFiles, FindsWhatTheListsLookupFinds) {
  // In the list's order (ASCII case ignored); "Readme" and "README" two files.
  STDFileList list(ClientFilesOnly, nullptr);
  const std::vector<std::string> names = {"a", "b.zqf", "README", "Readme", "z"};
  for (std::size_t i = 0; i < names.size(); ++i)
    list.AddItem(Entry(names[i], i + 1));
  HashAlgorithms allowed;
  allowed.push_back(U8("sha256"));
  const HeldFiles held(list, allowed);
  ASSERT_EQ(held.Count(), names.size());

  const std::vector<std::string> wanted = {"a",      "A", "b.zqf", "B.ZQF", "README", "Readme",
                                           "readme", "z", "y",     "",      "b.zq",   "b.zqfx"};
  for (const std::string& w : wanted) {
    SCOPED_TRACE(w);
    const FileName name(TextRef(w));
    const STDFileItem* expected = list.LookupByName(name);
    const HeldFile* found = held.Find(name);
    EXPECT_EQ(held.Names(name), expected != nullptr);
    ASSERT_EQ(found != nullptr, expected != nullptr);
    if (found == nullptr)
      continue;
    EXPECT_EQ(StringOf(found->NameText()), StringOf(expected->Name().NameURef()));
    EXPECT_TRUE(found->Named(expected->Name()));
    http::AuthenticationHandler authentication;
    const HeldFile::Local local = found->Open(authentication, allowed);
    EXPECT_EQ(local.size, expected->size);
    EXPECT_TRUE(local.modified == expected->modified);
    ASSERT_NE(local.digest, nullptr);
    EXPECT_TRUE(*local.digest == expected->hashes[0]);
  }
  // A name of raw bytes is told from a name of text only by its bytes.
  const auto* z = reinterpret_cast<const unsigned char*>("z");
  const FileName bytes(UnixPlatform::FileName(UStringRef<Binary8Bit>(z, z + 1)));
  ASSERT_NE(held.Find(bytes), nullptr);
  EXPECT_TRUE(held.Find(bytes)->Named(bytes));
  EXPECT_FALSE(held.Find(FileName(U8("Readme")))->Named(FileName(U8("README"))));
}

}  // namespace

}  // namespace orv::gather

#include "actions/commands/download_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orv::commands {

using namespace orv::base;

namespace {

std::string S(const UStringRef<UTF8>& t) {
  return std::string(t.begin(), t.begin() + t.SizeInUnits());
}
std::string S(const CopiedUString<UTF8>& t) {
  return S(t.Ref());
}
UStringRef<UTF8> R(const std::string& s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

TEST(DownloadFileInfo, NameComesFromTheUrlWhenNotGiven) {
  DownloadFileInfo fromUrl(U8(" http://relay:52311/a/setup.bin\t"), U8(""), U8(""), U8(""), true,
                           true, 1, false);
  EXPECT_EQ(S(fromUrl.GetName()), "setup.bin");
  EXPECT_EQ(S(fromUrl.URL().Text()), "http://relay:52311/a/setup.bin");
  DownloadFileInfo named(U8("http://relay/a/setup.bin"), U8(""), U8(""), U8("tool.sh"), true, true,
                         1, false);
  EXPECT_EQ(S(named.GetName()), "tool.sh");
  EXPECT_EQ(S(named.Name()), "tool.sh");
}

TEST(DownloadFileInfo, SizeTexts) {
  struct Case {
    const char* text;
    const char* stored;
    bool numeric;
    uint64_t number;
  };
  const std::vector<Case> cases = {
      {"  Size:1024 ", "1024", true, 1024},
      {"size:null", "", false, 0},
      {"size:", "", false, 0},
      {"SIZE:  NULL ", "", false, 0},
      {"null", "null", false, 0},
      {"12kb", "12kb", false, 0},
      {"12KB", "12kb", false, 0},
      {"", "", false, 0},
      {"0", "0", true, 0},
      {"18446744073709551615", "18446744073709551615", true, 18446744073709551615ull},
      {"18446744073709551616", "18446744073709551616", false, 0},
      {"-5", "-5", false, 0},
      {"+5", "+5", false, 0},
      {"size:1 2", "1 2", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    DownloadFileInfo f(U8("http://h/x"), R(c.text), U8(""), U8(""), true, true, 1, false);
    EXPECT_EQ(S(f.SizeText()), c.stored);
    uint64_t n = 99;
    EXPECT_EQ(f.GetNumericFileSize(n), c.numeric);
    if (c.numeric) {
      EXPECT_EQ(n, c.number);
    }
  }
}

TEST(DownloadFileInfo, HashTexts) {
  struct Case {
    const char* text;
    bool result;
    const char* algorithm;
    const char* value;
  };
  const std::vector<Case> cases = {
      {"sha1:null", false, "sha1", ""},
      {"SHA256:ABCD", true, "sha256", "abcd"},
      {"nocolon", false, "", ""},
      {"sha1:ab:cd", false, "", ""},
      {"sha1:", false, "", ""},
      {":ab", false, "", "ab"},
      {"", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CopiedUString<UTF8> a(U8("old")), v(U8("old"));
    EXPECT_EQ(DownloadFileInfo::UnpackHashAlgorithmAndValue(R(c.text), a, v), c.result);
    EXPECT_EQ(S(a), c.algorithm);
    EXPECT_EQ(S(v), c.value);
    DownloadFileInfo f(U8("http://h/x"), U8(""), R(c.text), U8(""), true, true, 1, false);
    EXPECT_EQ(S(f.HashAlgorithm()), c.algorithm);
    EXPECT_EQ(S(f.HashValue()), c.value);
  }
}

TEST(DownloadFileInfo, StoredNames) {
  DownloadFileInfo ordinal(U8("http://h/x"), U8(""), U8("sha1:ab"), U8(""), true, true, 12, false);
  EXPECT_EQ(S(ordinal.GetDownloadWorkName()), "12");
  EXPECT_EQ(S(ordinal.GetRedirectName()), "sha1_12_ab");
  EXPECT_EQ(S(ordinal.GetWildCardName()), "sha1_12_*");
  DownloadFileInfo hash(U8("http://h/x"), U8(""), U8("sha256:cd"), U8(""), true, false, 0, false);
  EXPECT_EQ(S(hash.GetDownloadWorkName()), "__dsha256_cd");
  EXPECT_EQ(S(hash.GetRedirectName()), "sha256_cd");
  EXPECT_EQ(S(hash.GetWildCardName()), "sha256_d_cd");
  EXPECT_EQ(S(DownloadWorkNameUtil(true, 4000000000u, U8("x"), U8("y"))), "4000000000");
  EXPECT_EQ(S(GetRedirectNameUtil(true, 1, U8("sha1"), U8("ab"))), "sha1_1_ab");
}

TEST(DownloadFileInfo, CopiesEveryField) {
  DownloadFileInfo f(U8("http://h/x"), U8("5"), U8("sha1:ab"), U8("n"), false, true, 7, true);
  f.SetUtility(true);
  f.SetHashVerified(true);
  DownloadFileInfo g = f;
  EXPECT_EQ(S(g.Name()), "n");
  EXPECT_EQ(S(g.SizeText()), "5");
  EXPECT_EQ(S(g.HashAlgorithm()), "sha1");
  EXPECT_FALSE(g.Required());
  EXPECT_TRUE(g.AlreadyPresent() && g.Utility() && g.HashVerified() && g.ByOrdinal());
  EXPECT_EQ(g.Ordinal(), 7u);
}

TEST(DownloadFileName, PlainNamesOnly) {
  struct Case {
    const char* name;
    bool plain;
  };
  const std::vector<Case> cases = {
      {"setup.bin", true}, {"..x", true},   {"", false},     {".", false},  {"..", false},
      {"a/b", false},      {"../x", false}, {"/etc", false}, {"x/", false}, {"caf\xc3\xa9", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsPlainDownloadFileName(R(c.name)), c.plain);
  }
  EXPECT_FALSE(IsPlainDownloadFileName(R(std::string("a\0b", 3))));
}

TEST(DownloadList, OrdinalsCountOnlyOrdinalRecords) {
  DownloadList list;
  list.AddOrdinal(U8("http://h/a"), U8(""), U8(""), U8(""), true, false);
  list.AddHashItem(U8("http://h/b"), U8(""), U8("sha256:cd"), U8(""), true, false);
  list.AddOrdinal(U8("http://h/c"), U8(""), U8(""), U8(""), false, false);
  ASSERT_EQ(list.GetCount(), 3u);
  EXPECT_EQ(list.GetDownloadFileInfo(0).Ordinal(), 1u);
  EXPECT_EQ(list.GetDownloadFileInfo(1).Ordinal(), 0u);
  EXPECT_EQ(list.GetDownloadFileInfo(2).Ordinal(), 2u);
  EXPECT_TRUE(list.HasDynamicDownload());
  EXPECT_TRUE(list.WasOridinalInTrueBlock(1));
  EXPECT_FALSE(list.WasOridinalInTrueBlock(2));
  EXPECT_FALSE(list.WasOridinalInTrueBlock(3));
  // The hash record carries ordinal 0 but is no ordinal record.
  EXPECT_FALSE(list.WasOridinalInTrueBlock(0));
  EXPECT_TRUE(list.AnyRequired(1));
  EXPECT_FALSE(list.AnyRequired(2));
  EXPECT_FALSE(list.AnyRequired(3));

  list.SetComplete(true);
  list.Reset();
  EXPECT_EQ(list.GetCount(), 0u);
  EXPECT_FALSE(list.IsComplete());
  list.AddOrdinal(U8("http://h/a"), U8(""), U8(""), U8(""), true, false);
  EXPECT_EQ(list.GetDownloadFileInfo(0).Ordinal(), 1u);
}

TEST(DownloadList, HasDynamicDownloadOnlyWithHashRecords) {
  DownloadList list;
  EXPECT_FALSE(list.HasDynamicDownload());
  list.AddOrdinal(U8("http://h/a"), U8(""), U8(""), U8(""), true, false);
  EXPECT_FALSE(list.HasDynamicDownload());
}

TEST(DownloadList, SingleDownloadLessThan) {
  struct Item {
    const char* size;
    bool required;
  };
  struct Case {
    std::vector<Item> items;
    bool answer;
  };
  const std::vector<Case> cases = {
      {{{"size:999", true}}, true},
      {{{"size:1000", true}}, false},
      {{{"", true}}, false},
      {{{"null", true}}, false},
      {{{"size:null", true}}, false},
      {{{"1", true}, {"2", true}}, false},
      {{{"999999", false}, {"5", true}, {"", false}}, true},
      {{{"5", false}}, false},
      {{}, false},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    DownloadList list;
    for (const Item& item : cases[i].items)
      list.AddOrdinal(U8("http://h/a"), R(item.size), U8(""), U8(""), item.required, false);
    EXPECT_EQ(list.SingleDownloadLessThan(1000), cases[i].answer);
  }
}

TEST(DownloadList, CopiesAreDeepAndRecordsStayPut) {
  DownloadList list;
  list.AddOrdinal(U8("http://h/first"), U8("1"), U8("sha1:ab"), U8("f"), true, false);
  const DownloadFileInfo* first = &list.GetDownloadFileInfo(0);
  for (int i = 0; i < 100; ++i)
    list.AddHashItem(U8("http://h/x"), U8(""), U8("sha256:cd"), U8(""), false, true);
  EXPECT_EQ(first, &list.GetDownloadFileInfo(0));
  list.SetUtility(0);
  list.SetComplete(true);

  DownloadList copy(list);
  list.SetHashVerified(0);
  EXPECT_EQ(copy.GetCount(), 101u);
  EXPECT_TRUE(copy.IsComplete());
  EXPECT_EQ(copy.OrdinalCount(), 1u);
  EXPECT_TRUE(copy.GetDownloadFileInfo(0).Utility());
  EXPECT_FALSE(copy.GetDownloadFileInfo(0).HashVerified());
  EXPECT_EQ(S(copy.GetDownloadFileInfo(0).URL().Text()), "http://h/first");

  DownloadList assigned;
  assigned.AddOrdinal(U8("http://h/gone"), U8(""), U8(""), U8(""), true, false);
  assigned = copy;
  EXPECT_EQ(assigned.GetCount(), 101u);
  EXPECT_EQ(S(assigned.GetDownloadFileInfo(0).GetName()), "f");
  assigned.AddOrdinal(U8("http://h/next"), U8(""), U8(""), U8(""), true, false);
  EXPECT_EQ(assigned.GetDownloadFileInfo(101).Ordinal(), 2u);
}

}  // namespace

}  // namespace orv::commands

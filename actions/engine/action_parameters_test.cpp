#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actions/engine/secure_parameters.h"
#include "foundation/base/bytes/encoders.h"
#include "foundation/base/bytes/stream.h"
#include "content/evaluation/action_parameter_table.h"
#include "testing/foundation/death_tests.h"
#include "testing/foundation/test_support.h"
#include "testing/exchange/file_list_bytes.h"

using namespace orv::filelist;
using namespace orv::evaluation;
using namespace orv::base;

namespace orv::action_engine {

namespace {

ORV_START_CRYPTO_FOR_FILE_LIST_TESTS();  // the cipher filters run in the crypto library

bool CopyToContent(const UStringRef<UTF8>& in, AutoUString<IANANamedTextEncoding>& out,
                   const char*) {
  out = MakeUString(UStringRef<IANANamedTextEncoding>(in.begin(), in.begin() + in.SizeInUnits()));
  return true;
}
bool CopyToUTF8(const UStringRef<IANANamedTextEncoding>& in, AutoUString<UTF8>& out, const char*) {
  out = MakeUString(UStringRef<UTF8>(in.begin(), in.begin() + in.SizeInUnits()));
  return true;
}

class ActionParameters : public ::testing::Test {
 protected:
  void SetUp() override {
    ActionParameterTable::SetTranscodeFunctions(nullptr, &CopyToContent, &CopyToUTF8);
  }
  void TearDown() override {
    ActionParameterTable::SetTranscodeFunctions(nullptr, nullptr, nullptr);
  }
};

std::string Get(const ActionParameterTable& t, const std::string& name, bool* secure = nullptr) {
  UStringRef<UTF8> value;
  bool s = false;
  if (!t.Find(TextRef(name), value, s))
    return "<none>";
  if (secure != nullptr)
    *secure = s;
  return StringOf(value);
}

TEST_F(ActionParameters, LineForms) {
  using R = ActionParameterTable::APAddError;
  struct Case {
    std::string line;
    bool decode;
    R result;
    const char* name;
    std::string value;
    bool secure;
  } cases[] = {
      {"\"a\" = \"b\"  \t\r\n", false, R::added, "a", "b", false},
      {"  \"a\"=\"b\"", false, R::added, "a", "b", false},
      {"\"a\" = \"x \"q\" y\"", false, R::added, "a", "x \"q\" y", false},
      {"\"a\" = SECURE \"v\"", false, R::added, "a", "v", true},
      {"\"a\" = secure \"v\"", false, R::added, "a", "v", true},
      {"\"a\" = secure\t\"v\"", false, R::syntax, nullptr, "", false},
      {"\"a\" = secure\"v\"", false, R::syntax, nullptr, "", false},
      {"\"a\" = \"\"", false, R::added, "a", "", false},
      {"\"\" = \"v\"", false, R::syntax, nullptr, "", false},
      {"\"a=b\" = \"v\"", false, R::syntax, nullptr, "", false},
      {"a = \"v\"", false, R::syntax, nullptr, "", false},
      {"\"a\" \"v\"", false, R::syntax, nullptr, "", false},
      {"\"a\" = v\"", false, R::syntax, nullptr, "", false},
      {"\"a\" = \"v", false, R::syntax, nullptr, "", false},
      {"\"a\" = \"", false, R::syntax, nullptr, "", false},
      {"\"a\" =", false, R::syntax, nullptr, "", false},
      {"\"a\"", false, R::syntax, nullptr, "", false},
      {"\"", false, R::syntax, nullptr, "", false},
      {"", false, R::syntax, nullptr, "", false},
      {"\"a%20b\" = \"v\"", false, R::added, "a b", "v", false},
      {"\"%\" = \"v\"", false, R::syntax, nullptr, "", false},
      {"\"a\" = \"%41%42\"", false, R::added, "a", "%41%42", false},
      {"\"a\" = \"%41%42\"", true, R::added, "a", "AB", false},
      {"\"a\" = \"x%4\"", true, R::syntax, nullptr, "", false},
      {"\"a\" = \"x%\"", true, R::syntax, nullptr, "", false},
      {"\"a\" = \"%zz\"", true, R::added, "a", std::string(1, '\0'), false},
      {"\"a\" = \"plain\"", true, R::added, "a", "plain", false},
  };
  for (const Case& c : cases) {
    ActionParameterTable t;
    EXPECT_EQ(t.Add(TextRef(c.line), c.decode), c.result) << c.line;
    if (c.name == nullptr) {
      EXPECT_EQ(t.Count(), 0u) << c.line;
      continue;
    }
    ASSERT_EQ(t.Count(), 1u) << c.line;
    bool secure = !c.secure;
    EXPECT_EQ(Get(t, c.name, &secure), c.value) << c.line;
    EXPECT_EQ(secure, c.secure) << c.line;
    EXPECT_EQ(t.HaveSecureActionParameter(), c.secure) << c.line;
  }
}

bool FailToContent(const UStringRef<UTF8>&, AutoUString<IANANamedTextEncoding>&, const char*) {
  return false;
}

TEST_F(ActionParameters, PercentValueWhoseConversionFailsIsATranscodeFailure) {
  ActionParameterTable::SetTranscodeFunctions(nullptr, &FailToContent, &CopyToUTF8);
  ActionParameterTable t;
  EXPECT_EQ(t.Add(U8("\"a\" = \"%41\""), true), ActionParameterTable::transcode);
  EXPECT_EQ(t.Add(U8("\"a\" = \"%41\""), false), ActionParameterTable::added);
}

// The conversions are the agent's to install: a percent value without them is a
// programming fault.
using ActionParametersDeathTest = ActionParameters;
TEST_F(ActionParametersDeathTest, PercentValueWithoutConversionAbortsNamingTheSeam) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ActionParameterTable::SetTranscodeFunctions(nullptr, nullptr, nullptr);
  ActionParameterTable t;
  ORV_EXPECT_DEATH(t.Add(U8("\"a\" = \"%41\""), true),
                   "seam ActionParameterTable::TranscodeFunctions called but not installed");
}

TEST_F(ActionParameters, NamesAreUniqueIgnoringCase) {
  ActionParameterTable t;
  EXPECT_EQ(t.Add(U8("\"name\" = \"first\""), false), ActionParameterTable::added);
  EXPECT_EQ(t.Add(U8("\"Name\" = \"second\""), false), ActionParameterTable::exists);
  EXPECT_EQ(t.Count(), 1u);
  EXPECT_EQ(Get(t, "NAME"), "first");
  EXPECT_EQ(Get(t, "name"), "first");
  EXPECT_EQ(Get(t, "other"), "<none>");
}

TEST_F(ActionParameters, PreDownloadEntriesAreRemoved) {
  ActionParameterTable t;
  for (const char* n : {"a", "b", "c"})
    t.Add(TextRef("\"" + std::string(n) + "\" = \"1\""), false);
  t.MarkPreDownloadEntries();
  t.Add(U8("\"d\" = \"1\""), false);
  t.Add(U8("\"e\" = \"1\""), false);
  t.RemovePreDownloadEntries();
  EXPECT_EQ(t.Count(), 3u);
  EXPECT_EQ(Get(t, "d"), "<none>");
  // Removing again changes nothing; the removed names may be added afresh.
  t.RemovePreDownloadEntries();
  EXPECT_EQ(t.Count(), 3u);
  EXPECT_EQ(t.Add(U8("\"d\" = \"2\""), false), ActionParameterTable::added);
}

TEST_F(ActionParameters, CopyTakesItemsAndMarkNotDecryptionState) {
  ActionParameterTable source;
  source.Add(U8("\"a\" = \"1\""), false);
  source.MarkPreDownloadEntries();
  source.Add(U8("\"b\" = \"2\""), false);
  ActionParameterTable target;
  target.Add(U8("\"old\" = \"x\""), false);
  const STDFileTransform plain;
  SiteTransformParameterDecoder decoder(plain);
  EXPECT_THROW(target.DecryptSecureActionParameters(decoder), ActionParameterDecryptionFailure);
  target = source;
  EXPECT_EQ(target.Count(), 2u);
  EXPECT_EQ(Get(target, "old"), "<none>");
  EXPECT_EQ(target.DecryptionState(), 1u);
  target.RemovePreDownloadEntries();
  EXPECT_EQ(target.Count(), 1u);
  EXPECT_EQ(Get(target, "a"), "1");
}

// The stored form of a secure value: the plain text through the site transform's encoder
// (optionally compressed first), in Base64.
std::string Protect(const std::string& plain, const STDFileTransform& transform, bool compress) {
  class Sink : public DataReceiver {
   public:
    using DataReceiver::Receive;
    void Start() override {}
    void Receive(ConstData d) override {
      bytes.append(reinterpret_cast<const char*>(d.Start()), d.Length());
    }
    void ReceiveEnd() override {}
    std::string bytes;
  };
  std::string input = plain;
  if (compress) {
    Sink packed;
    STDFileEncoder encoder;
    StartReceiveAndEnd(encoder(packed, STDFileTransform::Compressed()),
                       ConstData(input.data(), input.size()));
    input = packed.bytes;
  }
  Sink sealed;
  STDFileEncoder encoder;
  StartReceiveAndEnd(encoder(sealed, transform), ConstData(input.data(), input.size()));
  return Base64Encode(ConstData(sealed.bytes.data(), sealed.bytes.size()));
}

STDFileTransform Key(unsigned char fill) {
  return STDFileTransform::Encrypted(std::vector<unsigned char>(16, 0x11),
                                     std::vector<unsigned char>(32, fill));
}

TEST_F(ActionParameters, SecureValuesAreDecryptedOnce) {
  const STDFileTransform transform = Key(0x5A);
  ActionParameterTable t;
  t.Add(TextRef("\"password\" = secure \"" + Protect("s3cret \"x\"", transform, false) + "\""),
        false);
  t.Add(TextRef("\"token\" = Secure \"" + Protect(std::string(5000, 't'), transform, true) + "\""),
        false);
  t.Add(U8("\"plain\" = \"visible\""), false);
  SiteTransformParameterDecoder decoder(transform);
  t.DecryptSecureActionParameters(decoder);
  EXPECT_EQ(t.DecryptionState(), 2u);
  EXPECT_EQ(Get(t, "password"), "s3cret \"x\"");
  EXPECT_EQ(Get(t, "token"), std::string(5000, 't'));
  EXPECT_EQ(Get(t, "plain"), "visible");
  // A second call does nothing, even with a decoder that could not decrypt.
  const STDFileTransform other = Key(0x01);
  SiteTransformParameterDecoder wrong(other);
  t.DecryptSecureActionParameters(wrong);
  EXPECT_EQ(Get(t, "password"), "s3cret \"x\"");
}

TEST_F(ActionParameters, DecryptionFailures) {
  const STDFileTransform transform = Key(0x5A);
  const STDFileTransform wrongKey = Key(0x33);
  const STDFileTransform plain;
  struct Case {
    const char* id;
    std::vector<std::string> lines;
    const STDFileTransform* decoderTransform;
    bool fails;
  } cases[] = {
      {"no-secure-encrypted", {"\"a\" = \"1\""}, &transform, false},
      {"no-secure-plain-transform", {"\"a\" = \"1\""}, &plain, true},
      {"wrong-key", {"\"a\" = secure \"" + Protect("v", transform, false) + "\""}, &wrongKey, true},
      {"not-base64-cipher", {"\"a\" = secure \"QUJD\""}, &transform, true},
      {"cut-cipher",
       {"\"a\" = secure \"" + Protect("value", transform, false).substr(0, 12) + "\""},
       &transform,
       true},
  };
  for (const Case& c : cases) {
    ActionParameterTable t;
    for (const std::string& line : c.lines)
      ASSERT_EQ(t.Add(TextRef(line), false), ActionParameterTable::added) << c.id;
    SiteTransformParameterDecoder decoder(*c.decoderTransform);
    if (!c.fails) {
      EXPECT_NO_THROW(t.DecryptSecureActionParameters(decoder)) << c.id;
      EXPECT_EQ(t.DecryptionState(), 2u) << c.id;
      continue;
    }
    EXPECT_THROW(t.DecryptSecureActionParameters(decoder), ActionParameterDecryptionFailure)
        << c.id;
    EXPECT_EQ(t.DecryptionState(), 1u) << c.id;
    // Every later attempt fails at once, also with the right decoder.
    SiteTransformParameterDecoder right(transform);
    EXPECT_THROW(t.DecryptSecureActionParameters(right), ActionParameterDecryptionFailure) << c.id;
  }
}

TEST_F(ActionParameters, DecryptedValuesStayWhenALaterOneFails) {
  const STDFileTransform transform = Key(0x5A);
  ActionParameterTable t;
  const std::string bad = "QUJD";
  t.Add(TextRef("\"first\" = secure \"" + Protect("one", transform, false) + "\""), false);
  t.Add(TextRef("\"second\" = secure \"" + bad + "\""), false);
  SiteTransformParameterDecoder decoder(transform);
  EXPECT_THROW(t.DecryptSecureActionParameters(decoder), ActionParameterDecryptionFailure);
  EXPECT_EQ(Get(t, "first"), "one");
  EXPECT_EQ(Get(t, "second"), bad);
}

TEST_F(ActionParameters, Examples) {
  ActionParameterTable t;
  EXPECT_EQ(t.Add(U8("\"a\" = \"b \"q\" c\"\n"), false), ActionParameterTable::added);
  UStringRef<UTF8> v;
  bool secure = true;
  EXPECT_TRUE(t.Find(U8("A"), v, secure));
  EXPECT_EQ(StringOf(v), "b \"q\" c");
  EXPECT_FALSE(secure);
}

}  // namespace

}  // namespace orv::action_engine

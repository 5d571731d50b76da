#include "trust/crypto/x509_stack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "trust/crypto/bio.h"
#include "testing/trust/crypto_fixtures.h"

namespace orv::crypto {

using namespace orv::base;

namespace {

class X509Stacks : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("openssl");
    StartCryptoForTests();
    const ExampleDeployment& d = ExampleDeployment::The();
    root = d.Certificate("root");
    registrar = d.Certificate("registrar");
    owner = d.Certificate("owner");
  }

  // The certificates' DER encodings, in stack order.
  static std::vector<std::string> Encodings(const STACK_OF(X509) * stack) {
    std::vector<std::string> out;
    for (int i = 0; i < X509Count(stack); ++i) {
      SizedAutoArray<unsigned char> der = WriteX509(X509At(stack, i));
      out.emplace_back(reinterpret_cast<const char*>(der.Start()), der.Count());
    }
    return out;
  }

  AutoX509 root, registrar, owner;
};

TEST_F(X509Stacks, PushingTwiceKeepsTwoReferences) {
  {
    AutoX509Stack stack = CreateX509Stack();
    PushX509(stack, owner);
    PushX509(stack, owner);
    EXPECT_EQ(X509Count(stack), 2);
    AutoX509Stack doubled = Merge(stack, stack);
    EXPECT_EQ(X509Count(doubled), 4);
    AutoX509Stack distinct = MergeDistinct(stack, stack);
    EXPECT_EQ(X509Count(distinct), 1);
  }
  // The stacks dropped their references; ours still holds the certificate.
  EXPECT_EQ(GetVersion(owner), 3);
}

TEST_F(X509Stacks, EdgesOfEmptyAndNullStacks) {
  AutoX509Stack empty = CreateX509Stack();
  AutoX509Stack merged = MergeDistinct(nullptr, empty);
  ASSERT_FALSE(merged.IsEmpty());
  EXPECT_EQ(X509Count(merged), 0);
  AutoX509Stack copy = DuplicateX509Stack(nullptr);
  ASSERT_FALSE(copy.IsEmpty());
  EXPECT_EQ(X509Count(copy), 0);
  EXPECT_THROW(PopX509(copy), PopX509Failed);
  EXPECT_THROW(ShiftX509(copy), ShiftX509Failed);
  EXPECT_THROW(GetCertAsStrongRefAt(copy, 0), InvalidIndexForX509Stack);
  EXPECT_THROW(ReplaceX509(copy, 0, root), ReplaceX509Failed);
}

TEST_F(X509Stacks, OrderAndSearch) {
  AutoX509Stack stack = CreateX509Stack();
  PushX509(stack, registrar);
  UnshiftX509(stack, owner);
  PushX509(stack, root);
  EXPECT_FALSE(AddOrReplaceCertificate(stack, registrar));
  EXPECT_EQ(X509Count(stack), 3);
  EXPECT_THROW(GetCertAsStrongRefAt(stack, 3), InvalidIndexForX509Stack);
  AutoX509 second = GetCertAsStrongRefAt(stack, 1);
  EXPECT_EQ(X509_cmp(second, registrar), 0);

  EXPECT_EQ(FindIssuerCertificate(stack, owner), X509At(stack, 1));
  EXPECT_EQ(FindIssuerCertificate(stack, registrar), X509At(stack, 2));
  EXPECT_EQ(FindCertificate(stack, X509_get_issuer_name(owner), X509_get_serialNumber(owner)),
            X509At(stack, 0));
  EXPECT_THROW(FindCertificate(stack, X509_get_issuer_name(root), X509_get_serialNumber(owner)),
               FindCertificateFailed);

  ReplaceX509(stack, 0, root);
  EXPECT_EQ(X509_cmp(X509At(stack, 0), root), 0);
  AutoX509 last = PopX509(stack);
  AutoX509 first = ShiftX509(stack);
  EXPECT_EQ(X509_cmp(last, root), 0);
  EXPECT_EQ(X509_cmp(first, root), 0);
  EXPECT_EQ(X509Count(stack), 1);
}

TEST_F(X509Stacks, MergeDistinctFollowsTheLibrarysOrder) {
  AutoX509Stack a = CreateX509Stack();
  PushX509(a, owner);
  PushX509(a, root);
  AutoX509Stack b = CreateX509Stack();
  PushX509(b, registrar);
  PushX509(b, owner);
  AutoX509Stack merged = MergeDistinct(a, b);
  ASSERT_EQ(X509Count(merged), 3);
  for (int i = 0; i + 1 < X509Count(merged); ++i)
    EXPECT_LT(X509_cmp(X509At(merged, i), X509At(merged, i + 1)), 0);
}

TEST_F(X509Stacks, ReadsEveryPemCertificateOfAStream) {
  const ExampleDeployment& d = ExampleDeployment::The();
  std::string three = d.Bytes("owner.pem") + d.Bytes("registrar.pem") + d.Bytes("root.pem");
  AutoBIO in = NewBIO(ConstData(three.data(), three.size()));
  AutoX509Stack stack = PEMReadOneOrMoreX509(in);
  ASSERT_EQ(X509Count(stack), 3);
  EXPECT_EQ(X509_cmp(X509At(stack, 0), owner), 0);
  EXPECT_EQ(X509_cmp(X509At(stack, 2), root), 0);

  AutoBIO none = NewBIO(ConstData("no certificate here\n"));
  EXPECT_THROW(PEMReadOneOrMoreX509(none), PEMReadX509Failed);
}

TEST_F(X509Stacks, EncodedFormIsASortedImplicitSet) {
  AutoX509Stack stack = CreateX509Stack();
  PushX509(stack, owner);
  PushX509(stack, root);
  PushX509(stack, registrar);
  int bound = X509StackWrittenSizeBound(stack);
  std::vector<unsigned char> bytes(static_cast<std::size_t>(bound));
  Buffer out(Data(bytes.data(), bytes.size()));
  WriteX509Stack(out, stack);
  EXPECT_TRUE(out.IsFull());
  EXPECT_EQ(bytes[0], 0xA1);

  AutoX509Stack back = CreateX509Stack();
  ConstBuffer in(ConstData(bytes.data(), bytes.size()));
  ReadX509Stack(in, back);
  EXPECT_EQ(in.Position(), bytes.data());
  std::vector<std::string> expected = Encodings(stack);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Encodings(back), expected);

  // The same certificates as the command line's DER, concatenated in that order.
  std::string concatenated;
  for (const std::string& e : expected)
    concatenated += e;
  EXPECT_EQ(
      std::string(reinterpret_cast<const char*>(bytes.data()) + bytes.size() - concatenated.size(),
                  concatenated.size()),
      concatenated);

  std::vector<unsigned char> small(static_cast<std::size_t>(bound) - 1);
  Buffer tooSmall(Data(small.data(), small.size()));
  EXPECT_THROW(WriteX509Stack(tooSmall, stack), DataOverflow);
  EXPECT_EQ(tooSmall.Position(), small.data());

  bytes[0] = 0x31;  // an untagged SET
  ConstBuffer untagged(ConstData(bytes.data(), bytes.size()));
  AutoX509Stack none = CreateX509Stack();
  EXPECT_THROW(ReadX509Stack(untagged, none), ReadX509StackFailed);
  EXPECT_EQ(X509Count(none), 0);
}

}  // namespace

}  // namespace orv::crypto

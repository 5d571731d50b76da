/*
 * Writes a stack of two certificates and reads it back by all three routes: file, plain text and
 * Base64. It then spoils the first byte and asks for a file that does not exist, to see both kinds
 * of failure.
 */
#include "trust/signatures/certificate_stack_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/base/bytes/encoders.h"
#include "testing/trust/crypto_fixtures.h"

namespace orv::signatures {

using namespace orv::crypto;
using namespace orv::base;

namespace {

TEST(CertificateStackFiles, ReadTheEncodedForm) {
  ORV_REQUIRE_TOOL("openssl");
  StartCryptoForTests();
  const ExampleDeployment& d = ExampleDeployment::The();
  AutoX509 root = d.Certificate("root");
  AutoX509 registrar = d.Certificate("registrar");
  AutoX509Stack stack = CreateX509Stack();
  PushX509(stack, root);
  PushX509(stack, registrar);
  std::string bytes(static_cast<std::size_t>(X509StackWrittenSizeBound(stack)), '\0');
  Buffer out(Data(bytes.data(), bytes.size()));
  WriteX509Stack(out, stack);

  TempFolder dir;
  std::string path = dir.File("owner_crt.dat");
  WriteFile(path, bytes);
  AutoX509Stack fromFile = ReadX509StackFile(LocationAt(path));
  ASSERT_EQ(X509Count(fromFile), 2);
  SizedAutoArray<unsigned char> a = WriteX509(X509At(fromFile, 0));
  SizedAutoArray<unsigned char> b = WriteX509(X509At(fromFile, 1));
  // DER sorts the members of a SET OF by their encodings, so the smaller encoding comes first
  // whichever certificate was pushed first. String comparison orders the bytes as unsigned values,
  // which is the order DER uses.
  EXPECT_LT(std::string(reinterpret_cast<const char*>(a.Start()), a.Count()),
            std::string(reinterpret_cast<const char*>(b.Start()), b.Count()));

  std::string base64 = Base64Encode(ConstData(bytes.data(), bytes.size()));
  EXPECT_EQ(X509Count(ReadBase64EncodedX509StackString(TextRef(base64))), 2);
  EXPECT_EQ(X509Count(ReadX509StackString(TextRef(bytes))), 2);

  // 0x31 is the tag of a plain SET. The encoded form carries the implicit tag [1] instead, so the
  // contents are intact but the reader must refuse them.
  bytes[0] = '\x31';
  EXPECT_THROW(ReadX509StackString(TextRef(bytes)), ReadX509StackFailed);
  EXPECT_ANY_THROW(ReadX509StackFile(LocationAt(dir.File("missing"))));
}

}  // namespace

}  // namespace orv::signatures

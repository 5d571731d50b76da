/*
 * Checks the certificate file functions against the openssl command-line tool, which makes the
 * test certificates and gives the expected output. The fixture creates two certificates with
 * different subjects, and the tests read them back from files, text and sets, or write them out
 * for openssl to read. Results are compared as DER bytes or as whole file contents, so a
 * certificate in the wrong place shows up. The last tests cover files that cannot be opened and
 * descriptors passed to child processes.
 */
#include "trust/crypto/certificate_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>

#include "trust/crypto/file_bio.h"
#include "trust/crypto/x509_stack.h"
#include "testing/trust/crypto_fixtures.h"

namespace orv::crypto {

using namespace orv::base;
using namespace orv::files;

namespace {

// DER depends on the certificate alone and not on PEM line layout or surrounding text. The length
// is passed explicitly because DER can contain zero bytes.
std::string DerBytes(X509* certificate) {
  SizedAutoArray<unsigned char> der = WriteX509(certificate);
  return std::string(reinterpret_cast<const char*>(der.Start()), der.Count());
}

// Two certificates made by openssl, and what openssl says of them.
class CertificateFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("openssl");
    // Must come before any reader is called, since the readers check that OpenSSL was initialized.
    StartCryptoForTests();
    first_ = dir_.MakeCertificate("first", "/CN=First/O=Example", dir_.MakeKey("first"));
    second_ = dir_.MakeCertificate("second", "/CN=Second/O=Example", dir_.MakeKey("second"));
  }

  // openssl's DER of the first certificate of a PEM file.
  std::string OpensslDer(const std::string& pemFile) { return dir_.DerOf(pemFile); }

  OpensslFolder dir_;
  // These two are paths of PEM files, not their contents.
  std::string first_;
  std::string second_;
};

TEST_F(CertificateFiles, ReadsTheFirstBlockOrEveryBlockOfAFile) {
  // Text stands before, between and after the blocks, so both readers have to skip it.
  const std::string both =
      dir_.Write("both.pem", "Bag Attributes: text before a block\n" + ReadFile(first_) +
                                 "text between blocks\n" + ReadFile(second_) + "trailing text\n");
  AutoX509 one = ReadX509File(LocationAt(both));
  EXPECT_EQ(DerBytes(one), OpensslDer(first_));

  AutoX509Stack all = ReadMultipleX509FromFile(LocationAt(both));
  ASSERT_EQ(X509Count(all), 2);
  EXPECT_EQ(DerBytes(X509At(all, 0)), OpensslDer(first_));
  EXPECT_EQ(DerBytes(X509At(all, 1)), OpensslDer(second_));
}

TEST_F(CertificateFiles, ReadsTextInMemory) {
  // The leading lines end in different ways, CRLF and LF, and neither may hide the block that
  // follows.
  const std::string text = "first line\r\nsecond line\n" + ReadFile(second_);
  EXPECT_EQ(DerBytes(ReadX509String(text)), OpensslDer(second_));
  EXPECT_EQ(DerBytes(ReadX509UString(TextRef(text))), OpensslDer(second_));
  EXPECT_THROW(ReadX509String(std::string("no certificate here\n")), PEMReadX509Failed);
  // Empty text has to fail in the PEM reader, with the same exception as text without a block.
  EXPECT_THROW(ReadX509UString(TextRef(std::string())), PEMReadX509Failed);
}

TEST_F(CertificateFiles, WrittenFilesAreReadByOpenssl) {
  AutoX509 certificate = ReadCertificateFile(first_);
  const std::string written = dir_.File("written.pem");
  // If the writer appended instead of emptying the file, this text would remain and the comparison
  // below would fail.
  WriteFile(written, "old content that must go away, longer than nothing at all\n");
  PEMWriteX509File(certificate, LocationAt(written));
  // openssl prints the same block for the certificate it made.
  EXPECT_EQ(ReadFile(written), Openssl("x509 -in " + ShellQuote(first_)));
  EXPECT_EQ(Openssl("x509 -noout -subject -in " + ShellQuote(written)),
            "subject=CN = First, O = Example\n");

  AutoX509Stack stack = CreateX509Stack();
  PushX509(stack, certificate);
  AutoX509 second = ReadCertificateFile(second_);
  PushX509(stack, second);
  const std::string stackFile = dir_.File("stack.pem");
  PEMWriteX509StackFile(stack, LocationAt(stackFile));
  // The extra line feed follows the last block too, not just the gap between blocks.
  EXPECT_EQ(ReadFile(stackFile), Openssl("x509 -in " + ShellQuote(first_)) + "\n" +
                                     Openssl("x509 -in " + ShellQuote(second_)) + "\n");
  EXPECT_EQ(Openssl("crl2pkcs7 -nocrl -certfile " + ShellQuote(stackFile) +
                    " | openssl pkcs7 -print_certs -noout"),
            "subject=CN = First, O = Example\nissuer=CN = First, O = Example\n\n"
            "subject=CN = Second, O = Example\nissuer=CN = Second, O = Example\n\n");

  AutoX509Stack empty = CreateX509Stack();
  // Writes to the path that still holds two blocks, so an empty result proves the file was
  // emptied.
  PEMWriteX509StackFile(empty, LocationAt(stackFile));
  EXPECT_EQ(ReadFile(stackFile), "");
}

TEST_F(CertificateFiles, TellsWhetherAFileHoldsACertificate) {
  // Called for the DER file it leaves beside the PEM file, which the table below names as first_ +
  // ".der".
  dir_.DerOf(first_);
  const struct {
    std::string path;
    bool valid;
  } cases[] = {
      {first_, true},
      {dir_.File("missing.pem"), false},
      {dir_.Write("empty.pem", ""), false},
      {dir_.File("first.key"), false},  // only a private-key block
      {first_ + ".der", false},         // DER bytes
      {dir_.Path(), false},             // a folder
      {dir_.Write("cut.pem", ReadFile(first_).substr(0, 300)), false},
  };
  // The last case keeps only the first 300 characters of a PEM file, so its block has a beginning
  // but no end.
  for (const auto& c : cases)
    EXPECT_EQ(IsValidX509File(LocationAt(c.path)), c.valid) << c.path;
}

TEST_F(CertificateFiles, ReadsASetOfFilesInTheOrderOfTheLocations) {
  // Names and contents are crossed, and b.pem is inserted first, so neither insertion order nor
  // certificate order would give the expected stack.
  const std::string b = dir_.Write("b.pem", ReadFile(first_));
  const std::string a = dir_.Write("a.pem", ReadFile(second_));
  FileLocationSet files;
  files.insert(LocationAt(b));
  files.insert(LocationAt(a));
  AutoX509Stack stack = ReadX509FilesIntoStack(files);
  ASSERT_EQ(X509Count(stack), 2);
  EXPECT_EQ(DerBytes(X509At(stack, 0)), OpensslDer(second_));  // a.pem
  EXPECT_EQ(DerBytes(X509At(stack, 1)), OpensslDer(first_));   // b.pem

  // No files is not an error: the result is an empty stack.
  EXPECT_EQ(X509Count(ReadX509FilesIntoStack(FileLocationSet())), 0);

  files.insert(LocationAt(dir_.File("aa-missing.pem")));
  EXPECT_THROW(ReadX509FilesIntoStack(files), BIO_read_filenameFailed);
  // Removed again so that the next failure can come only from c.pem, which opens but holds no
  // certificate.
  files.erase(LocationAt(dir_.File("aa-missing.pem")));
  files.insert(LocationAt(dir_.Write("c.pem", "not a certificate\n")));
  EXPECT_THROW(ReadX509FilesIntoStack(files), PEMReadX509Failed);
}

TEST_F(CertificateFiles, FilesThatCannotBeOpenedRaise) {
  AutoX509 certificate = ReadCertificateFile(first_);
  EXPECT_THROW(ReadX509File(LocationAt(dir_.File("missing.pem"))), BIO_read_filenameFailed);
  EXPECT_THROW(ReadMultipleX509FromFile(LocationAt(dir_.File("missing.pem"))),
               BIO_read_filenameFailed);
  // The parent folder does not exist, and opening for writing must not create it.
  EXPECT_THROW(PEMWriteX509File(certificate, LocationAt(dir_.File("no/such/folder.pem"))),
               BIO_write_filenameFailed);
  EXPECT_THROW(NewFileWriteBIO(FileLocation()), BIO_write_filenameFailed);
}

TEST_F(CertificateFiles, FileStreamsAreNotInheritedByChildren) {
  // The first pass checks the reading stream, the second the writing one.
  for (int writing = 0; writing < 2; ++writing) {
    AutoBIO bio = writing ? NewFileWriteBIO(LocationAt(dir_.File("new.pem")))
                          : NewFileReadBIO(LocationAt(first_));
    FILE* file = nullptr;
    // Lends the stream's FILE, which still belongs to the BIO and so is not closed here.
    ASSERT_GT(BIO_get_fp(bio, &file), 0);
    ASSERT_NE(file, nullptr);
    // FD_CLOEXEC makes the system close the descriptor on exec, so a program started by this
    // process does not receive the open file.
    EXPECT_NE(fcntl(fileno(file), F_GETFD) & FD_CLOEXEC, 0) << writing;
  }
}

}  // namespace

}  // namespace orv::crypto

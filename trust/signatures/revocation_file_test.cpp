/*
 * Checks that the store's lists survive a trip through their file, and what start-up reports when
 * they cannot. The fixture prepares an issuer stack and a path in a temporary folder where no file
 * exists yet; each test then puts bytes there through StoreRevocations or directly, loads them and
 * looks at the count, the encoding or the reported events. The lists of a written file are also
 * read by the openssl command, as a reader independent of the store.
 */
#include "trust/signatures/revocation_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "foundation/files/file_errors.h"
#include "foundation/files/file_location.h"
#include "testing/trust/crypto_fixtures.h"

namespace orv::signatures {

using namespace orv::crypto;
using namespace orv::files;

namespace {

class RevocationFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("openssl");
    StartCryptoForTests();
    const ExampleDeployment& d = ExampleDeployment::The();
    registrar = d.Certificate("registrar");
    root = d.Certificate("root");
    // Both issuers go in, since Add drops a list whose issuer it finds neither here nor among the
    // certificates the list carries.
    issuers = CreateX509Stack();
    PushX509(issuers, registrar);
    PushX509(issuers, root);
    path = dir.File("__revocations");
    file = LocationAt(path);
  }

  // The two lists come from different issuers, so neither can supersede the other and a count of 2
  // means both were kept.
  void Fill(X509RevocationStore& store) {
    const ExampleDeployment& d = ExampleDeployment::The();
    AutoX509_CRL a = d.List("registrar");
    AutoX509_CRL b = d.List("root");
    store.Add(a, issuers);
    store.Add(b, issuers);
  }

  // The DER elements inside the stack encoding of the file.
  static std::vector<std::string> Lists(const std::string& bytes) {
    std::vector<std::string> out;
    // Reads a DER length and moves i past it. Below 0x80 the byte is the length itself; otherwise
    // its low seven bits count the big-endian bytes that follow, so 82 01 2C gives 1 * 256 + 44 =
    // 300.
    auto lengthAt = [&](std::size_t& i) {
      unsigned char first = static_cast<unsigned char>(bytes[i++]);
      if (first < 0x80)
        return static_cast<std::size_t>(first);
      std::size_t length = 0;
      for (int n = first & 0x7F; n > 0; --n)
        length = length * 256 + static_cast<unsigned char>(bytes[i++]);
      return length;
    };
    std::size_t i = 1;
    std::size_t end = i + lengthAt(i);
    end = std::min(end, bytes.size());
    while (i < end) {
      // The element is cut out together with its tag and length, so that it can be read alone:
      // with the tag at 4 and the length bytes 82 01 2C, i ends at 8 and 8 + 300 - 4 = 304 bytes
      // are copied.
      std::size_t start = i++;
      std::size_t length = lengthAt(i);
      out.push_back(bytes.substr(start, i + length - start));
      i += length;
    }
    return out;
  }

  TempFolder dir;
  std::string path;
  FileLocation file;
  AutoX509 registrar, root;
  AutoX509Stack issuers;
};

TEST_F(RevocationFile, TheStoreRoundTripsAndTheCommandLineReadsItsLists) {
  X509RevocationStore store;
  Fill(store);
  StoreRevocations(file, store);
  EXPECT_NE(::access((path + ".tmp").c_str(), F_OK), 0);
  std::string bytes = ReadFile(path);
  EXPECT_EQ(bytes, store.Write());

  X509RevocationStore back;
  LoadRevocations(file, back);
  EXPECT_EQ(back.Count(), 2u);
  EXPECT_EQ(back.Write(), bytes);
  AutoX509 revoked = ExampleDeployment::The().Certificate("revoked-owner");
  EXPECT_TRUE(back.IsRevoked(revoked, registrar));

  std::vector<std::string> lists = Lists(bytes);
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_LT(lists[0], lists[1]);
  std::string text;
  for (std::size_t i = 0; i < lists.size(); ++i) {
    std::string one = dir.File("list" + std::to_string(i) + ".der");
    WriteFile(one, lists[i]);
    text += Openssl("crl -inform DER -noout -text -in " + ShellQuote(one));
  }
  // "serial=2003" and the like.
  std::string serial = Openssl("x509 -noout -serial -in " +
                               ShellQuote(ExampleDeployment::The().File("revoked-owner.pem")));
  // The cut after '=' leaves "2003" and a newline; the last other character is at 3, so the erase
  // starts at 4.
  serial = serial.substr(serial.find('=') + 1);
  serial.erase(serial.find_last_not_of('\n') + 1);
  EXPECT_NE(text.find("Serial Number: " + serial), std::string::npos) << text;
}

TEST_F(RevocationFile, AMissingOrEmptyFile) {
  X509RevocationStore store;
  Fill(store);
  LoadRevocations(file, store);
  EXPECT_EQ(store.Count(), 2u);  // no file: unchanged
  WriteFile(path, "");
  LoadRevocations(file, store);
  EXPECT_TRUE(store.IsEmpty());
}

TEST_F(RevocationFile, AnEmptiedStoreIsWrittenAsAnEmptyFile) {
  X509RevocationStore store;
  Fill(store);
  StoreRevocations(file, store);
  store.Clear();
  StoreRevocations(file, store);
  EXPECT_EQ(ReadFile(path), "");
  X509RevocationStore back;
  // Filled first, so that an empty result can only come from the load replacing the content.
  Fill(back);
  LoadRevocations(file, back);
  EXPECT_TRUE(back.IsEmpty());
}

TEST_F(RevocationFile, ADamagedFileLeavesAnEmptyStoreAndSaysWhy) {
  X509RevocationStore store;
  Fill(store);
  WriteFile(path, std::string(300, '\0'));
  std::vector<RevocationLoadEvent> events = LoadRevocationsAtStartup(file, store);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(StringOf(events[0].name), "Revocation_Read_OpenSSLError");
  EXPECT_NE(StringOf(events[0].text).find("ReadX509_CRLStackFailed"), std::string::npos);
  EXPECT_EQ(StringOf(events[1].name), "Revocation_Read_ZerosError");
  EXPECT_EQ(StringOf(events[1].text), "Revocation file filled with zeros");
  EXPECT_TRUE(store.IsEmpty());
  EXPECT_EQ(ReadFile(path), std::string(300, '\0'));  // left for the next store

  // Not every byte is 0 here, so the zeros event must not follow the first one.
  WriteFile(path, "garbage");
  events = LoadRevocationsAtStartup(file, store);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(StringOf(events[0].name), "Revocation_Read_OpenSSLError");

  // A folder where the file should be: a file error.
  std::string folder = dir.File("folder");
  ASSERT_EQ(RunCommand("mkdir " + ShellQuote(folder)), 0);
  events = LoadRevocationsAtStartup(LocationAt(folder), store);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(StringOf(events[0].name), "Revocation_Read_FileIOError");

  EXPECT_TRUE(LoadRevocationsAtStartup(LocationAt(dir.File("missing")), store).empty());
}

TEST_F(RevocationFile, FilesBeyondThirtyTwoBitsAreNotRead) {
  int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  // 2^32 is the smallest size refused. ftruncate only sets the length, so the test writes no data.
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(4294967296LL)), 0);
  ::close(fd);
  X509RevocationStore store;
  Fill(store);
  EXPECT_THROW(LoadRevocations(file, store), RevocationStoreTooLarge);
  // Read clears the store before it decodes, so two remaining lists show that it was not reached.
  EXPECT_EQ(store.Count(), 2u);
}

}  // namespace

}  // namespace orv::signatures

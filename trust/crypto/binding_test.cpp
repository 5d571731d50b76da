// The binding's tests run in a process of their own that never starts the crypto library
// for good, because each test binds again (to stand-in libraries as well).

#include "trust/crypto/binding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "trust/crypto/internal/function_table.h"
#include "trust/crypto/startup.h"
#include "foundation/files/file_location.h"
#include "testing/foundation/test_support.h"

// POSIX leaves this declaration to the program. Environment below swaps the whole vector instead
// of editing single entries.
extern char** environ;

namespace orv::crypto {

using namespace orv::base;
using namespace orv::files;

namespace {

using crypto_internal::CryptoFunctionCount;
using crypto_internal::CryptoFunctionEntries;

// The tests rely on what each folder lacks: kComplete has no libssl.so.3 beside its libcrypto,
// kOneMissing's libcrypto has no EVP_DigestInit_ex, and in kTwoMissing's the first gap in table
// order is BIO_new.
const std::string kComplete = ORV_STANDIN_COMPLETE_FOLDER;
const std::string kOneMissing = ORV_STANDIN_ONE_MISSING_FOLDER;
const std::string kTwoMissing = ORV_STANDIN_TWO_MISSING_FOLDER;
// A complete libcrypto stand-in beside a libssl one without SSL_CTX_new.
const std::string kTlsOneMissing = ORV_STANDIN_TLS_ONE_MISSING_FOLDER;

// Replaces the process environment for one test with exactly the given entries.
class Environment {
 public:
  // The strings move into the member before their addresses are taken, and entries_ must not
  // change afterwards: the pointers lead into the strings' own storage.
  explicit Environment(std::vector<std::string> entries) : entries_(std::move(entries)) {
    for (std::string& e : entries_)
      pointers_.push_back(e.data());
    // A null pointer ends an environment vector; without it a scan would run past the last entry.
    pointers_.push_back(nullptr);
    saved_ = environ;
    environ = pointers_.data();
  }
  // Puts back the vector found at construction, so nested or successive objects must go in reverse
  // order of their making, as block scopes ensure.
  ~Environment() { environ = saved_; }
  // A copy's pointers would still lead into the first object's strings.
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;

 private:
  std::vector<std::string> entries_;
  std::vector<char*> pointers_;
  char** saved_;
};

// Makes one binding attempt. The texts in the returned status last only until the next attempt, so
// a test reads them before it binds again.
CryptoLoadStatus Bind(const char* folder) {
  CryptoLoadStatus status;
  InitializeCryptoFunctionPointers(&status, 0, folder);
  return status;
}

// The table's order is the binding order, so the index of a missing function is also the number of
// slots bound before it. An unknown name fails the test but does not end it; the 0 returned then
// makes ExpectBoundUpTo expect an empty table.
std::size_t IndexOf(const std::string& name) {
  for (std::size_t i = 0; i < CryptoFunctionCount(); ++i) {
    if (name == CryptoFunctionEntries()[i].name)
      return i;
  }
  ADD_FAILURE() << name << " is not in the table";
  return 0;
}

// Every slot before `first` is bound, every slot from it on is null.
void ExpectBoundUpTo(std::size_t first) {
  // The table is process-wide and tests bind one after another, so this walk to the end also
  // catches slots still set from an earlier, more complete binding.
  for (std::size_t i = 0; i < CryptoFunctionCount(); ++i) {
    const char* name = CryptoFunctionEntries()[i].name;
    if (i < first)
      EXPECT_NE(CryptoFunctionEntries()[i].slot->load(), nullptr) << name;
    else
      EXPECT_EQ(CryptoFunctionEntries()[i].slot->load(), nullptr) << name;
  }
}

// Gives the text of the failure class that belongs to the status, or the empty text for code 0, so
// it can also be streamed into an assertion's message.
std::string MessageOf(const CryptoLoadStatus& status) {
  try {
    ThrowIfCryptoBindingFailed(status);
  } catch (const ExceptionPL& e) {
    return e.what();
  }
  return "";
}

TEST(CryptoBinding, BindsTheSystemLibraryWhenTheEnvironmentNamesNoFolder) {
  Environment env({"PATH=/usr/bin"});
  CryptoLoadStatus status = Bind("");
  ASSERT_EQ(status.code, 0) << MessageOf(status);
  EXPECT_STREQ(CryptoLibName(), "libcrypto");
  ExpectBoundUpTo(CryptoFunctionCount());
}

// Folders named by the environment are the only ones tried, so the path of a failed open
// shows how the folder text became a path.
TEST(CryptoBinding, BuildsThePathFromTheFolderInTheEnvironment) {
  // One trailing slash is dropped and then "/libcrypto.so.3" is joined on. With two slashes one
  // survives the drop, which is why the third path keeps "//".
  struct Case {
    const char* folder;
    const char* path;
  } cases[] = {
      {"/nonexistent-orv", "/nonexistent-orv/libcrypto.so.3"},
      {"/nonexistent-orv/", "/nonexistent-orv/libcrypto.so.3"},
      {"/nonexistent-orv//", "/nonexistent-orv//libcrypto.so.3"},
  };
  for (const Case& c : cases) {
    Environment env({std::string("ORV_LIBPATH=") + c.folder});
    CryptoLoadStatus status = Bind("/caller-folder-is-ignored");
    EXPECT_EQ(status.code, 1) << c.folder;
    EXPECT_STREQ(status.libraryPath, c.path) << c.folder;
    ASSERT_NE(status.loaderMessage, nullptr);
    EXPECT_NE(std::string(status.loaderMessage).find("libcrypto.so.3"), std::string::npos);
    // A failed open also clears a name that an earlier successful binding left behind.
    EXPECT_STREQ(CryptoLibName(), "");
  }
}

// Dropping the one trailing slash of "/" leaves the empty text, so both entries mean the loader's
// search path and not the root folder.
TEST(CryptoBinding, AnEmptyOrRootFolderLeavesTheSearchToTheLoader) {
  for (const char* entry : {"ORV_LIBPATH=", "ORV_LIBPATH=/"}) {
    Environment env({entry});
    // The caller's folder would end in code 2, so code 0 shows that even an empty value in the
    // environment wins over it.
    CryptoLoadStatus status = Bind(kOneMissing.c_str());
    EXPECT_EQ(status.code, 0) << entry << ": " << MessageOf(status);
  }
}

TEST(CryptoBinding, AMissingLibraryHasItsOwnMessage) {
  TempFolder empty;
  Environment env({"ORV_LIBPATH=" + empty.Path()});
  CryptoLoadStatus status = Bind(nullptr);
  ASSERT_EQ(status.code, 1);
  std::string path = empty.Path() + "/libcrypto.so.3";
  // The loader's wording is not fixed, so it is taken from the status; only the text around it is
  // compared literally.
  EXPECT_EQ(MessageOf(status),
            "Dynamic library failed to load (" + path + "): " + status.loaderMessage);
  EXPECT_THROW(ThrowIfCryptoBindingFailed(status), Crypto_wrapper_load_library_Failed);
}

TEST(CryptoBinding, AMissingFunctionHasItsOwnMessage) {
  Environment env({"ORV_LIBPATH=" + kOneMissing});
  CryptoLoadStatus status = Bind(nullptr);
  ASSERT_EQ(status.code, 2);
  EXPECT_STREQ(status.missingFunction, "EVP_DigestInit_ex");
  std::string path = kOneMissing + "/libcrypto.so.3";
  EXPECT_STREQ(status.libraryPath, path.c_str());
  EXPECT_EQ(MessageOf(status),
            "Failed to load crypto function 'EVP_DigestInit_ex' from library '" + path + "'");
  try {
    ThrowIfCryptoBindingFailed(status);
    ADD_FAILURE() << "no exception";
  } catch (const Crypto_wrapper_load_function_Failed& e) {
    EXPECT_STREQ(e.missingFunction, "EVP_DigestInit_ex");
  }
  // The library was opened, so it has a name.
  EXPECT_STREQ(CryptoLibName(), "libcrypto");
  // Binding stops at the gap: slots filled before it stay filled, and nothing after it is looked
  // up.
  ExpectBoundUpTo(IndexOf("EVP_DigestInit_ex"));
}

TEST(CryptoBinding, OnlyTheFirstMissingFunctionInTableOrderIsReported) {
  Environment env({"ORV_LIBPATH=" + kTwoMissing});
  CryptoLoadStatus status = Bind(nullptr);
  ASSERT_EQ(status.code, 2);
  EXPECT_STREQ(status.missingFunction, "BIO_new");
  // Slots after BIO_new are null even where the library has the function, so a later gap cannot
  // show up in the status.
  ExpectBoundUpTo(IndexOf("BIO_new"));
}

// The system's libssl must not stand in here: a folder named by the environment is the only one
// tried, for both libraries.
TEST(CryptoBinding, TheTLSLibraryIsOpenedFromTheFolderOfTheCryptoLibrary) {
  Environment env({"ORV_LIBPATH=" + kComplete});
  CryptoLoadStatus status = Bind(nullptr);
  ASSERT_EQ(status.code, 1);
  EXPECT_EQ(std::string(status.libraryPath), kComplete + "/libssl.so.3");
  // libcrypto itself was opened, yet when both are bound together a failed open of libssl takes
  // the name away again.
  EXPECT_STREQ(CryptoLibName(), "");
}

TEST(CryptoBinding, AFunctionMissingFromTheTLSLibraryFailsTheBinding) {
  Environment env({"ORV_LIBPATH=" + kTlsOneMissing});
  CryptoLoadStatus status = Bind(nullptr);
  EXPECT_EQ(status.code, 2);
  EXPECT_STREQ(status.missingFunction, "SSL_CTX_new");
  EXPECT_EQ(std::string(status.libraryPath), kTlsOneMissing + "/libssl.so.3");
  // libcrypto's functions come first in the table, so they are bound by the time libssl's gap is
  // met.
  ExpectBoundUpTo(IndexOf("SSL_CTX_new"));
}

// For the binding's time: the TLS library bound at first use, put back to the default.
class TlsAtFirstUse {
 public:
  // The setting is process-wide and outlives a binding. Without the reset in the destructor, later
  // tests that expect libssl to be bound at once would fail.
  TlsAtFirstUse() { BindTlsLibraryAtFirstUse(true); }
  ~TlsAtFirstUse() { BindTlsLibraryAtFirstUse(false); }
  TlsAtFirstUse(const TlsAtFirstUse&) = delete;
  TlsAtFirstUse& operator=(const TlsAtFirstUse&) = delete;
};

TEST(CryptoBinding, WhereAskedTheTLSLibraryWaitsForItsFirstUse) {
  TlsAtFirstUse firstUse;
  // OPENSSL_init_ssl is the first libssl entry of the table: slots below this index belong to
  // libcrypto, and those from it on wait for BindTlsFunctionPointers.
  const std::size_t firstTls = IndexOf("OPENSSL_init_ssl");
  {
    // The stand-in's folder holds no libssl: libcrypto alone binds, and then the TLS
    // library fails on its own, leaving libcrypto bound.
    Environment env({"ORV_LIBPATH=" + kComplete});
    CryptoLoadStatus status = Bind(nullptr);
    ASSERT_EQ(status.code, 0) << MessageOf(status);
    EXPECT_STREQ(CryptoLibName(), "libcrypto");
    EXPECT_FALSE(TlsLibraryBound());
    ExpectBoundUpTo(firstTls);
    BindTlsFunctionPointers(&status);
    EXPECT_EQ(status.code, 1);
    EXPECT_EQ(std::string(status.libraryPath), kComplete + "/libssl.so.3");
    EXPECT_FALSE(TlsLibraryBound());
    EXPECT_STREQ(CryptoLibName(), "libcrypto");
    ExpectBoundUpTo(firstTls);
  }
  {
    // A function missing from libssl fails it alone; the next attempt tries again.
    Environment env({"ORV_LIBPATH=" + kTlsOneMissing});
    CryptoLoadStatus status = Bind(nullptr);
    ASSERT_EQ(status.code, 0) << MessageOf(status);
    for (int time = 0; time < 2; ++time) {
      BindTlsFunctionPointers(&status);
      EXPECT_EQ(status.code, 2);
      EXPECT_STREQ(status.missingFunction, "SSL_CTX_new");
      EXPECT_EQ(std::string(status.libraryPath), kTlsOneMissing + "/libssl.so.3");
      EXPECT_FALSE(TlsLibraryBound());
      // Unlike the joint binding, a failed libssl binding leaves none of its slots set, not even
      // those of functions found ahead of SSL_CTX_new.
      ExpectBoundUpTo(firstTls);
    }
  }
  Environment env({"PATH=/usr/bin"});
  CryptoLoadStatus status = Bind("");
  ASSERT_EQ(status.code, 0) << MessageOf(status);
  EXPECT_FALSE(TlsLibraryBound());
  ExpectBoundUpTo(firstTls);
  // The first round binds libssl; the second finds it bound and must answer code 0 without
  // disturbing the table.
  for (int time = 0; time < 2; ++time) {
    BindTlsFunctionPointers(&status);
    ASSERT_EQ(status.code, 0) << MessageOf(status);
    EXPECT_TRUE(TlsLibraryBound());
    ExpectBoundUpTo(CryptoFunctionCount());
  }
}

TEST(CryptoBinding, OnlyTheFirstEnvironmentEntryOfTheExactNameCounts) {
  {
    // Without "=" the entry does not name a folder: the caller's folder is used.
    Environment env({"ORV_LIBPATH", "ORV_LIBPATHX=/nonexistent-orv"});
    // Neither entry begins with the 12 characters "ORV_LIBPATH=": the first ends after 11, the
    // second has an X in twelfth place. Code 2 with the caller's path shows that both were passed
    // over.
    CryptoLoadStatus status = Bind(kOneMissing.c_str());
    EXPECT_EQ(status.code, 2);
    EXPECT_EQ(std::string(status.libraryPath), kOneMissing + "/libcrypto.so.3");
  }
  {
    // The second entry would give code 2, so code 1 shows that the search ends at the first match,
    // even when that folder has no library.
    Environment env({"ORV_LIBPATH=/nonexistent-orv", "ORV_LIBPATH=" + kOneMissing});
    CryptoLoadStatus status = Bind(nullptr);
    EXPECT_EQ(status.code, 1);
    EXPECT_STREQ(status.libraryPath, "/nonexistent-orv/libcrypto.so.3");
  }
}

TEST(CryptoBinding, TheEnvironmentOverridesTheCallersFolder) {
  Environment env({"ORV_LIBPATH=" + kOneMissing});
  CryptoLoadStatus status = Bind(kTwoMissing.c_str());
  EXPECT_EQ(status.code, 2);
  // Each folder has its own first gap, so the name tells which was opened: the caller's would have
  // reported BIO_new.
  EXPECT_STREQ(status.missingFunction, "EVP_DigestInit_ex");
}

TEST(CryptoBinding, TheCallersFolderAndTheInstallFolderFallBackToTheLoadersPath) {
  TempFolder empty;  // in the run's TMPDIR, which the replaced environment no longer names
  Environment env({"PATH=/usr/bin"});
  // The same empty folder named by the environment would fail with code 1; given by the caller, it
  // is only tried first.
  CryptoLoadStatus status = Bind(empty.Path().c_str());
  EXPECT_EQ(status.code, 0) << MessageOf(status);
  status = Bind(nullptr);  // "/opt/ORVClient/bin/", which holds no library here
  EXPECT_EQ(status.code, 0) << MessageOf(status);
}

TEST(CryptoBinding, ForgettingTheLibraryForgetsItsName) {
  Environment env({"PATH=/usr/bin"});
  ASSERT_EQ(Bind("").code, 0);
  MaybeUnloadCryptoLibrary();
  EXPECT_STREQ(CryptoLibName(), "");
}

// The second block also shows that a failed start can be tried again: it reaches the other library
// and fails in its own way, not with a remembered error.
TEST(CryptoStartupBinding, FailuresOfTheBindingEscapeStartUpAndLeaveItNotStarted) {
  TempFolder empty;
  {
    Environment env({"ORV_LIBPATH=" + empty.Path()});
    EXPECT_THROW(InitializeOpenSSL(false), Crypto_wrapper_load_library_Failed);
    EXPECT_FALSE(IsOpenSSLInitialized());
  }
  {
    Environment env({"ORV_LIBPATH=" + kOneMissing});
    EXPECT_THROW(InitializeOpenSSL(false), Crypto_wrapper_load_function_Failed);
    EXPECT_FALSE(IsOpenSSLInitialized());
    // After a failed start the check raises its own class, not the binding's failure.
    EXPECT_THROW(CheckOpenSSLInitialized(), OpenSSLNotInitialized);
  }
}

TEST(CryptoStartupBinding, AFolderThatNamesAFileMeansTheFilesFolder) {
  Environment env({"PATH=/usr/bin"});
  // The location is the library file itself. Had it been taken for a folder, the path in the
  // message would name libcrypto.so.3 twice.
  FileLocation library = LocationAt(kOneMissing + "/libcrypto.so.3");
  try {
    InitializeOpenSSL(false, library);
    ADD_FAILURE() << "the stand-in was not opened";
  } catch (const Crypto_wrapper_load_function_Failed& e) {
    EXPECT_EQ(std::string(e.what()),
              "Failed to load crypto function 'EVP_DigestInit_ex' from "
              "library '" +
                  kOneMissing + "/libcrypto.so.3'");
  }
}

}  // namespace

}  // namespace orv::crypto

#include "net/http/transport_status.h"

#include <gtest/gtest.h>

#include <string>

namespace orv::http {

using namespace orv::base;
using namespace orv::files;

namespace {

std::string S(const UStringRef<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

TransportStatusCode C(int32_t v) {
  return static_cast<TransportStatusCode>(v);
}

TEST(TransportStatus, EveryCodeHasItsFixedText) {
  struct Case {
    int32_t code;
    const char* text;
  };
  const Case cases[] = {
      {0, "Success."},
      {1, "Unexpected remote directory listing error."},
      {2, "Invalid URL."},
      {3, "Undefined error condition."},
      {4, "User interrupted process."},
      {5, "Expected a directory listing. The 'location' in the masthead may be a web site."},
      {6, "Unable to copy file from directory site."},
      {7, "Unable to create the site."},
      {8, "Server is not available, try again later."},
      {9, "Server reports that authentication failed."},
      {10, "Server reports that the location does not exist."},
      {11, "Transport reports unknown failure"},
      {12, "Transport reports unknown failure"},
      {13, "Unknown Error Condition"},
      {14, "Local directory creation error."},
      {15, "Unable to delete, move, or set attributes of file during site synchronization."},
      {16, "Server returning old data, try again later."},
      {17, "Content checksum error."},
      {18, "Content length error."},
      {19, "Velkor could not verify the authenticity of the site content."},
      {20, "The signer's credentials have been revoked."},
      {21, "Active action prevents gather."},
      {22, "Client resetting."},
      {23, "Action parsing error."},
      {24, "Unable to open/write/read local file."},
      {25, "General transport failure."},
      {26, "Site data corrupted."},
      {27, "Socket hung error."},
      {28, "SSL protocol not supported."},
      {29, "Unknown Error Condition"},
      {1000, "Unknown Error Condition"},
      {-1, "Unknown Error Condition"},
  };
  for (const Case& c : cases) {
    TransportStatus status(C(c.code));
    EXPECT_EQ(S(status.TransportStatusCodeAsText()), c.text) << c.code;
    EXPECT_EQ(S(status.GetText().Ref()), c.text) << c.code;
  }
}

TEST(TransportStatus, DefaultIsUndefinedAndNeitherSuccessNorRetried) {
  TransportStatus status;
  EXPECT_EQ(status.Code(), TransportStatusCode::UndefinedError);
  EXPECT_EQ(S(status.GetText().Ref()), "Undefined error condition.");
  EXPECT_FALSE(status.GetSuccess());
  EXPECT_FALSE(status.Recoverable());
  EXPECT_FALSE(status.HasHttpStatus());
  EXPECT_TRUE(S(status.TransformedUrl()).empty());
}

// Only failures that a later attempt can mend are retried: a success is not a failure, and
// a hung socket is as worth a retry as a short body.
TEST(TransportStatus, RecoverableOnlyForFailuresWorthAnotherAttempt) {
  for (int32_t code = -1; code <= 30; ++code) {
    const bool expected = code == 10 || code == 17 || code == 18 || code == 27;
    EXPECT_EQ(TransportStatus(C(code)).Recoverable(), expected) << code;
  }
  EXPECT_FALSE(TransportStatus::Success().Recoverable());
  EXPECT_TRUE(TransportStatus(TransportStatusCode::SocketHung).Recoverable());
}

TEST(TransportStatus, HttpStatusNamesOnly304And403) {
  struct Case {
    uint32_t http;
    bool has;
    const char* codeText;
  };
  const Case cases[] = {
      {403, true, "HTTP 403 Error (Forbidden)"},
      {304, true, "HTTP 304 Error (Cache prevents delivery of new data)"},
      {404, true, "General transport failure."},
      {0, false, "General transport failure."},
  };
  for (const Case& c : cases) {
    TransportStatus status(TransportStatusCode::GeneralTransportFailure, c.http, U8("x"));
    EXPECT_EQ(status.HasHttpStatus(), c.has) << c.http;
    EXPECT_EQ(status.HttpStatus(), c.http) << c.http;
    EXPECT_EQ(S(status.TransportStatusCodeAsText()), c.codeText) << c.http;
    EXPECT_EQ(S(status.GetText().Ref()), std::string(c.codeText) + "\nx") << c.http;
  }
  // The HTTP status wins over the code's own text, whatever the code.
  EXPECT_EQ(
      S(TransportStatus(TransportStatusCode::Success, 403, U8("")).TransportStatusCodeAsText()),
      "HTTP 403 Error (Forbidden)");
}

TEST(TransportStatus, FactoriesSetCodeAndHelperText) {
  struct Case {
    TransportStatus status;
    TransportStatusCode code;
    const char* helper;
  };
  const Case cases[] = {
      {TransportStatus::Success(), TransportStatusCode::Success, ""},
      {TransportStatus::UserCanceled(), TransportStatusCode::UserCanceled, ""},
      {TransportStatus::ObjectNotComplete(U8("a")), TransportStatusCode::ObjectNotComplete, "a"},
      {TransportStatus::ObjectNotFound(U8("b")), TransportStatusCode::ObjectNotFound, "b"},
      {TransportStatus::CreateSiteFailed(U8("c")), TransportStatusCode::CreateSiteFailed, "c"},
      {TransportStatus::OldFileList(U8("d")), TransportStatusCode::OldFileList, "d"},
      {TransportStatus::FileNotComplete(FileLocation(U8("/tmp/part"))),
       TransportStatusCode::ContentLengthError, "/tmp/part"},
      {TransportStatus::CopyFailed(FileLocation(U8("/a")), FileLocation(U8("/b"))),
       TransportStatusCode::CopyFailed, "Copying from /a to /b"},
      {TransportStatus(TransportStatusCode::LocalFileError, FileLocation(U8("/x/y"))),
       TransportStatusCode::LocalFileError, "/x/y"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.status.Code(), c.code);
    EXPECT_EQ(S(c.status.TransportStatusHelperText()), c.helper);
  }
  EXPECT_TRUE(TransportStatus::Success().GetSuccess());
  EXPECT_TRUE(TransportStatus::UserCanceled().GetUserCanceled());
  EXPECT_EQ(S(TransportStatus::CopyFailed(FileLocation(U8("/a")), FileLocation(U8("/b")))
                  .GetText()
                  .Ref()),
            "Unable to copy file from directory site.\nCopying from /a to /b");
}

TEST(TransportStatus, CopiesCarryEveryField) {
  TransportStatus original(TransportStatusCode::GeneralTransportFailure, 500, U8("peer cut"));
  original.SetTransformedUrl(URLPath(U8("/tunnel/file.bin")));
  TransportStatus copy(original);
  TransportStatus assigned;
  assigned = original;
  for (const TransportStatus* s : {&copy, &assigned}) {
    EXPECT_EQ(s->Code(), TransportStatusCode::GeneralTransportFailure);
    EXPECT_EQ(S(s->TransportStatusHelperText()), "peer cut");
    EXPECT_EQ(S(s->TransformedUrl()), "/tunnel/file.bin");
    EXPECT_TRUE(s->HasHttpStatus());
    EXPECT_EQ(s->HttpStatus(), 500u);
  }
  // The copies own their texts.
  original = TransportStatus();
  EXPECT_EQ(S(copy.TransformedUrl()), "/tunnel/file.bin");
}

}  // namespace

namespace {

// The examples of the header.
TEST(TransportStatus, Examples) {
  TransportStatus s(TransportStatusCode::GeneralTransportFailure, 403, U8("relay said no"));
  EXPECT_EQ(S(s.TransportStatusCodeAsText()), "HTTP 403 Error (Forbidden)");
  EXPECT_EQ(S(s.GetText().Ref()), "HTTP 403 Error (Forbidden)\nrelay said no");
}

}  // namespace

}  // namespace orv::http

#pragma once

// TransportStatus: the outcome of one file transfer of the agent (gathering, downloads,
// uploads, reports, relay queries, registration). Transfers return it as a value and never
// throw it. It carries
//
//   code             one of the TransportStatusCode values below, each with a fixed text
//   helper text      why this particular transfer failed (a path, a URL, a server's or the
//                    HTTP client's message); empty unless the producer explained
//   transformed URL  the URL path a download really used after redirection or tunnelling;
//                    set only by SetTransformedUrl
//   HTTP status      the status of the failing answer, when the failure came from one
//
// Retries: Recoverable() says whether the failure is worth another attempt. A success is
// not a failure and so is never "recoverable"; a hung socket is, like a short or corrupted
// body and a location the server could not find yet.
//
// The type is a plain value (copies carry every field); one thread at a time.
//
// Example:
//   TransportStatus s(TransportStatusCode::GeneralTransportFailure, 403, U8("relay said no"));
//   s.TransportStatusCodeAsText();   // "HTTP 403 Error (Forbidden)"
//   s.GetText();                     // "HTTP 403 Error (Forbidden)\nrelay said no"
//   TransportStatus::CopyFailed(from, to).TransportStatusHelperText();  // "Copying from ..."

#include <cstdint>

#include "foundation/base/text/ustring.h"
#include "foundation/files/file_location.h"
#include "foundation/files/url_path.h"

namespace orv::http {

// Stored as a signed 32-bit integer; 11 and 12 are reserved and have no enumerator.
enum class TransportStatusCode : int32_t {
  Success = 0,
  ObjectNotComplete = 1,
  InvalidURL = 2,
  UndefinedError = 3,
  UserCanceled = 4,
  NotDirectoryListing = 5,
  CopyFailed = 6,
  CreateSiteFailed = 7,
  ServerNotAvailable = 8,
  AuthenticationFailed = 9,
  ObjectNotFound = 10,
  UnknownError = 13,
  LocalDirectoryCreationFailed = 14,
  SiteSyncFileOperationFailed = 15,
  OldFileList = 16,
  ContentChecksumError = 17,
  ContentLengthError = 18,
  SignatureNotVerified = 19,
  SignerRevoked = 20,
  ActiveActionPreventsGather = 21,
  ClientResetting = 22,
  ActionParsingError = 23,
  LocalFileError = 24,
  GeneralTransportFailure = 25,
  SiteDataCorrupted = 26,
  SocketHung = 27,
  SSLProtocolNotSupported = 28,
};

class TransportStatus {
 public:
  // Code UndefinedError, empty texts, no HTTP status: where a transfer routine starts.
  TransportStatus() = default;
  explicit TransportStatus(TransportStatusCode code) : code_(code) {}
  // The helper text is the location's path (its display form for raw-byte paths).
  TransportStatus(TransportStatusCode code, const files::FileLocation& location);
  TransportStatus(TransportStatusCode code, const base::UStringRef<base::UTF8>& helperText);
  // An HTTP status of 0 means "none": HasHttpStatus() stays false.
  TransportStatus(TransportStatusCode code, uint32_t httpStatus,
                  const base::UStringRef<base::UTF8>& helperText);

  static TransportStatus Success() { return TransportStatus(TransportStatusCode::Success); }
  static TransportStatus UserCanceled() {
    return TransportStatus(TransportStatusCode::UserCanceled);
  }
  static TransportStatus ObjectNotComplete(const base::UStringRef<base::UTF8>& text);
  static TransportStatus ObjectNotFound(const base::UStringRef<base::UTF8>& text);
  static TransportStatus CreateSiteFailed(const base::UStringRef<base::UTF8>& text);
  static TransportStatus OldFileList(const base::UStringRef<base::UTF8>& text);
  // Code ContentLengthError with the location's path.
  static TransportStatus FileNotComplete(const files::FileLocation& location);
  // Code CopyFailed with the text "Copying from {source} to {target}".
  static TransportStatus CopyFailed(const files::FileLocation& source,
                                    const files::FileLocation& target);

  TransportStatusCode Code() const { return code_; }
  bool GetSuccess() const { return code_ == TransportStatusCode::Success; }
  bool GetUserCanceled() const { return code_ == TransportStatusCode::UserCanceled; }
  // A failure worth retrying: ObjectNotFound, ContentChecksumError, ContentLengthError and
  // SocketHung. False for a success and for every other code.
  bool Recoverable() const;

  bool HasHttpStatus() const { return hasHttpStatus_; }
  uint32_t HttpStatus() const { return httpStatus_; }

  base::UStringRef<base::UTF8> TransportStatusHelperText() const { return helperText_.Ref(); }
  base::UStringRef<base::UTF8> TransformedUrl() const { return transformedUrl_.Ref(); }
  void SetTransformedUrl(const files::URLPath& path);

  // The fixed text of the code; an HTTP status of 304 or 403 names that status instead.
  base::UStringRef<base::UTF8> TransportStatusCodeAsText() const;
  // The code's text, and when there is a helper text, a line feed and the helper text.
  base::AutoUString<base::UTF8> GetText() const;

  // The fixed text of a code; values without an own text read "Unknown Error Condition".
  static base::UStringRef<base::UTF8> CodeText(int32_t code);

 private:
  TransportStatusCode code_ = TransportStatusCode::UndefinedError;
  base::CopiedUString<base::UTF8> helperText_;
  base::CopiedUString<base::UTF8> transformedUrl_;
  bool hasHttpStatus_ = false;
  uint32_t httpStatus_ = 0;
};

}  // namespace orv::http

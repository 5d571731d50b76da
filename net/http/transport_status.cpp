/*
 * Describes how a transfer ended, as a code with optional helper text and HTTP status, and turns
 * that into readable text. The constructors and named factories only record values; the wording is
 * chosen when asked for. GetText builds on TransportStatusCodeAsText, which lets two HTTP statuses
 * override the code's text and otherwise looks it up through CodeText. Recoverable judges by the
 * code alone.
 */
#include "net/http/transport_status.h"

#include <array>
#include <string>

#include "net/http/internal/requests_text.h"

namespace orv::http {

using namespace orv::base;
using namespace orv::files;

using requests_internal::AsText;

namespace {

// Indexed by code; keep in step with TransportStatusCode.
constexpr std::array<const char*, 29> kCodeTexts = {
    "Success.",
    "Unexpected remote directory listing error.",
    "Invalid URL.",
    "Undefined error condition.",
    "User interrupted process.",
    "Expected a directory listing. The 'location' in the masthead may be a web site.",
    "Unable to copy file from directory site.",
    "Unable to create the site.",
    "Server is not available, try again later.",
    "Server reports that authentication failed.",
    "Server reports that the location does not exist.",
    "Transport reports unknown failure",
    "Transport reports unknown failure",
    "Unknown Error Condition",
    "Local directory creation error.",
    "Unable to delete, move, or set attributes of file during site synchronization.",
    "Server returning old data, try again later.",
    "Content checksum error.",
    "Content length error.",
    "Velkor could not verify the authenticity of the site content.",
    "The signer's credentials have been revoked.",
    "Active action prevents gather.",
    "Client resetting.",
    "Action parsing error.",
    "Unable to open/write/read local file.",
    "General transport failure.",
    "Site data corrupted.",
    "Socket hung error.",
    "SSL protocol not supported.",
};
// Ties the number of texts to the last code, 28 for 29 texts. It cannot see their order, so a new
// text must go in at its code's own position.
static_assert(kCodeTexts.size() ==
              static_cast<size_t>(TransportStatusCode::SSLProtocolNotSupported) + 1);

// The texts are literals that live as long as the program, so the reference may be handed out
// freely.
UStringRef<UTF8> Literal(const char* s) {
  return AsText(std::string_view(s));
}

}  // namespace

TransportStatus::TransportStatus(TransportStatusCode code, const FileLocation& location)
    : code_(code), helperText_(location.GetDisplayPath()) {}

TransportStatus::TransportStatus(TransportStatusCode code, const UStringRef<UTF8>& helperText)
    : code_(code), helperText_(helperText) {}

// An httpStatus of 0 means that there was none, so the code's own text is used.
TransportStatus::TransportStatus(TransportStatusCode code, uint32_t httpStatus,
                                 const UStringRef<UTF8>& helperText)
    : code_(code),
      helperText_(helperText),
      hasHttpStatus_(httpStatus != 0),
      httpStatus_(httpStatus) {}

TransportStatus TransportStatus::ObjectNotComplete(const UStringRef<UTF8>& text) {
  return TransportStatus(TransportStatusCode::ObjectNotComplete, text);
}

TransportStatus TransportStatus::ObjectNotFound(const UStringRef<UTF8>& text) {
  return TransportStatus(TransportStatusCode::ObjectNotFound, text);
}

TransportStatus TransportStatus::CreateSiteFailed(const UStringRef<UTF8>& text) {
  return TransportStatus(TransportStatusCode::CreateSiteFailed, text);
}

TransportStatus TransportStatus::OldFileList(const UStringRef<UTF8>& text) {
  return TransportStatus(TransportStatusCode::OldFileList, text);
}

// Uses the content-length code, which Recoverable accepts, unlike ObjectNotComplete with its own
// code.
TransportStatus TransportStatus::FileNotComplete(const FileLocation& location) {
  return TransportStatus(TransportStatusCode::ContentLengthError, location);
}

TransportStatus TransportStatus::CopyFailed(const FileLocation& source,
                                            const FileLocation& target) {
  AutoUString<UTF8> text = MakeUString(U8("Copying from "));
  text += source.GetDisplayPath().Ref();
  text += U8(" to ");
  text += target.GetDisplayPath().Ref();
  return TransportStatus(TransportStatusCode::CopyFailed, text.Ref());
}

// A code not listed here, including one added later, counts as not recoverable.
bool TransportStatus::Recoverable() const {
  switch (code_) {
    case TransportStatusCode::ObjectNotFound:
    case TransportStatusCode::ContentChecksumError:
    case TransportStatusCode::ContentLengthError:
    case TransportStatusCode::SocketHung:
      return true;
    default:
      return false;
  }
}

void TransportStatus::SetTransformedUrl(const URLPath& path) {
  transformedUrl_ = path.Text();
}

// Takes a plain number, so it may be out of range: -1 and 29 both give the text of UnknownError,
// while 28 is the last with its own.
UStringRef<UTF8> TransportStatus::CodeText(int32_t code) {
  if (code < 0 || static_cast<size_t>(code) >= kCodeTexts.size())
    return Literal(kCodeTexts[static_cast<size_t>(TransportStatusCode::UnknownError)]);
  return Literal(kCodeTexts[static_cast<size_t>(code)]);
}

// The HTTP status is more precise than the code, so it goes first: ObjectNotFound with 403 reads
// "HTTP 403 Error (Forbidden)", but with 404 it falls through to the code's text.
UStringRef<UTF8> TransportStatus::TransportStatusCodeAsText() const {
  if (hasHttpStatus_ && httpStatus_ == 304)
    return U8("HTTP 304 Error (Cache prevents delivery of new data)");
  if (hasHttpStatus_ && httpStatus_ == 403)
    return U8("HTTP 403 Error (Forbidden)");
  return CodeText(static_cast<int32_t>(code_));
}

AutoUString<UTF8> TransportStatus::GetText() const {
  AutoUString<UTF8> text = MakeUString(TransportStatusCodeAsText());
  // Without helper text no newline is added, so the result stays a single line.
  if (helperText_.SizeInUnits() != 0) {
    text += U8("\n");
    text += helperText_.Ref();
  }
  return text;
}

}  // namespace orv::http

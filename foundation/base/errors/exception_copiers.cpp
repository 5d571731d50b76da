#include "foundation/base/errors/exception_copiers.h"

#include <cstring>
#include <exception>

#include "foundation/base/errors/caught_exception.h"
#include "foundation/base/errors/exception_pl.h"
#include "foundation/base/errors/neighbour_exceptions.h"

namespace orv::base {

// Bases before derived classes (HttpRestartableBadHttpStatus before
// HttpRestartableServerBusy): copiers are tried from the last registered back, so each
// exception is copied as its most derived registered class. The file errors (FileIOError
// and its kin, BadFileNameError) are registered by the file layer; they derive from none of
// these classes, so their place in the order does not matter.
bool InitializeExceptionCopiers() {
  RegisterExceptionCopier<std::exception>();
  RegisterExceptionCopier<ExceptionPL>();
  RegisterExceptionCopier<Http_err_AuthenticationFailed>();
  RegisterExceptionCopier<Http_err_PROTOCOL>();
  RegisterExceptionCopier<Http_err_BAD_SERVERNAME>();
  RegisterExceptionCopier<Http_err_SOCKET_START>();
  RegisterExceptionCopier<Http_err_SOCKET_CREATE>();
  RegisterExceptionCopier<Http_err_SOCKET_CONNECT>();
  RegisterExceptionCopier<Http_err_SOCKET_SEND>();
  RegisterExceptionCopier<Http_err_SOCKET_RECEIVE>();
  RegisterExceptionCopier<Http_err_SHORT_RESPONSE>();
  RegisterExceptionCopier<Http_err_SSL>();
  RegisterExceptionCopier<Http_err_PROXY_CONNECT>();
  RegisterExceptionCopier<Http_err_SOCKET_WSOCK>();
  RegisterExceptionCopier<Http_err_SOCKET_TIMEOUT>();
  RegisterExceptionCopier<Http_err_BAD_URL>();
  RegisterExceptionCopier<Http_err_MEMORY>();
  RegisterExceptionCopier<DownloadInactivityTimeout>();
  RegisterExceptionCopier<FormatError>();
  RegisterExceptionCopier<HttpHandlerKilled>();
  RegisterExceptionCopier<HttpHandlerCANCEL>();
  RegisterExceptionCopier<HttpHandlerPAUSE>();
  RegisterExceptionCopier<HttpRestartableHashMismatch>();
  RegisterExceptionCopier<HttpRestartableBadContent>();
  RegisterExceptionCopier<HttpRestartableBadHttpStatus>();
  RegisterExceptionCopier<HttpRestartableServerBusy>();
  RegisterExceptionCopier<HttpRestartableSizeMismatch>();
  RegisterExceptionCopier<HttpRestartableBadRangeSpecifier>();
  RegisterExceptionCopier<HttpRestartableDiskLimitExceeded>();
  RegisterExceptionCopier<HttpRestartableDiskFreeExceeded>();
  RegisterExceptionCopier<Http_err_URL_REDIRECTION>();
  return true;
}

static const bool exceptionCopiersInitialized = InitializeExceptionCopiers();

namespace {

void Set(CopiedUString<UTF8>& reason, const UStringRef<UTF8>& text) {
  reason = text;
}

template <size_t N>
void Set(CopiedUString<UTF8>& reason, const char (&name)[N]) {
  reason = U8(name);
}

}  // namespace

void HandleDownloadException(CopiedUString<UTF8>& retryReason, CopiedUString<UTF8>& failureReason) {
  static_cast<void>(exceptionCopiersInitialized);
  // The order of the clauses matters: a clause also catches every class derived from its
  // own, so HttpRestartableServerBusy comes before HttpRestartableBadHttpStatus.
  try {
    throw;
  } catch (const HttpHandlerKilled&) {
    throw;
  } catch (const HttpHandlerCANCEL&) {
    throw;
  } catch (const DownloadInactivityTimeout&) {
    Set(retryReason, "DownloadInactivityTimeout");
  } catch (const Http_err_SOCKET_START&) {
    Set(retryReason, "Http_err_SOCKET_START");
  } catch (const Http_err_SOCKET_CREATE&) {
    Set(retryReason, "Http_err_SOCKET_CREATE");
  } catch (const Http_err_SOCKET_CONNECT&) {
    Set(retryReason, "Http_err_SOCKET_CONNECT");
  } catch (const Http_err_SOCKET_SEND&) {
    Set(retryReason, "Http_err_SOCKET_SEND");
  } catch (const Http_err_SOCKET_RECEIVE&) {
    Set(retryReason, "Http_err_SOCKET_RECEIVE");
  } catch (const Http_err_SHORT_RESPONSE&) {
    Set(retryReason, "Http_err_SHORT_RESPONSE");
  } catch (const Http_err_SSL& e) {
    Set(retryReason, e.uwhat());
  } catch (const Http_err_SOCKET_WSOCK&) {
    Set(retryReason, "Http_err_SOCKET_WSOCK");
  } catch (const HttpRestartableBadRangeSpecifier&) {
    Set(failureReason, "HttpRestartableBadRangeSpecifier");
  } catch (const HttpRestartableServerBusy&) {
    Set(retryReason, "HttpRestartableServerBusy");
  } catch (const HttpRestartableBadHttpStatus&) {
    Set(retryReason, "HttpRestartableBadHttpStatus");
  } catch (const HttpRestartableBadContent&) {
    Set(failureReason, "HttpRestartableBadContent");
  } catch (const HttpRestartableSizeMismatch&) {
    Set(retryReason, "HttpRestartableSizeMismatch");
  } catch (const HttpRestartableHashMismatch&) {
    Set(failureReason, "HttpRestartableHashMismatch");
  } catch (const HttpRestartableDiskLimitExceeded&) {
    Set(failureReason, "HttpRestartableDiskLimitExceeded");
  } catch (const HttpRestartableDiskFreeExceeded&) {
    Set(failureReason, "HttpRestartableDiskFreeExceeded");
  } catch (const Http_err_AuthenticationFailed&) {
    Set(failureReason, "Http_err_AuthenticationFailed");
  } catch (const Http_err_PROTOCOL&) {
    Set(failureReason, "Http_err_PROTOCOL");
  } catch (const Http_err_MEMORY&) {
    Set(failureReason, "Http_err_MEMORY");
  } catch (const Http_err_BAD_SERVERNAME&) {
    Set(retryReason, "Http_err_BAD_SERVERNAME");
  } catch (const Http_err_BAD_URL&) {
    Set(failureReason, "Http_err_BAD_URL");
  } catch (const Http_err_PROXY_CONNECT&) {
    Set(failureReason, "Http_err_PROXY_CONNECT");
  } catch (const HttpHandlerPAUSE&) {
    Set(retryReason, "HttpHandlerPAUSE");
  } catch (const Http_err_SOCKET_TIMEOUT&) {
    Set(retryReason, "Http_err_SOCKET_TIMEOUT");
  } catch (const Http_err_URL_REDIRECTION&) {
    Set(retryReason, "Http_err_URL_REDIRECTION");
  } catch (const std::exception& e) {
    // Every other failure of the system, file errors included: its narrow text, taken as
    // UTF-8 without conversion.
    const char* text = e.what();
    Set(failureReason, EncodingCast<UStringRef<UTF8>>(text));
  } catch (...) {
    Set(retryReason, "Unexpected communications error");
  }
}

}  // namespace orv::base

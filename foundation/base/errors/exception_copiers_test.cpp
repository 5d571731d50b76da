#include "foundation/base/errors/exception_copiers.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "foundation/base/errors/caught_exception.h"
#include "foundation/base/errors/neighbour_exceptions.h"

namespace orv::base {

namespace {

std::string Text(const UStringRef<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

struct Outcome {
  std::string retry;
  std::string failure;
};

Outcome Classify(const std::function<void()>& thrower) {
  CopiedUString<UTF8> retry, failure;
  try {
    thrower();
  } catch (...) {
    HandleDownloadException(retry, failure);
  }
  return {Text(retry.Ref()), Text(failure.Ref())};
}

template <class E>
std::function<void()> Throw(E e = E()) {
  return [e] { throw e; };
}

TEST(HandleDownloadException, SortsEachClassIntoRetryOrFailure) {
  struct Case {
    std::function<void()> thrower;
    const char* retry;
    const char* failure;
  } cases[] = {
      {Throw<DownloadInactivityTimeout>(), "DownloadInactivityTimeout", ""},
      {Throw<Http_err_SOCKET_START>(), "Http_err_SOCKET_START", ""},
      {Throw<Http_err_SOCKET_CREATE>(), "Http_err_SOCKET_CREATE", ""},
      {Throw<Http_err_SOCKET_CONNECT>(), "Http_err_SOCKET_CONNECT", ""},
      {Throw<Http_err_SOCKET_SEND>(), "Http_err_SOCKET_SEND", ""},
      {Throw<Http_err_SOCKET_RECEIVE>(), "Http_err_SOCKET_RECEIVE", ""},
      {Throw<Http_err_SHORT_RESPONSE>(), "Http_err_SHORT_RESPONSE", ""},
      {Throw(Http_err_SOCKET_WSOCK(10054)), "Http_err_SOCKET_WSOCK", ""},
      {Throw<HttpRestartableBadRangeSpecifier>(), "", "HttpRestartableBadRangeSpecifier"},
      {Throw<HttpRestartableServerBusy>(), "HttpRestartableServerBusy", ""},
      {Throw<HttpRestartableBadHttpStatus>(), "HttpRestartableBadHttpStatus", ""},
      {Throw<HttpRestartableBadContent>(), "", "HttpRestartableBadContent"},
      {Throw<HttpRestartableSizeMismatch>(), "HttpRestartableSizeMismatch", ""},
      {Throw<HttpRestartableHashMismatch>(), "", "HttpRestartableHashMismatch"},
      {Throw<HttpRestartableDiskLimitExceeded>(), "", "HttpRestartableDiskLimitExceeded"},
      {Throw<HttpRestartableDiskFreeExceeded>(), "", "HttpRestartableDiskFreeExceeded"},
      {Throw<Http_err_AuthenticationFailed>(), "", "Http_err_AuthenticationFailed"},
      {Throw<Http_err_PROTOCOL>(), "", "Http_err_PROTOCOL"},
      {Throw<Http_err_MEMORY>(), "", "Http_err_MEMORY"},
      {Throw<Http_err_BAD_SERVERNAME>(), "Http_err_BAD_SERVERNAME", ""},
      {Throw<Http_err_BAD_URL>(), "", "Http_err_BAD_URL"},
      {Throw<Http_err_PROXY_CONNECT>(), "", "Http_err_PROXY_CONNECT"},
      {Throw<HttpHandlerPAUSE>(), "HttpHandlerPAUSE", ""},
      {Throw<Http_err_SOCKET_TIMEOUT>(), "Http_err_SOCKET_TIMEOUT", ""},
      {Throw<Http_err_URL_REDIRECTION>(), "Http_err_URL_REDIRECTION", ""},
      {Throw(Http_err_SSL(336134278, U8("SSL connect failed: certificate verify failed"))),
       "SSL connect failed: certificate verify failed", ""},
      {Throw(std::runtime_error("No such file: caf\xC3\xA9")), "", "No such file: caf\xC3\xA9"},
      {Throw(ExceptionPL(U8("disk is read-only"))), "", "disk is read-only"},
      {Throw<FormatError>(), "", "FormatError"},
      {Throw(42), "Unexpected communications error", ""},
  };
  int row = 0;
  for (const Case& c : cases) {
    Outcome o = Classify(c.thrower);
    EXPECT_EQ(o.retry, c.retry) << "row " << row;
    EXPECT_EQ(o.failure, c.failure) << "row " << row;
    ++row;
  }
}

TEST(HandleDownloadException, KillAndCancelPropagateUntouched) {
  CopiedUString<UTF8> retry, failure;
  auto run = [&](const std::function<void()>& thrower) {
    try {
      thrower();
    } catch (...) {
      HandleDownloadException(retry, failure);
    }
  };
  EXPECT_THROW(run(Throw<HttpHandlerKilled>()), HttpHandlerKilled);
  EXPECT_THROW(run(Throw<HttpHandlerCANCEL>()), HttpHandlerCANCEL);
  EXPECT_EQ(retry.SizeInUnits(), 0u);
  EXPECT_EQ(failure.SizeInUnits(), 0u);
}

TEST(HandleDownloadException, ReplacesThePreviousText) {
  CopiedUString<UTF8> retry(U8("old")), failure;
  try {
    throw Http_err_SOCKET_SEND();
  } catch (...) {
    HandleDownloadException(retry, failure);
  }
  EXPECT_EQ(Text(retry.Ref()), "Http_err_SOCKET_SEND");
}

template <class E>
AutoPtr<CaughtException> CopyOf(const E& e) {
  try {
    throw e;
  } catch (...) {
    return CopyCurrentException();
  }
}

TEST(ExceptionCopiers, RegisteredBeforeMainKeepTheirClass) {
  EXPECT_THROW(CopyOf(HttpRestartableServerBusy())->ThrowACopy(), HttpRestartableServerBusy);
  EXPECT_THROW(CopyOf(Http_err_URL_REDIRECTION())->ThrowACopy(), Http_err_URL_REDIRECTION);
  EXPECT_THROW(CopyOf(DownloadInactivityTimeout())->ThrowACopy(), DownloadInactivityTimeout);
  EXPECT_THROW(CopyOf(FormatError())->ThrowACopy(), FormatError);
  try {
    CopyOf(HttpRestartableBadHttpStatus())->ThrowACopy();
  } catch (const HttpRestartableServerBusy&) {
    FAIL() << "a base was copied as a derived class";
  } catch (const HttpRestartableBadHttpStatus&) {
  }
}

TEST(ExceptionCopiers, CopiesKeepTheData) {
  try {
    CopyOf(Http_err_SSL(-5, U8("handshake: bad record")))->ThrowACopy();
  } catch (const Http_err_SSL& e) {
    EXPECT_EQ(e.error, -5);
    EXPECT_EQ(Text(e.uwhat()), "handshake: bad record");
    EXPECT_STREQ(e.what(), "handshake: bad record");
  }
  try {
    CopyOf(Http_err_SOCKET_WSOCK(0xFEDCBA9876543210ull))->ThrowACopy();
  } catch (const Http_err_SOCKET_WSOCK& e) {
    EXPECT_EQ(e.error, 0xFEDCBA9876543210ull);
    EXPECT_STREQ(e.what(), "Http_err_SOCKET_WSOCK");
  }
  try {
    CopyOf(ExceptionPL(U8("kept message")))->ThrowACopy();
  } catch (const ExceptionPL& e) {
    EXPECT_EQ(typeid(e), typeid(ExceptionPL));
    EXPECT_EQ(Text(e.uwhat()), "kept message");
  }
}

TEST(ExceptionCopiers, InitializingAgainAddsNothing) {
  const std::size_t count = RegisteredExceptionCopierCount();
  EXPECT_TRUE(InitializeExceptionCopiers());
  EXPECT_EQ(RegisteredExceptionCopierCount(), count);
  EXPECT_GE(count, 31u);
}

}  // namespace

}  // namespace orv::base

#include "foundation/base/errors/caught_exception.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "foundation/base/errors/neighbour_exceptions.h"
#include "foundation/base/threads/thread.h"

namespace orv::base {

// Test classes live outside any namespace so that their texts are their plain names.
class BaseError : public DebuggableException {
 public:
  explicit BaseError(int c) : code(c) {}
  int code;
};
class DerivedError : public BaseError {
 public:
  DerivedError(int c, std::string d) : BaseError(c), detail(std::move(d)) {}
  std::string detail;
};
class UnregisteredChild : public DerivedError {
 public:
  UnregisteredChild() : DerivedError(7, "child") {}
};
class StrayError : public DebuggableException {};
class MessageChild : public ExceptionPL {
 public:
  MessageChild() : ExceptionPL(U8("child message")) {}
};

// Its copy registers another class, as a throw site that registers lazily would, while
// CopyCurrentException() holds the list.
class LateError : public DebuggableException {};
class RegisteringError : public DebuggableException {
 public:
  RegisteringError() = default;
  RegisteringError(const RegisteringError& other) : DebuggableException(other) {
    RegisterExceptionCopier<LateError>();
  }
};

static ExceptionCopierRegistration<BaseError> registerBase;
static ExceptionCopierRegistration<DerivedError> registerDerived;
static ExceptionCopierRegistration<RegisteringError> registerRegistering;

namespace {

std::string Text(const UStringRef<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

template <class E>
AutoPtr<CaughtException> CopyOf(const E& e) {
  try {
    throw e;
  } catch (...) {
    return CopyCurrentException();
  }
}

TEST(CaughtException, DerivedCopyIsThrownAsDerivedWithItsData) {
  AutoPtr<CaughtException> copy = CopyOf(DerivedError(42, "busy"));
  EXPECT_STREQ(copy->what(), "DerivedError");
  EXPECT_EQ(Text(copy->uwhat()), "DerivedError");
  try {
    copy->ThrowACopy();
  } catch (const DerivedError& e) {
    EXPECT_EQ(e.code, 42);
    EXPECT_EQ(e.detail, "busy");
    EXPECT_STREQ(e.what(), "DerivedError");
    return;
  }
  FAIL() << "not thrown";
}

TEST(CaughtException, UnregisteredClassIsCopiedAsItsNearestRegisteredBase) {
  AutoPtr<CaughtException> copy = CopyOf(UnregisteredChild());
  try {
    copy->ThrowACopy();
  } catch (const UnregisteredChild&) {
    FAIL() << "the copy kept a class that is not registered";
  } catch (const DerivedError& e) {
    EXPECT_EQ(typeid(e), typeid(DerivedError));
    EXPECT_EQ(e.code, 7);
    EXPECT_EQ(e.detail, "child");
  }
}

TEST(CaughtException, OtherStdExceptionsKeepTheirText) {
  AutoPtr<CaughtException> stray = CopyOf(StrayError());
  EXPECT_THROW(stray->ThrowACopy(), CopiedStdException);
  try {
    stray->ThrowACopy();
  } catch (const CopiedStdException& e) {
    EXPECT_STREQ(e.what(), "StrayError");
    EXPECT_EQ(Text(e.uwhat()), "StrayError");
  }
  AutoPtr<CaughtException> runtime = CopyOf(std::runtime_error("socket closed"));
  EXPECT_STREQ(runtime->what(), "socket closed");
  EXPECT_EQ(Text(runtime->uwhat()), "socket closed");
}

TEST(CaughtException, ACopyOfACopyKeepsTheMessage) {
  AutoPtr<CaughtException> first = CopyOf(std::runtime_error("first"));
  AutoPtr<CaughtException> second;
  try {
    first->ThrowACopy();
  } catch (...) {
    second = CopyCurrentException();
  }
  // CopiedStdException is copied by the ExceptionPL copier.
  EXPECT_THROW(second->ThrowACopy(), ExceptionPL);
  EXPECT_STREQ(second->what(), "first");
  AutoPtr<CaughtException> child = CopyOf(MessageChild());
  EXPECT_EQ(Text(child->uwhat()), "child message");
}

TEST(CaughtException, NonExceptionsCannotBeCopied) {
  AutoPtr<CaughtException> copy = CopyOf(17);
  ASSERT_FALSE(copy.IsNull());
  EXPECT_STREQ(copy->what(), "ExceptionCannotBeCopied");
  EXPECT_THROW(copy->ThrowACopy(), ExceptionCannotBeCopied);
}

TEST(CaughtException, RegisteringTwiceAddsNothing) {
  RegisterExceptionCopier<BaseError>();
  const std::size_t count = RegisteredExceptionCopierCount();
  RegisterExceptionCopier<BaseError>();
  RegisterExceptionCopierFunction(&CopyCurrentException<BaseError>);
  RegisterExceptionCopierFunction(&CopyCurrentException<std::exception>);
  EXPECT_EQ(RegisteredExceptionCopierCount(), count);
}

TEST(CaughtException, ConsumeAndThrowACopy) {
  EXPECT_NO_THROW(ConsumeAndThrowACopy(AutoPtr<CaughtException>()));
  AutoPtr<CaughtException> copy = CopyOf(BaseError(3));
  try {
    ConsumeAndThrowACopy(copy);
    FAIL() << "not thrown";
  } catch (const BaseError& e) {
    EXPECT_EQ(e.code, 3);
  }
  EXPECT_TRUE(copy.IsNull());  // handed over and deleted (a leak would show under ASan)
}

TEST(CaughtException, EachThrowIsAnIndependentCopy) {
  AutoPtr<CaughtException> copy = CopyOf(DerivedError(1, "x"));
  const DerivedError* first = nullptr;
  try {
    copy->ThrowACopy();
  } catch (const DerivedError& e) {
    first = &e;
    try {
      copy->ThrowACopy();
    } catch (const DerivedError& again) {
      EXPECT_NE(&again, first);
      EXPECT_EQ(again.detail, "x");
    }
  }
  EXPECT_NE(first, nullptr);
  EXPECT_STREQ(copy->what(), "DerivedError");  // still usable
}

TEST(CaughtException, MadeDirectlyFromAValue) {
  CaughtExceptionOfType<DerivedError> recorded(DerivedError(5, "direct"));
  EXPECT_THROW(recorded.ThrowACopy(), DerivedError);
  CaughtExceptionOfType<std::exception> plain(std::logic_error("logic"));
  EXPECT_STREQ(plain.what(), "logic");
  EXPECT_THROW(plain.ThrowACopy(), CopiedStdException);
}

TEST(CaughtException, ACopierMayRegisterWhileCopying) {
  AutoPtr<CaughtException> copy = CopyOf(RegisteringError());
  EXPECT_THROW(copy->ThrowACopy(), RegisteringError);
  AutoPtr<CaughtException> late = CopyOf(LateError());
  EXPECT_THROW(late->ThrowACopy(), LateError);
}

// Copied on one thread, thrown and caught on another.
struct Rethrower : Callable {
  AutoPtr<CaughtException> kept;
  int code = 0;
  std::string detail;
  bool caughtAsDerived = false;
  void operator()() override {
    try {
      ConsumeAndThrowACopy(kept);
    } catch (const DerivedError& e) {
      caughtAsDerived = true;
      code = e.code;
      detail = e.detail;
    } catch (...) {
    }
  }
};

TEST(CaughtException, ThrownAgainOnAnotherThread) {
  Rethrower work;
  try {
    throw DerivedError(99, "from the main thread");
  } catch (const BaseError&) {
    work.kept = CopyCurrentException();
  }
  UnixPlatform::Thread thread = UnixPlatform::CreateThread(work);
  UnixPlatform::JoinThread(thread);
  EXPECT_TRUE(work.caughtAsDerived);
  EXPECT_EQ(work.code, 99);
  EXPECT_EQ(work.detail, "from the main thread");
}

// Many threads copying at once: copies are made one at a time under the list's lock.
struct Copier : Callable {
  int failures = 0;
  void operator()() override {
    for (int i = 0; i < 200; ++i) {
      AutoPtr<CaughtException> copy = CopyOf(HttpRestartableServerBusy());
      try {
        copy->ThrowACopy();
      } catch (const HttpRestartableServerBusy&) {
      } catch (...) {
        ++failures;
      }
    }
  }
};

TEST(CaughtException, ThreadsCopyConcurrently) {
  Copier work[4];
  UnixPlatform::Thread threads[4];
  for (int i = 0; i < 4; ++i)
    threads[i] = UnixPlatform::CreateThread(work[i]);
  for (auto& t : threads)
    UnixPlatform::JoinThread(t);
  for (auto& w : work)
    EXPECT_EQ(w.failures, 0);
}

}  // namespace

}  // namespace orv::base

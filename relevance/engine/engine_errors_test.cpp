#include "relevance/engine/engine_errors.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "foundation/base/errors/caught_exception.h"
#include "foundation/base/text/encoding_cast.h"
#include "relevance/engine/relevance_type.h"

namespace orv::relevance_engine {

using namespace orv::base;

namespace {

std::string S(ConstData d) {
  return MakeString(d);
}

// Throws on a worker thread and returns the copy made there.
template <class Throw>
AutoPtr<CaughtException> CopyFromWorker(Throw doThrow) {
  AutoPtr<CaughtException> kept;
  std::thread worker([&] {
    try {
      doThrow();
    } catch (...) {
      kept = CopyCurrentException();
    }
  });
  worker.join();
  return kept;
}

TEST(EngineErrors, TextIsTheClassName) {
  GuardType a("a", nullptr, 1, nullptr, nullptr);
  EXPECT_STREQ(OperationNotDefined(ConstData("x")).what(), "OperationNotDefined");
  EXPECT_STREQ(BooleanExpressionRequired().what(), "BooleanExpressionRequired");
  EXPECT_STREQ(SingularExpressionRequired().what(), "SingularExpressionRequired");
  EXPECT_STREQ(IncompatibleTypes(a, a).what(), "IncompatibleTypes");
  EXPECT_STREQ(ItUsedWithoutWhose().what(), "ItUsedWithoutWhose");
  EXPECT_STREQ(UserDefinedInspectionError(ConstData("m")).what(), "UserDefinedInspectionError");
  EXPECT_EQ(S(EncodingCast<ConstData>(ConversionHasWrongType(a, ConstData("c")).uwhat())),
            "ConversionHasWrongType");
}

TEST(EngineErrors, LongNamesAndMessagesAreCut) {
  std::string name300(300, 'n');
  name300[255] = 'L';
  OperationNotDefined cut(ConstData(name300.data(), name300.size()));
  EXPECT_EQ(cut.Name().Length(), 256u);
  EXPECT_EQ(cut.Name()[255], 'L');
  EXPECT_EQ(S(OperationNotDefined(ConstData("0123456789")).Name()), "0123456789");

  std::string message(2000, 'm');
  UserDefinedInspectionError error(ConstData(message.data(), message.size()));
  EXPECT_EQ(error.Message().Length(), 1024u);
  EXPECT_EQ(error.Message().End()[0], 0);
  EXPECT_EQ(error.Message().End()[1], 0);
}

TEST(EngineErrors, CopiersWereRegisteredAtStart) {
  EXPECT_TRUE(EngineErrorCopiersRegistered());
  std::size_t before = RegisteredExceptionCopierCount();
  class Fresh : public DebuggableException {};
  RegisterExceptionCopier<Fresh>();  // std::exception's copier is there already
  EXPECT_EQ(RegisteredExceptionCopierCount(), before + 1);
}

TEST(EngineErrors, CopiesCrossThreadsWithTheirData) {
  AutoPtr<CaughtException> kept =
      CopyFromWorker([] { throw OperationNotDefined(ConstData("hexadecimal")); });
  try {
    kept->ThrowACopy();
    FAIL();
  } catch (const OperationNotDefined& e) {
    EXPECT_EQ(S(e.Name()), "hexadecimal");
  }

  GuardType required("required", nullptr, 1, nullptr, nullptr);
  {
    // The caller's text outlives the handler that copies the exception, not the copy.
    std::string name = "as text";
    kept = CopyFromWorker(
        [&] { throw ConversionHasWrongType(required, ConstData(name.data(), name.size())); });
    name.assign(name.size(), 'x');
  }
  try {
    kept->ThrowACopy();
    FAIL();
  } catch (const ConversionHasWrongType& e) {
    EXPECT_EQ(S(e.CastName()), "as text");
    EXPECT_EQ(&e.RequiredType(), &required);
  }

  kept = CopyFromWorker([] { throw InspectorBlacklisted("name of <file>"); });
  try {
    kept->ThrowACopy();
    FAIL();
  } catch (const InspectorBlacklisted& e) {
    EXPECT_EQ(e.Name(), "name of <file>");
  }

  kept = CopyFromWorker([] { throw ItUsedWithoutWhose(); });
  EXPECT_THROW(kept->ThrowACopy(), ItUsedWithoutWhose);
}

TEST(EngineErrors, UserDefinedErrorsArriveAsPlainExceptions) {
  AutoPtr<CaughtException> kept =
      CopyFromWorker([] { throw UserDefinedInspectionError(ConstData("custom message")); });
  try {
    kept->ThrowACopy();
    FAIL();
  } catch (const UserDefinedInspectionError&) {
    FAIL() << "copied with its class";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "UserDefinedInspectionError");
  }
}

}  // namespace

}  // namespace orv::relevance_engine

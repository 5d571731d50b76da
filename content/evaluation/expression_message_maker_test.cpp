/*
 * Checks the wording of both forms by throwing real exceptions and comparing the text that
 * results. Tables pair a lambda that throws with the sentence expected; MessageOfThrown catches
 * for the string form, and Worded catches for the buffer form and runs the dispatcher of the
 * chosen phase. Further tests cover the cut at the buffer's end, the reset between dispatches, a
 * derived maker with its own wording and the removal of trailing NULs. The expected sentences are
 * spelled out in full, so a change of wording must be made here too.
 */
#include "content/evaluation/expression_message_maker.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <new>
#include <vector>
#include <stdexcept>
#include <string>

#include "foundation/base/time/parsing_failure.h"
#include "foundation/files/binary8bit.h"
#include "relevance/engine/engine_errors.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/engine/inspector_interruption.h"
#include "foundation/base/errors/no_such_object.h"
#include "relevance/engine/expression_tree.h"
#include "relevance/engine/parser.h"
#include "relevance/engine/relevance_type.h"
#include "relevance/engine/tuple_expressions.h"
#include "relevance/types/binary_string.h"
#include "relevance/types/inspector_defined_error.h"

namespace orv::evaluation {

using namespace orv::relevance_engine;
using namespace orv::types;
using namespace orv::base;
using namespace orv::files;

namespace {

// An inspector's own worded failure.
class WordedFailure : public InspectorDefinedError {
 public:
  // The view returned points at a string literal, which lasts for the whole program, so it stays
  // valid after the exception is destroyed.
  ConstData Message() const override { return ConstData("The zone is not configured."); }
};

// One row of the table: raise must throw, sentence is what Message should return for it, and id
// names the row when a comparison fails.
struct Case {
  const char* id;
  std::function<void()> raise;
  const char* sentence;
};

// Catches by reference to keep the real class of the exception; a copy would be cut down to
// std::exception and the casts in Message would find nothing. A thrown value that is not a
// std::exception passes through to the test.
std::string MessageOfThrown(const std::function<void()>& raise) {
  try {
    raise();
  } catch (const std::exception& e) {
    return ExpressionMessageMaker::Message(e);
  }
  // Matches none of the expected sentences, so a row whose lambda returns normally fails instead
  // of passing unnoticed.
  return "nothing thrown";
}

TEST(ExpressionMessageMaker, EverySentenceWordForWord) {
  // Each lambda has its own type; std::function in Case lets them share one array. The last row
  // has a class the language does not know and checks that its what() text comes back unchanged.
  const Case cases[] = {
      {"parse", [] { throw ParsingFailure(); }, "This expression could not be parsed."},
      {"word", [] { throw WordTooLong(); }, "This expression has a very long word."},
      {"phrase", [] { throw PhraseTooLong(); }, "This expression has a very long phrase."},
      {"string", [] { throw StringConstantTooLong(); }, "This expression has a very long string."},
      {"unfinished", [] { throw UnfinishedStringConstant(); },
       "A string constant had no ending quotation mark."},
      {"escape", [] { throw StringEncodingError(); },
       "A string constant had an improper %-sequence."},
      {"integer", [] { throw IntegerConstantTooLarge(); }, "An integer constant was too large."},
      {"operator", [] { throw InvalidOperator(); }, "This expression has strange punctuation."},
      {"character", [] { throw UnexpectedCharacter('#'); },
       "This expression contained a character which is not allowed."},
      {"comment", [] { throw UnfinishedCommentError(); }, "A comment was not terminated."},
      {"none", [] { throw ArgumentDoesNotExist(); },
       "Singular expression refers to nonexistent object."},
      {"many", [] { throw ArgumentNotUnique(); },
       "Singular expression refers to non-unique object."},
      {"convert", [] { throw ValueNotConverted(); }, "Could not convert value to required type."},
      {"context", [] { throw NoInspectorContext(); }, "No inspector context."},
      {"singular", [] { throw SingularExpressionRequired(); },
       "A singular expression is required."},
      {"boolean", [] { throw BooleanExpressionRequired(); }, "A boolean expression is required."},
      {"it", [] { throw ItUsedWithoutWhose(); }, "\"It\" used outside of \"whose\" clause."},
      {"undefined", [] { throw OperationNotDefined(ConstData("frobnicate")); },
       "The operator \"frobnicate\" is not defined."},
      {"blacklisted", [] { throw InspectorBlacklisted("name of file"); },
       "The inspector 'name of file' is blacklisted."},
      {"index", [] { throw TupleIndexNotAnIntegerLiteral(); },
       "This expression contained a tuple index which was not an integer literal."},
      {"range", [] { throw TupleIndexOutOfRange(-3); }, "The tuple index -3 is out of range."},
      {"user", [] { throw UserDefinedInspectionError(ConstData("disk on fire")); },
       "User-defined error: disk on fire"},
      {"binary", [] { throw UnrepresentableBinaryString(); },
       "Unrepresentable binary data in binary_string."},
      {"utf8", [] { throw UnrepresentableBinaryStringU8(); },
       "Unrepresentable binary data in binary_string. Not UTF-8."},
      {"utf16", [] { throw UnrepresentableBinaryStringU16(); },
       "Unrepresentable binary data in binary_string. Not UTF-16."},
      {"encoding", [] { throw UnrepresentableBinaryStringEncoding(); },
       "Unrepresentable binary data in binary_string. Encoding not valid."},
      {"hex", [] { throw NotValidHEX(); }, "Input is not valid hexadecimal."},
      {"inspector", [] { throw WordedFailure(); }, "The zone is not configured."},
      {"other", [] { throw std::runtime_error("disk gone"); }, "disk gone"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MessageOfThrown(c.raise), c.sentence) << c.id;
}

// ---- The buffer form -----------------------------------------------------------------------

enum class Phase { parsing, evaluation, coercion };

// Returns what the buffer form writes for one exception in one phase. If raise does not throw, no
// dispatcher runs and the result is empty.
std::string Worded(Phase phase, const std::function<void()>& raise, std::size_t room = 256) {
  // One byte more than the maker is told about, with 0xEE as a marker in that last byte. The extra
  // byte also keeps the vector from being empty when room is 0.
  std::vector<unsigned char> buffer(room + 1, 0xEE);
  ExpressionMessageMaker maker(buffer.data(), buffer.data() + room);
  try {
    raise();
  } catch (...) {
    // The switch stays inside the catch block because the dispatchers rethrow the exception in
    // flight.
    switch (phase) {
      case Phase::parsing:
        maker.HandleParsingException();
        break;
      case Phase::evaluation:
        maker.HandleEvaluationException();
        break;
      case Phase::coercion:
        maker.HandleCoercionException();
        break;
    }
  }
  // The sentences here are plain ASCII and hold no 0xEE byte, so writing even one byte too many
  // would change the marker.
  EXPECT_EQ(buffer[room], 0xEE) << "written past the buffer";
  // Copies the text out, since the buffer ends with this function and Text is merely a view of it.
  return std::string(maker.Text().Start(), maker.Text().End());
}

// Has no base class, so a catch of std::exception misses it and the general clause has to take it.
class NotOfTheSystem {};

// Supplies a type object for the errors that need one to be constructed. The static is built on
// first use and lasts until the program ends, so the reference stays valid for an exception that
// holds on to it.
const GuardType& SomeType() {
  static GuardType type("some", nullptr, 1, nullptr, nullptr);
  return type;
}

}  // namespace

// A DebuggableException of no listed class (outside the anonymous namespace, so that its
// text is its plain name).
class Stray : public DebuggableException {};

namespace {

// The same kind of exception is worded by phase: Stray gets the "understood" lead in parsing and
// the "converted" lead in coercion. The rows also show the two ways into the unknown reason,
// namely a value that is no std::exception and a std::exception from outside the system.
TEST(ExpressionMessageMakerBuffer, EachPhaseWordsItsExceptions) {
  struct {
    const char* id;
    Phase phase;
    std::function<void()> raise;
    std::string sentence;
  } cases[] = {
      {"parse", Phase::parsing, [] { throw ParsingFailure(); },
       "This expression could not be parsed."},
      {"parse-incompatible", Phase::parsing,
       [] { throw IncompatibleTypes(SomeType(), SomeType()); }, "Incompatible types."},
      {"parse-stray", Phase::parsing, [] { throw Stray(); },
       "The expression could not be understood: Stray"},
      {"parse-unknown", Phase::parsing, [] { throw NotOfTheSystem(); },
       "The expression could not be understood for an unknown reason."},
      {"parse-std", Phase::parsing, [] { throw std::runtime_error("x"); },
       "The expression could not be understood for an unknown reason."},
      {"eval-interrupted", Phase::evaluation, [] { throw InspectorInterruption(); },
       "Inspector interrupted."},
      {"eval-memory", Phase::evaluation, [] { throw std::bad_alloc(); },
       "There's not enough memory."},
      {"eval-none", Phase::evaluation, [] { throw ArgumentDoesNotExist(); },
       "Singular expression refers to nonexistent object."},
      {"eval-context", Phase::evaluation, [] { throw NoInspectorContext(); },
       "No inspector context."},
      {"eval-user", Phase::evaluation, [] { throw UserDefinedInspectionError(ConstData("oops")); },
       "User-defined error: oops"},
      {"eval-inspector", Phase::evaluation, [] { throw WordedFailure(); },
       "The zone is not configured."},
      {"eval-incompatible-via-parse-list", Phase::evaluation,
       [] { throw IncompatibleTypes(SomeType(), SomeType()); }, "Incompatible types."},
      {"eval-tuple", Phase::evaluation, [] { throw TupleIndexOutOfRange(7); },
       "The tuple index 7 is out of range."},
      {"eval-tuple-negative", Phase::evaluation, [] { throw TupleIndexOutOfRange(-1); },
       "The tuple index -1 is out of range."},
      {"eval-no-such-object", Phase::evaluation, [] { throw NoSuchObject(); },
       "The expression could not be evaluated: NoSuchObject"},
      {"eval-unknown", Phase::evaluation, [] { throw 42; },
       "The expression could not be evaluated for an unknown reason."},
      {"eval-encoding", Phase::evaluation, [] { throw UnrepresentableBinaryStringEncoding(); },
       "Unrepresentable binary data in binary_string. Encoding not valid."},
      {"coerce-cast", Phase::coercion,
       [] { throw ConversionHasWrongType(SomeType(), ConstData("integer")); },
       "The conversion \"as integer\" does not produce the required type."},
      {"coerce-operator", Phase::coercion, [] { throw OperationNotDefined(ConstData("as")); },
       "The operator \"as\" is not defined."},
      {"coerce-stray", Phase::coercion, [] { throw Stray(); },
       "The expression could not be converted: Stray"},
      {"coerce-unknown", Phase::coercion, [] { throw std::runtime_error("not ours"); },
       "The expression could not be converted for an unknown reason."},
  };
  // By reference, so the std::function and the string of each row are not copied; the id tells
  // which row failed.
  for (const auto& c : cases)
    EXPECT_EQ(Worded(c.phase, c.raise), c.sentence) << c.id;
}

TEST(ExpressionMessageMakerBuffer, LongTextIsCutAtTheBuffer) {
  // Static so that the local class below can use it: a member function of a local class cannot
  // reach the automatic variables around it. At 300 bytes it is longer than the default room of
  // 256.
  static const std::string longText(300, 'w');
  class LongFailure : public InspectorDefinedError {
   public:
    ConstData Message() const override { return ConstData(longText.data(), longText.size()); }
  };
  // The first 256 bytes fill the buffer exactly and the other 44 are dropped without an error.
  EXPECT_EQ(Worded(Phase::evaluation, [] { throw LongFailure(); }), std::string(256, 'w'));
  EXPECT_EQ(Worded(
                Phase::parsing, [] { throw ParsingFailure(); }, 4),
            "This");
  // With no room at all the message stays empty, and the marker checked by Worded is then the very
  // first byte of the buffer.
  EXPECT_EQ(Worded(
                Phase::parsing, [] { throw ParsingFailure(); }, 0),
            "");
}

TEST(ExpressionMessageMakerBuffer, EachDispatchStartsAfresh) {
  unsigned char buffer[64];
  ExpressionMessageMaker maker(buffer, buffer + sizeof buffer);
  // Two rounds on one maker. If a dispatch appended to the old message, the second sentence would
  // follow the first and fill the buffer: 36 bytes plus 28 of the next 36, making 64.
  for (int i = 0; i < 2; ++i) {
    try {
      throw ParsingFailure();
    } catch (...) {
      maker.HandleParsingException();
    }
  }
  EXPECT_EQ(std::string(maker.Text().Start(), maker.Text().End()),
            "This expression could not be parsed.");
  // Reset is also usable on its own, outside a catch block, because it touches just the cursor.
  maker.Reset();
  EXPECT_EQ(maker.Text().Length(), 0u);
  // The parse-specific list lets other exceptions through.
  bool passed = false;
  // The inner handler rethrows through HandleParsingSpecificExceptions, and an exception that
  // leaves a handler can be caught only by an enclosing try, hence the second level.
  try {
    try {
      throw NoSuchObject();
    } catch (...) {
      maker.HandleParsingSpecificExceptions();
    }
  } catch (const NoSuchObject&) {
    // Set only if the exception arrives with its class intact; one that was swallowed or replaced
    // would not get here as NoSuchObject.
    passed = true;
  }
  EXPECT_TRUE(passed);
}

// A maker that words one class its own way.
class TerseMaker : public ExpressionMessageMaker {
 public:
  using ExpressionMessageMaker::ExpressionMessageMaker;
  using ExpressionMessageMaker::Handle;
  // Declaring one Handle here hides all the overloads of the base class; the using declaration
  // above brings them back, and the direct call with another class further down needs it.
  void Handle(const ParsingFailure&) override { Write("syntax"); }
};

TEST(ExpressionMessageMakerBuffer, ADerivedMakerRewordsOneClass) {
  unsigned char buffer[128];
  TerseMaker maker(buffer, buffer + sizeof buffer);
  // Reads the maker by reference at each call, so one lambda serves for the message after each
  // later dispatch.
  auto text = [&] { return std::string(maker.Text().Start(), maker.Text().End()); };
  // Round 0 goes through the parsing dispatcher and round 1 through the evaluation dispatcher; the
  // same override must take effect on both paths.
  for (int phase = 0; phase < 2; ++phase) {
    try {
      throw ParsingFailure();
    } catch (...) {
      if (phase == 0)
        maker.HandleParsingException();
      else
        maker.HandleEvaluationException();  // through the parse-specific list
    }
    EXPECT_EQ(text(), "syntax");
  }
  try {
    // A class that TerseMaker does not override keeps the wording of the base.
    throw WordTooLong();
  } catch (...) {
    maker.HandleParsingException();
  }
  EXPECT_EQ(text(), "This expression has a very long word.");
  // No dispatcher selects it; called directly it appends its sentence.
  maker.Reset();
  // Works outside a catch block because this overload just writes and does not rethrow. The reset
  // before it matters: Handle appends, so the previous sentence would still stand in front.
  maker.Handle(BinaryManipulationNotSupported());
  EXPECT_EQ(text(), "Unsupported manipulation against binary_string.");
  try {
    // Thrown instead of passed directly, the same class ends in the evaluation fallback, which
    // puts its lead before the exception's own text.
    throw BinaryManipulationNotSupported();
  } catch (...) {
    maker.HandleEvaluationException();
  }
  EXPECT_EQ(text(),
            "The expression could not be evaluated: Operation not supported for Binary data.");
}

// Covers trailing NULs, a NUL in the middle that must stay, a text of nothing but NULs, and an
// empty text. The explicit lengths are needed because a std::string built from a bare literal
// would stop at the first NUL.
TEST(RemoveTrailingNulls, DropsOnlyTheTrailingNuls) {
  struct {
    std::string in, out;
  } cases[] = {{std::string("ab\0\0", 4), "ab"},
               {std::string("a\0b", 3), std::string("a\0b", 3)},
               {std::string("\0\0", 2), ""},
               {"", ""}};
  for (const auto& c : cases) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(c.in.data());
    // The result is a view into c.in, which lives in the table and so outlasts the comparison
    // below.
    UStringRef<UTF8> out = RemoveTrailingNulls(UStringRef<UTF8>(p, p + c.in.size()));
    EXPECT_EQ(std::string(out.begin(), out.end()), c.out);
  }
}

}  // namespace

}  // namespace orv::evaluation

#include "content/evaluation/expression_message_maker.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "base/time/parsing_failure.h"
#include "files/binary8bit.h"
#include "relevance/engine/engine_errors.h"
#include "relevance/engine/expression_tree.h"
#include "relevance/engine/parser.h"
#include "relevance/engine/relevance_type.h"
#include "relevance/engine/tuple_expressions.h"
#include "relevance/types/binary_string.h"
#include "relevance/types/inspector_defined_error.h"

namespace {

// An inspector's own worded failure.
class WordedFailure : public InspectorDefinedError {
 public:
  ConstData Message() const override { return ConstData("The zone is not configured."); }
};

struct Case {
  const char* id;
  std::function<void()> raise;
  const char* sentence;
};

std::string MessageOfThrown(const std::function<void()>& raise) {
  try {
    raise();
  } catch (const std::exception& e) {
    return ExpressionMessageMaker::Message(e);
  }
  return "nothing thrown";
}

TEST(ExpressionMessageMaker, EverySentenceWordForWord) {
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

}  // namespace

#pragma once

// The system's one reader of JSON text: a push parser that turns UTF-8 text, given in
// pieces of any size, into a flat sequence of events on a JSONReceiver.
//
//   JSONReceiver   the events: documents, objects, arrays, keys, strings and scalars
//   JSONParser     a UTextReceiver<UTF8>; bind it to a receiver with operator() and push
//                  the text through Start, Receive and ReceiveEnd
//
// What is accepted: every RFC 8259 text, with an optional UTF-8 byte-order mark in front.
// Numbers follow the RFC grammar (1e5 and 0E-2 included). A number without fraction and
// exponent arrives as ReceiveInteger when it fits a signed 64-bit integer, else as
// ReceiveUnsignedInteger when it fits an unsigned one; any other number arrives as
// ReceiveFloatingPoint (a magnitude beyond the double range reads as an infinity). Key and
// string texts are passed on as they are: escapes are decoded (\u escapes to UTF-8, a
// surrogate pair to one four-byte character), but raw control characters and bytes that
// are not UTF-8 are not refused.
//
// What is refused, with InvalidJSON: anything else the RFC does not allow (trailing commas,
// comments, single quotes, leading zeros, "+1", ".5", NaN and Infinity, lone surrogate
// escapes, unknown escapes, a second top-level value, an empty input) and integers beyond
// the 64-bit ranges. Limits of this implementation: at most kMaxNestingDepth arrays and
// objects open at once (JSONNestingTooDeep, an InvalidJSON, at the opening bracket one too
// deep); the text of one number at most 128 bytes (DataOverflow, which is not an
// InvalidJSON).
//
// Events. The events of everything before an error have been sent when the error is
// raised, so a receiver must be ready to be abandoned half way. A number is sent only when
// the byte after it is seen, or at ReceiveEnd. Text arrives in zero or more Receive calls
// per key or string: runs of plain bytes as views into the caller's pieces (valid during
// the call only), each escape as a short view of its own. Exceptions of the receiver pass
// through unchanged.
//
// Memory: the parser copies no text; it keeps one number (128 bytes inline), up to three
// bytes of a byte-order mark and a stack of a few entries per open container.
//
// Threads: one thread at a time per parser; the parser and the receiver are not owned by
// each other, and the receiver must outlive every call that may send to it.
//
// Example:
//   class Printer : public JSONReceiver { ... };
//   Printer printer;
//   JSONParser parser;
//   StartReceiveAndEnd<UTF8>(parser(printer), U8("{\"a\":[1,true]}"));
//   // BeginDocument BeginObject BeginKey Receive("a") EndKey BeginArray
//   // ReceiveInteger(1) ReceiveBool(true) EndArray EndObject EndDocument

#include <cstdint>
#include <type_traits>
#include <vector>

#include "foundation/base/bytes/data.h"
#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/text_receivers.h"
#include "foundation/base/text/ustring.h"

namespace orv::files {

// The text is not JSON (or not JSON this parser accepts).
class InvalidJSON : public base::DebuggableException {};
// More arrays and objects are open at once than JSONParser::kMaxNestingDepth.
class JSONNestingTooDeep : public InvalidJSON {};

class JSONReceiver {
 public:
  virtual ~JSONReceiver();
  virtual void BeginDocument() = 0;
  virtual void EndDocument() = 0;
  virtual void BeginObject() = 0;
  virtual void EndObject() = 0;
  virtual void BeginArray() = 0;
  virtual void EndArray() = 0;
  // Sent after "{" when the object is not empty, and after each "," of an object.
  virtual void BeginKey() = 0;
  virtual void EndKey() = 0;
  virtual void BeginString() = 0;
  virtual void EndString() = 0;
  // A piece of the current key or string; the view is valid during the call only.
  virtual void Receive(const base::UStringRef<base::UTF8>& text) = 0;
  virtual void ReceiveInteger(int64_t value) = 0;
  virtual void ReceiveUnsignedInteger(uint64_t value) = 0;
  virtual void ReceiveFloatingPoint(long double value) = 0;
  virtual void ReceiveBool(bool value) = 0;
  virtual void ReceiveNull() = 0;
};

// The parser over a kind of receiver: JSONParser sends to any JSONReceiver through its
// virtual functions; a parser over a final receiver class calls it directly (the tree's
// maker, foundation/files/json_value.h). Its members are defined in
// foundation/files/json_parser_core.h, instantiated for JSONReceiver in json_parser.cpp.
template <class Receiver>
class BasicJSONParser : public base::UTextReceiver<base::UTF8> {
  static_assert(std::is_base_of_v<JSONReceiver, Receiver>);

 public:
  // Arrays and objects open at once; deeper documents are refused so that no consumer
  // (the tree, its comparison and writing) meets unbounded depth.
  static constexpr uint32_t kMaxNestingDepth = 512;

  // Idle, without a receiver.
  BasicJSONParser();
  BasicJSONParser(const BasicJSONParser&) = delete;
  BasicJSONParser& operator=(const BasicJSONParser&) = delete;

  // Binds the receiver (borrowed) and returns the parser to write the text into.
  base::UTextReceiver<base::UTF8>& operator()(Receiver& receiver);

  // Begins a new document (also after one that ended or failed): sends BeginDocument.
  void Start(const base::UTF8& encoding) override;
  void Receive(base::ConstArrayOf<uint8_t> piece) override;
  // Ends the input: sends the last number and EndDocument, or raises InvalidJSON when the
  // document is incomplete.
  void ReceiveEnd() override;

 private:
  // The push parser is a state machine: one line per state, one handler per state
  // (On<State>, in the same order below), Step dispatching on the current state and Enter
  // the one place where the state changes. Containers and members push the states that
  // must follow them on stack_; IgnoreWhitespace pops the next one.
  enum class State : uint8_t {
    IgnoreByteOrderMark,  // up to three bytes of a UTF-8 byte-order mark
    IgnoreWhitespace,     // blanks, then the top of the continuation stack
    ParseValue,           // the first byte of any value
    ParseLiteral,         // the rest of true, false or null
    ParseObject,          // after "{": "}" or the first member
    ContinueObject,       // after a member: "," or "}"
    ParseString,          // the quotation mark that opens a key
    ParseColon,           // ":" after a key
    ParseArray,           // after "[": "]" or the first element
    ContinueArray,        // after an element: "," or "]"
    ParseStringBody,      // plain bytes up to a quotation mark or backslash
    ParseEscape,          // the byte after a backslash
    ParseUnicode,         // the four hexadecimal digits of a \u escape
    ParseLowSurrogate,    // the "\u" between the halves of a surrogate pair
    ParseNumber,          // an optional minus sign
    StartNumber,          // the first digit
    ParseDigits,          // one digit that must be there
    MaybeParseDigits,     // further digits
    ParseFraction,        // an optional "." and fraction
    ParseExponent,        // an optional "e" or "E"
    ParseExponentSign,    // the exponent's optional sign
  };

  // Runs the current state's handler on the next bytes of in (at least one).
  void Step(base::ConstBuffer& in);
  // Every change of state passes here.
  void Enter(State next);

  void OnIgnoreByteOrderMark(base::ConstBuffer& in);
  void OnIgnoreWhitespace(base::ConstBuffer& in);
  void OnParseValue(base::ConstBuffer& in);
  void OnParseLiteral(base::ConstBuffer& in);
  void OnParseObject(base::ConstBuffer& in);
  void OnContinueObject(base::ConstBuffer& in);
  void OnParseString(base::ConstBuffer& in);
  void OnParseColon(base::ConstBuffer& in);
  void OnParseArray(base::ConstBuffer& in);
  void OnContinueArray(base::ConstBuffer& in);
  void OnParseStringBody(base::ConstBuffer& in);
  void OnParseEscape(base::ConstBuffer& in);
  void OnParseUnicode(base::ConstBuffer& in);
  void OnParseLowSurrogate(base::ConstBuffer& in);
  void OnParseNumber(base::ConstBuffer& in);
  void OnStartNumber(base::ConstBuffer& in);
  void OnParseDigits(base::ConstBuffer& in);
  void OnMaybeParseDigits(base::ConstBuffer& in);
  void OnParseFraction(base::ConstBuffer& in);
  void OnParseExponent(base::ConstBuffer& in);
  void OnParseExponentSign(base::ConstBuffer& in);

  void Push(State s) { stack_.push_back(s); }
  // The last pushed state becomes current; InvalidJSON on an empty stack.
  void Pop();
  void OpenContainer();
  void PushMember(base::ConstBuffer& in);
  void ReadMember(base::ConstBuffer& in);
  bool AfterPop(base::ConstBuffer& in);
  void EnterValue(base::ConstBuffer& in, const uint8_t* p);
  void AfterOpening(base::ConstBuffer& in, State next);
  // After the closing bracket: EndObject or EndArray, then what follows the container.
  void CloseObject();
  void CloseArray();
  void SendOne(uint8_t b);
  void MaybeSendUnicode();
  void SendUnicode();
  void SendNumber();
  // Sends a number the piece holds whole; false (nothing consumed) otherwise.
  bool TryWholeNumber(base::ConstBuffer& in);
  void SendInteger(bool negative, const uint8_t* first, const uint8_t* last);
  void SendMagnitude(bool negative, uint64_t value);
  // Decimal digits that always fit 64 bits.
  static constexpr size_t kExactDigits = 19;
  // A float read as a double: to the receiver's ReceiveDouble where it has one (the tree's
  // maker), else as ReceiveFloatingPoint.
  void SendDouble(double value);
  // A key or string without escapes that the piece holds whole, [start, stop): in one call
  // to the receiver's ReceiveWholeKey or ReceiveWholeString where it has them (the tree's
  // maker), else as BeginKey, Receive (unless empty) and EndKey, or the string's.
  void SendWholeKey(const uint8_t* start, const uint8_t* stop);
  void SendWholeString(const uint8_t* start, const uint8_t* stop);
  void SendFloat(base::ConstData text, bool negative, uint64_t mantissa, size_t digitCount,
                 size_t fractionDigits, const uint8_t* exponent, const uint8_t* end);

  State state_ = State::IgnoreWhitespace;
  std::vector<State> stack_;
  Receiver* receiver_ = nullptr;
  uint32_t keyFlag_ = 0;
  uint16_t units_[2] = {0, 0};
  uint64_t unitIndex_ = 0;
  uint64_t digitCount_ = 0;
  uint32_t lowSurrogateMatched_ = 0;
  uint32_t numberPhase_ = 0;  // 0 integer part, 1 fraction, 2 exponent
  base::BufferOfSize<128> number_;
  const char* literal_ = nullptr;  // "true", "false" or "null"
  uint32_t literalMatched_ = 0;
  uint32_t byteOrderMarkCount_ = 0;
  uint32_t depth_ = 0;
  uint8_t sent_[4] = {0, 0, 0, 0};  // the bytes of an escape while it is sent
};

using JSONParser = BasicJSONParser<JSONReceiver>;
extern template class BasicJSONParser<JSONReceiver>;

}  // namespace orv::files

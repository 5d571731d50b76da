#pragma once

// Writing JSON text.
//
//   JSONWriter          compact JSON (no blanks, no line breaks) driven by begin and end calls
//                       for objects and arrays, keys and scalar values, sent to a
//                       UTextReceiver<UTF8> (usually one that collects a string or writes a
//                       file)
//   WriteJSONString     the escaping of string bodies on its own; JSONEscaper is the same as
//                       a text receiver, EscapeJSON and EscapeJavascriptString as functions
//   UTextAppender<UTF8> forwards only Receive, so a stream written through it is embedded
//                       in its target's stream
//   JSONReceiverWriter  the parser's events (foundation/files/json_parser.h) written by a
//   JSONWriter;
//                       RecodeJSON turns any JSON text into the writer's compact form
//
// Escaping. The bytes 0x00-0x1F, quotation mark, apostrophe, slash, backslash and 0x7F are
// never written raw: \b \t \n \f \r \" \\ for their usual bytes, "\u00" and two lower-case
// hexadecimal digits for the others (an apostrophe is \u0027, a slash \u002f), so the text
// may also be embedded in HTML and JavaScript. Bytes 0x80-0xFF are written unchanged: text
// is UTF-8. Text that is not well-formed UTF-8 has no JSON form (the parser lets such bytes
// through, the RFC does not): it raises JSONTextNotUTF8 and is not written.
//
// Numbers. Floating-point values are written with the base library's PrintableFloatingPoint
// (foundation/base/numbers/floating_text.h), with a "0" added before a leading "."; a value without
// a fractional part may come out without a point and is then read back as an integer. Infinities
// and NaN have no JSON form: WriteFloatingPoint raises InvalidJSONNumber for them (and for a
// preformatted text that is not a JSON number) and writes nothing.
//
// Contracts: the writer checks neither the sequence of calls (keys only inside objects, one
// value per key, blocks closed in order) nor WriteRawString's text: with a well-formed
// sequence the output is valid JSON. The output receiver is borrowed and must outlive the
// writer; its exceptions pass through. A writer, an escaper and a receiver-writer are used
// by one thread at a time; the table of unsafe bytes is a constant.
//
// Example:
//   AutoUString<UTF8> text;
//   UStringReceiver<AutoUString<UTF8>> out(text);
//   JSONWriter writer(out);
//   writer.BeginDocument().BeginObject().AddKey(U8("a")).BeginArray();
//   writer.WriteInteger(1).WriteBool(true).WriteNull().EndArray();
//   writer.AddKey(U8("b")).WriteString(U8("x")).EndObject().EndDocument();
//   // text == {"a":[1,true,null],"b":"x"}

#include <cstdint>

#include "foundation/base/bytes/data.h"
#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/numbers/null_or.h"
#include "foundation/base/text/text_receivers.h"
#include "foundation/base/text/ustring.h"
#include "foundation/files/json_parser.h"

namespace orv::files {

// A number that JSON cannot express (an infinity, NaN) or a text that is not a JSON number.
class InvalidJSONNumber : public base::DebuggableException {};

// A key or string that is not well-formed UTF-8 (JSON text is UTF-8; such bytes cannot be
// escaped).
class JSONTextNotUTF8 : public base::DebuggableException {};

// Checks UTF-8 that arrives in pieces.
class UTF8Check {
 public:
  // False at the first byte that cannot continue well-formed UTF-8.
  bool Feed(const uint8_t* begin, const uint8_t* end);
  // No sequence is left open.
  bool Complete() const { return need_ == 0; }

 private:
  uint8_t need_ = 0;  // continuation bytes still due
  uint8_t lo_ = 0x80;
  uint8_t hi_ = 0xBF;
};

// True for the bytes that never appear raw inside a written JSON string.
bool UnsafeJSONCharacter(uint8_t b);

// Writes text's escaped form (without quotation marks) to out: runs of safe bytes in one
// piece each. JSONTextNotUTF8, writing nothing, when text is not well-formed UTF-8.
void WriteJSONString(const base::UStringRef<base::UTF8>& text,
                     base::UTextReceiver<base::UTF8>& out);

template <class E>
class UTextAppender;

// Forwards Receive to its target (borrowed); Start and ReceiveEnd do nothing.
template <>
class UTextAppender<base::UTF8> : public base::UTextReceiver<base::UTF8> {
 public:
  UTextAppender() = default;
  explicit UTextAppender(UTextReceiver<base::UTF8>& target) : target_(&target) {}
  UTextReceiver<base::UTF8>& operator()(UTextReceiver<base::UTF8>& target) {
    target_ = &target;
    return *this;
  }
  void Start(const base::UTF8&) override {}
  void Receive(base::ConstArrayOf<uint8_t> units) override { target_->Receive(units); }
  void ReceiveEnd() override {}

 private:
  UTextReceiver<base::UTF8>* target_ = nullptr;
};

// Escapes each piece it receives into its target (borrowed); Start and ReceiveEnd are
// passed on. The text is checked across pieces: JSONTextNotUTF8 from the Receive that
// meets a bad byte (its piece is not written), or from ReceiveEnd when a sequence is open.
class JSONEscaper : public base::UTextReceiver<base::UTF8> {
 public:
  JSONEscaper() = default;
  base::UTextReceiver<base::UTF8>& operator()(base::UTextReceiver<base::UTF8>& target) {
    target_ = &target;
    return *this;
  }
  void Start(const base::UTF8& encoding) override;
  void Receive(base::ConstArrayOf<uint8_t> units) override;
  void ReceiveEnd() override;

  // For a writer that embeds the escaper's stream: a new text, and whether it ended whole.
  void Restart() { check_ = UTF8Check(); }
  bool Complete() const { return check_.Complete(); }

 private:
  base::UTextReceiver<base::UTF8>* target_ = nullptr;
  UTF8Check check_;
};

// Escaped JSON string text, without its quotation marks.
class JSONEncodedString {
 public:
  explicit JSONEncodedString(base::AutoUString<base::UTF8>&& text) : text_(std::move(text)) {}
  base::UStringRef<base::UTF8> Ref() const { return text_.Ref(); }
  operator base::UStringRef<base::UTF8>() const { return Ref(); }

 private:
  base::CopiedUString<base::UTF8> text_;
};

JSONEncodedString EscapeJSON(const base::UStringRef<base::UTF8>& text);
// The same bytes as EscapeJSON.
base::AutoUString<base::UTF8> EscapeJavascriptString(const base::UStringRef<base::UTF8>& text);

class JSONWriter {
 public:
  // out is borrowed and must outlive the writer.
  explicit JSONWriter(base::UTextReceiver<base::UTF8>& out);
  JSONWriter(const JSONWriter&) = delete;
  JSONWriter& operator=(const JSONWriter&) = delete;
  virtual ~JSONWriter();

  // Start and ReceiveEnd of the output receiver.
  virtual JSONWriter& BeginDocument();
  virtual JSONWriter& EndDocument();
  virtual JSONWriter& BeginObject();
  virtual JSONWriter& EndObject();
  // The key as a string, then ":"; the value follows without a comma.
  virtual JSONWriter& AddKey(const base::UStringRef<base::UTF8>& key);
  virtual JSONWriter& BeginArray();
  virtual JSONWriter& EndArray();
  virtual JSONWriter& WriteString(const base::UStringRef<base::UTF8>& text);

  // The text as it is: for text that already is JSON.
  JSONWriter& WriteRawString(const base::UStringRef<base::UTF8>& text);
  JSONWriter& WriteInteger(int64_t value);
  JSONWriter& WriteUnsignedInteger(uint64_t value);
  JSONWriter& WriteIntegerOrNull(const base::NullOr<unsigned>& value);
  // InvalidJSONNumber, writing nothing, for a value that is not finite as a double.
  JSONWriter& WriteFloatingPoint(long double value);
  JSONWriter& WriteFloatingPoint(long double value, long double resolution);
  // Preformatted text of at most 24 characters (a leading "." gets a "0" before it);
  // InvalidJSONNumber, writing nothing, when the result would not be a JSON number.
  JSONWriter& WriteFloatingPoint(base::ConstData text);
  JSONWriter& WriteBool(bool value);
  JSONWriter& WriteNull();

  // Writes the opening quotation mark and returns a receiver for the string's text, to be
  // streamed in any number of pieces (its Start and ReceiveEnd do nothing); EndString
  // writes the closing quotation mark (JSONTextNotUTF8 when the text ended inside a UTF-8
  // sequence).
  base::UTextReceiver<base::UTF8>& StartString();
  void EndString();

 protected:
  // "," when an element precedes at this level; every key and scalar begins with it.
  virtual void StartElement();
  virtual void StartBlock(const base::UStringRef<base::UTF8>& opening);
  virtual void EndBlock(const base::UStringRef<base::UTF8>& closing);

 private:
  void Write(base::ConstData bytes);
  void WriteStringLiteral(const base::UStringRef<base::UTF8>& text);

  base::UTextReceiver<base::UTF8>& out_;
  bool separator_ = false;
  JSONEscaper escaper_;
  UTextAppender<base::UTF8> appender_;
};

// The parser's events written through a writer (borrowed).
class JSONReceiverWriter : public JSONReceiver {
 public:
  explicit JSONReceiverWriter(JSONWriter& writer) : writer_(writer) {}

  void BeginDocument() override { writer_.BeginDocument(); }
  void EndDocument() override { writer_.EndDocument(); }
  void BeginObject() override { writer_.BeginObject(); }
  void EndObject() override { writer_.EndObject(); }
  void BeginArray() override { writer_.BeginArray(); }
  void EndArray() override { writer_.EndArray(); }
  void BeginKey() override { text_.erase(); }
  void EndKey() override { writer_.AddKey(text_); }
  void BeginString() override { text_.erase(); }
  void EndString() override { writer_.WriteString(text_); }
  void Receive(const base::UStringRef<base::UTF8>& text) override { text_ += text; }
  void ReceiveInteger(int64_t value) override { writer_.WriteInteger(value); }
  void ReceiveUnsignedInteger(uint64_t value) override { writer_.WriteUnsignedInteger(value); }
  void ReceiveFloatingPoint(long double value) override { writer_.WriteFloatingPoint(value); }
  void ReceiveBool(bool value) override { writer_.WriteBool(value); }
  void ReceiveNull() override { writer_.WriteNull(); }

 private:
  JSONWriter& writer_;
  base::CopiedUString<base::UTF8> text_;
};

// The text in the writer's compact form: blanks dropped, escapes and numbers rewritten,
// members kept in their order (duplicates too). Raises the parser's errors, and the
// writer's for what the writer cannot express (InvalidJSONNumber for a number beyond the
// double range, JSONTextNotUTF8 for a string that is not UTF-8); no partial text.
base::AutoUString<base::UTF8> RecodeJSON(const base::UStringRef<base::UTF8>& text);

}  // namespace orv::files

#pragma once

// The question front end: a text of relevance questions in, a text of answers out.
//
//   Questioner      a LineReceiver that reads question lines: "Q:" and "x-relevant-when:"
//                   fields are questions, whose text goes to the question receiver; "A:",
//                   "E:", "T:" and "I:" lines (an earlier answer text) are dropped; every
//                   other line goes to the echo receiver
//   QuestionAsker   a LineReceiver that takes one question's text, evaluates it through a
//                   vantelGuardReceiver and writes "Q: ", "A: ", "E: ", "T: " and "I: " lines
//   AnswerReceiver  picks the lines of one result number ("12: x", "12i: string") out of a
//                   results stream sorted by number; throws NoMoreAnswers once past them
//   evaluateFile    runs the whole chain from a question file into an answer file
//
// Question text. A line is a field when it has a colon with at most 40 bytes before it;
// those bytes are the field name, compared ignoring ASCII case. A line opening with linear
// white space continues the line before it (one space, then the rest after its white
// space, goes wherever that line went). A line without a colon, or with more than 40 bytes
// before it, passes to the echo receiver unchanged; "name: value" of another field passes
// as "name:value" (unchanged, and so are the lines that continue it, with copyOtherLines).
// An empty line goes where the line before it went. The last question is
// evaluated at ReceiveEnd even without a line feed; each question stands alone.
//
// Answers for one question (each line ended by the output's line break):
//   Q: <question>             (with echo question on)
//   A: <value>                one per value, escaped by OutputEncoded
//   E: <message>              with show errors on, for a failure; escaped by
//                             OutputEncoded as a value is, its "%" as "%25"
//   T: <microseconds>         with timing on
//   I: <type before coercion> with show type on
//   <empty line>
//
// Failures: nothing of a question's parse, evaluation or coercion leaves QuestionAsker; it
// becomes an "E: " line (or silence with show errors off). A failing conversion of an
// answer to the local encoding, a value whose bytes are no UTF-8 among them, writes
// "E: Transcoding Failure of result" in its place. An
// exception of the expression visitor passes to the caller.
//
// Threads: one thread; the receivers are borrowed and must outlive the stream.
//
// Example:
//   Questioner questioner;
//   QuestionAsker asker(false);
//   asker(output, guard, messages, true, false, true, false);
//   LineMaker lines(questioner(echo, asker));
//   StartReceiveAndEnd(lines, ConstData("q: 1+1\n"));   // Q: 1+1 / A: 2 / (empty)

#include <cstdint>
#include <string>

#include "foundation/base/bytes/byte_set.h"
#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/lines.h"
#include "foundation/base/text/named_encoding.h"
#include "foundation/base/time/clock.h"
#include "content/evaluation/expression_message_maker.h"
#include "content/evaluation/guard_receivers.h"
#include "foundation/files/file_location.h"

namespace orv::relevance_engine {
class InspectorExpressionVisitor;
}  // namespace orv::relevance_engine
namespace orv::base {
class CharacterSetResult;
}  // namespace orv::base

namespace orv::evaluation {

class Questioner : public base::LineReceiver {
 public:
  Questioner();
  Questioner(const Questioner&) = delete;
  Questioner& operator=(const Questioner&) = delete;
  ~Questioner() override;

  // Binds the receivers (borrowed) and returns the questioner.
  base::LineReceiver& operator()(base::LineReceiver& echo, base::LineReceiver& questions);

  void Start(std::uint64_t offset) override;
  void Receive(base::ConstData text) override;
  void ReceiveLineBreak(base::Range<unsigned long long> lineBreak) override;
  void ReceiveEnd(std::uint64_t offset) override;
  // Ends the current line as the start of a new field would (a question in progress is
  // evaluated, a partial name is dropped) and starts afresh; for input that cannot be read
  // on, so that what came before is answered before the failure is reported.
  void Interrupt();

  // Lines that are neither questions nor dropped answer lines, and the lines that continue
  // them, are copied to the echo receiver exactly as they came (the query tools' files keep
  // their other lines unchanged); off, a field of another name passes as "name:value".
  bool copyOtherLines = false;

 private:
  using State = base::ConstData (Questioner::*)(base::ConstData);
  // Each consumes a prefix of the input and returns the rest.
  base::ConstData HandleFieldName(base::ConstData in);
  base::ConstData EatWhiteSpace(base::ConstData in);
  base::ConstData PassText(base::ConstData in);
  base::ConstData StartALine(base::ConstData in);
  // True when the field goes to the echo receiver.
  bool Route(base::ConstData name);

  static constexpr unsigned kNameRoom = 40;
  const base::ByteSet* whiteSpace;
  State state;
  unsigned char name[kNameRoom];
  unsigned nameLength = 0;
  base::LineReceiver* current;
  base::LineReceiver* echo = nullptr;
  bool passThrough = false;
  base::LineReceiver* questions = nullptr;
  bool started = false;
};

class QuestionAsker : public base::LineReceiver {
 public:
  explicit QuestionAsker(bool encodeHighBytes);
  QuestionAsker(const QuestionAsker&) = delete;
  QuestionAsker& operator=(const QuestionAsker&) = delete;
  ~QuestionAsker() override;

  // Binds the output, the guard and the message maker (borrowed) and the four flags.
  base::LineReceiver& operator()(base::LineReceiver& output, vantelGuardReceiver& guard,
                                 ExpressionMessageMaker& messages, bool showErrors, bool timing,
                                 bool evaluate, bool showType);
  // Clears the error flag and resets the guard.
  void Reset();
  // With timing on: the timer restarts from zero.
  void ResetTimer();

  void Start(std::uint64_t offset) override;
  void Receive(base::ConstData text) override;
  // The question's lines join into one expression: a break adds nothing to it.
  void ReceiveLineBreak(base::Range<unsigned long long>) override {}

  void ReceiveEnd(std::uint64_t offset) override;

  // Copy the question to the output (off in the console tool's interactive mode).
  bool echoQuestion = true;
  // When set: visits each compiled question before its evaluation.
  relevance_engine::InspectorExpressionVisitor* expressionVisitor = nullptr;
  // The encoding answers and messages are written in; null: the local 8-bit encoding.
  const base::IANANamedTextEncoding* answerEncoding = nullptr;
  // Where the echoed question and the break that ends its line go; null: the output. The
  // question arrives in the content encoding and the answers leave in the answer encoding,
  // so a caller that answers in the local encoding echoes through its own transcoder.
  base::LineReceiver* echoOutput = nullptr;

 private:
  void Break();
  bool Convert(base::ConstData utf8Text, std::string& bytes) const;
  void WriteLine(base::ConstData tag, base::ConstData utf8Text);
  void WriteError();

  vantelGuardReceiver* guard = nullptr;
  ExpressionMessageMaker* messages = nullptr;
  base::LineReceiver* output = nullptr;
  bool encodeHighBytes;
  base::Stopwatch timer;
  bool error = false;
  bool showErrors = false;
  bool timing = false;
  bool evaluate = true;
  bool showType = false;
};

// Thrown by AnswerReceiver at the first line numbered above the wanted number.
class NoMoreAnswers {};

// The tag letters, separator and line end of the numbered result lines.
inline constexpr char cERRORPOSTFIX[] = "e";
inline constexpr char cMULTIPLERESULTSPOSTFIX[] = "m";
inline constexpr char cUNCHANGEDPOSTFIX[] = "u";
inline constexpr char cFIRSTSAMPLEPOSTFIX[] = "f";
inline constexpr char cINSPECTORTYPEPOSTFIX[] = "i";
inline constexpr char cTAG_SEPARATOR[] = ": ";
inline constexpr char cEOL[] = "\r\n";
inline constexpr char cNoneIndicator[] = "None.";
inline constexpr char cTOOBIGIndicator[] = "...";

class AnswerReceiver : public base::LineReceiver {
 public:
  // output is borrowed.
  AnswerReceiver(base::LineReceiver& output, std::uint64_t wanted);

  // The stream position just after the last line break seen.
  std::uint64_t GetLastSeek() const { return lastSeek; }

  void Start(std::uint64_t offset) override;
  void Receive(base::ConstData text) override;
  void ReceiveLineBreak(base::Range<unsigned long long> lineBreak) override;
  void ReceiveEnd(std::uint64_t) override {}  // each line went out at its break

 private:
  std::string wantedText;
  std::uint64_t wanted;
  std::uint64_t lastSeek = 0;
  base::LineReceiver* output;
  bool skip = false;
  bool pass = false;
  unsigned char lineStart[40];
  unsigned lineStartLength = 0;
};

// The message of a question line with a character the content encoding cannot hold
// ("Relevance expressions are restricted to ZQF character set. Invalid character: \x20AC"),
// shared by the console and window tools.
std::string InvalidCharacterMessage(const base::CharacterSetResult& result);

// Evaluates every question of questionFile into answerFile (CR LF line ends): true once the
// answer file was written to its end, false when loading the sites, opening or writing the
// answer file, or the evaluation failed. Question lines are taken from the local encoding
// into the content encoding; echoed lines are transcoded back and answers converted from
// UTF-8, so the answer file is in the local encoding and an answer is not limited to what
// the content encoding can hold. Transcoding
// errors of the question text are reported in the answer file ("E: Transcoding error ...",
// with show errors on) after the answers to what came before them; a line with a character
// the content encoding cannot hold is not asked and gets the InvalidCharacterMessage line
// (with show errors on).
bool evaluateFile(const files::FileLocation& questionFile, const files::FileLocation& answerFile,
                  bool showErrors, bool timing, bool evaluate, bool showType);

}  // namespace orv::evaluation

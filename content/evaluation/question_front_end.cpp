#include "content/evaluation/question_front_end.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "foundation/base/numbers/ascii.h"
#include "foundation/base/numbers/numeral.h"
#include "foundation/base_services/file_writer.h"
#include "foundation/base/text/local8bit.h"
#include "foundation/base_services/file_line_reader.h"
#include "content/evaluation/eval_context.h"
#include "content/evaluation/line_transcoder.h"
#include "relevance/engine/expression_tree.h"
#include "relevance/engine/inspector_string.h"
#include "foundation/charsets/character_set.h"
#include "foundation/charsets/encoding_startup.h"
#include "foundation/files/binary8bit.h"
#include "foundation/base/text/icu_result.h"

using namespace orv::system;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::base_services;
using namespace orv::charsets;
using namespace orv::files;

namespace orv::evaluation {

namespace {

bool IsQuestionField(ConstData name) {
  return Ascii::EqualIgnoringCase(name, ConstData("q")) ||
         Ascii::EqualIgnoringCase(name, ConstData("x-relevant-when"));
}

// The fields of an earlier answer text.
bool IsAnswerField(ConstData name) {
  static const char* const kDropped[] = {"a", "e", "t", "i"};
  for (const char* d : kDropped)
    if (Ascii::EqualIgnoringCase(name, ConstData(d, std::strlen(d))))
      return true;
  return false;
}

ConstData Rest(ConstData in, std::uint64_t from) {
  return ConstData(in.Start() + from, in.End());
}

ConstData Bytes(const std::string& s) {
  return ConstData(s.data(), s.size());
}

const Range<unsigned long long> kNoBreak{0, 0};

bool IsDigit(unsigned char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

// ---- Questioner --------------------------------------------------------------------------

Questioner::Questioner()
    : whiteSpace(&Ascii::LinearWhiteSpace()),
      state(&Questioner::PassText),
      current(&LineReceiver::Ignore()),
      echo(&LineReceiver::Ignore()),
      questions(&LineReceiver::Ignore()) {}

Questioner::~Questioner() = default;

LineReceiver& Questioner::operator()(LineReceiver& echo_, LineReceiver& questions_) {
  echo = &echo_;
  questions = &questions_;
  return *this;
}

void Questioner::Start(std::uint64_t) {
  started = true;
  nameLength = 0;
  passThrough = false;
  current = echo;
  state = &Questioner::HandleFieldName;
}

void Questioner::Receive(ConstData text) {
  if (!started)
    return;
  while (!text.IsEmpty())
    text = (this->*state)(text);
}

bool Questioner::Route(ConstData field) {
  if (IsQuestionField(field)) {
    echo->Receive(ConstData("Q: "));
    current = questions;
    questions->Start(0);
    return false;
  }
  if (IsAnswerField(field)) {
    current = &LineReceiver::Ignore();
    return false;
  }
  current = echo;
  echo->Receive(field);
  echo->Receive(ConstData(":"));
  return true;
}

ConstData Questioner::HandleFieldName(ConstData in) {
  if (passThrough) {
    echo->Receive(in);
    return ConstData();
  }
  std::uint64_t colon = 0;
  while (colon < in.Length() && in.Start()[colon] != ':')
    ++colon;
  if (colon > kNameRoom - nameLength) {
    // More than 40 bytes before the colon: no field, the line passes unchanged.
    current = echo;
    echo->Receive(ConstData(name, nameLength));
    echo->Receive(in);
    nameLength = 0;
    passThrough = true;
    return ConstData();
  }
  std::memcpy(name + nameLength, in.Start(), colon);
  nameLength += static_cast<unsigned>(colon);
  if (colon == in.Length())
    return ConstData();
  const bool echoed = Route(ConstData(name, nameLength));
  nameLength = 0;
  // A copied line keeps the white space after its colon.
  state = echoed && copyOtherLines ? &Questioner::PassText : &Questioner::EatWhiteSpace;
  return Rest(in, colon + 1);
}

ConstData Questioner::EatWhiteSpace(ConstData in) {
  std::uint64_t n = 0;
  while (n < in.Length() && whiteSpace->Contains(in.Start()[n]))
    ++n;
  if (n < in.Length())
    state = &Questioner::PassText;
  return Rest(in, n);
}

ConstData Questioner::PassText(ConstData in) {
  current->Receive(in);
  return ConstData();
}

ConstData Questioner::StartALine(ConstData in) {
  if (whiteSpace->Contains(in.Start()[0])) {
    if (copyOtherLines && current == echo) {
      // It continues a copied line: copied as it is, its white space too.
      state = &Questioner::PassText;
      return in;
    }
    current->Receive(ConstData(" "));
    state = &Questioner::EatWhiteSpace;
    return in;
  }
  if (current == questions)
    questions->ReceiveEnd(0);
  current = echo;
  nameLength = 0;
  passThrough = false;
  state = &Questioner::HandleFieldName;
  return in;
}

void Questioner::ReceiveLineBreak(Range<unsigned long long> lineBreak) {
  if (!started)
    return;
  if (!passThrough && nameLength != 0) {
    // A line without a colon.
    current = echo;
    echo->Receive(ConstData(name, nameLength));
  }
  nameLength = 0;
  passThrough = false;
  state = &Questioner::StartALine;
  current->ReceiveLineBreak(lineBreak);
}

void Questioner::ReceiveEnd(std::uint64_t) {
  if (!started)
    return;
  // A last line without a colon and without a line break is echoed, not lost.
  if (!passThrough && nameLength != 0) {
    current = echo;
    echo->Receive(ConstData(name, nameLength));
    nameLength = 0;
  }
  started = false;
  current->ReceiveEnd(0);
}

void Questioner::Interrupt() {
  if (!started)
    return;
  if (current == questions)
    questions->ReceiveEnd(0);
  Start(0);
}

// ---- QuestionAsker -----------------------------------------------------------------------

QuestionAsker::QuestionAsker(bool encodeHighBytes_) : encodeHighBytes(encodeHighBytes_) {}

QuestionAsker::~QuestionAsker() = default;

LineReceiver& QuestionAsker::operator()(LineReceiver& output_, vantelGuardReceiver& guard_,
                                        ExpressionMessageMaker& messages_, bool showErrors_,
                                        bool timing_, bool evaluate_, bool showType_) {
  output = &output_;
  guard = &guard_;
  messages = &messages_;
  showErrors = showErrors_;
  timing = timing_;
  evaluate = evaluate_;
  showType = showType_;
  return *this;
}

void QuestionAsker::Reset() {
  error = false;
  guard->Reset();
}

void QuestionAsker::ResetTimer() {
  if (!timing)
    return;
  timer.Reset();
  timer.Start();
}

void QuestionAsker::Break() {
  output->ReceiveLineBreak(kNoBreak);
}

// The UTF-8 text in the answer encoding; false when it does not convert. A value whose bytes
// are no UTF-8 (a string made of single bytes, such as "character 233") has no characters to
// convert: copied as it stands into a UTF-8 answer text, it would make the whole text
// unreadable as text.
bool QuestionAsker::Convert(ConstData utf8Text, std::string& bytes) const {
  UStringRef<UTF8> text(utf8Text.Start(), utf8Text.End());
  if (!files::IsUTF8(UStringRef<Binary8Bit>(utf8Text.Start(), utf8Text.End())))
    return false;
  try {
    AutoUString<Local8Bit> out;
    if (answerEncoding != nullptr) {
      CharacterSet set(answerEncoding->CName(), CharacterSet::StopOnInvalidCharacter, true);
      if (!set.ConvertFromUTF8(text, out).IsSuccess())
        return false;
    } else {
      // The local conversion stops at a NUL, as a C string does: each piece between NULs is
      // converted on its own and the NULs kept, so that the value keeps every byte.
      bytes.clear();
      for (const uint8_t* from = text.begin();;) {
        const uint8_t* nul = std::find(from, text.end(), uint8_t{0});
        out = base::UnixPlatform::ToLocal8Bit(UStringRef<UTF8>(from, nul));
        bytes.append(reinterpret_cast<const char*>(out.begin()), out.SizeInUnits());
        if (nul == text.end())
          return true;
        bytes.push_back('\0');
        from = nul + 1;
      }
    }
    bytes.assign(reinterpret_cast<const char*>(out.begin()), out.SizeInUnits());
    return true;
  } catch (...) {
    return false;
  }
}

// tag and the text, escaped alike for a value and a message, so that a reader decodes
// every "%" of an answer text the same way; the failure line in their place when the text
// does not convert.
void QuestionAsker::WriteLine(ConstData tag, ConstData utf8Text) {
  std::string bytes;
  if (Convert(utf8Text, bytes)) {
    output->Receive(tag);
    OutputEncoded(Bytes(bytes), *output, encodeHighBytes);
  } else {
    output->Receive(ConstData("E: Transcoding Failure of result"));
  }
  Break();
}

void QuestionAsker::WriteError() {
  WriteLine(ConstData("E: "), messages->Text());
}

void QuestionAsker::Start(std::uint64_t) {
  Reset();
  if (timing) {
    timer.Reset();
    timer.Start();
  }
  try {
    guard->Start();
  } catch (...) {
    messages->HandleParsingException();
  }
}

void QuestionAsker::Receive(ConstData text) {
  try {
    guard->Receive(text);
  } catch (...) {
    messages->HandleParsingException();
  }
  if (echoQuestion)
    (echoOutput != nullptr ? echoOutput : output)->Receive(text);
}

void QuestionAsker::ReceiveEnd(std::uint64_t) {
  if (echoQuestion)
    (echoOutput != nullptr ? echoOutput : output)->ReceiveLineBreak(kNoBreak);
  try {
    guard->ReceiveEnd();
  } catch (...) {
    error = true;
    messages->HandleParsingException();
  }
  if (!evaluate)
    return;
  if (!guard->Ok()) {
    // Failed while the text was collected.
    if (showErrors) {
      WriteError();
      Break();
    }
    return;
  }
  if (!guard->Started())
    return;
  try {
    guard->CloseExpression();
  } catch (...) {
    error = true;
    messages->HandleParsingException();
  }
  if (!error) {
    try {
      guard->evaluator.Coerce("string", "string");
    } catch (...) {
      error = true;
      messages->HandleCoercionException();
    }
  }
  if (error) {
    if (showErrors)
      WriteError();
    Break();
    return;
  }
  if (expressionVisitor != nullptr)
    guard->evaluator.VisitInspectorExpression(*expressionVisitor);
  try {
    for (const void* v = guard->evaluator.FirstValue(); v != nullptr;
         v = guard->evaluator.NextValue()) {
      const inspector_string& s = *static_cast<const inspector_string*>(v);
      ConstData value(s.Begin(), s.End());
      WriteLine(ConstData("A: "), value);
    }
  } catch (...) {
    error = true;
    messages->HandleEvaluationException();
    if (showErrors)
      WriteError();
  }
  if (timing) {
    output->Receive(ConstData("T: "));
    output->Receive(Bytes(std::to_string(timer.ElapsedTime().Microseconds())));
    Break();
  }
  if (showType) {
    output->Receive(ConstData("I: "));
    try {
      output->Receive(guard->evaluator.PrecoercionTypeName());
    } catch (...) {
      // A type that cannot be named leaves the type line empty.
    }
    Break();
  }
  Break();
}

// ---- AnswerReceiver ----------------------------------------------------------------------

AnswerReceiver::AnswerReceiver(LineReceiver& output_, std::uint64_t wanted_)
    : wantedText(std::to_string(wanted_)), wanted(wanted_), output(&output_) {}

void AnswerReceiver::Start(std::uint64_t offset) {
  lastSeek = offset;
  skip = false;
  pass = false;
  lineStartLength = 0;
}

void AnswerReceiver::Receive(ConstData text) {
  if (skip)
    return;
  if (pass) {
    output->Receive(text);
    return;
  }
  unsigned before = lineStartLength;
  std::uint64_t room = sizeof lineStart - lineStartLength;
  std::uint64_t take = text.Length() < room ? text.Length() : room;
  std::memcpy(lineStart + lineStartLength, text.Start(), take);
  lineStartLength += static_cast<unsigned>(take);
  if (std::memchr(lineStart, ':', lineStartLength) == nullptr)
    return;
  std::uint64_t n = wantedText.size();
  if (lineStartLength > n && std::memcmp(lineStart, wantedText.data(), n) == 0 &&
      !IsDigit(lineStart[n])) {
    pass = true;
    output->Receive(ConstData(lineStart, before));
    output->Receive(text);
    return;
  }
  unsigned digits = 0;
  while (digits < lineStartLength && IsDigit(lineStart[digits]))
    ++digits;
  unsigned long long number = 0;
  if (digits == 0 || !ConstDataToUint64(ConstData(lineStart, digits), number) || number < wanted) {
    skip = true;
    return;
  }
  throw NoMoreAnswers();
}

void AnswerReceiver::ReceiveLineBreak(Range<unsigned long long> lineBreak) {
  if (pass)
    output->ReceiveLineBreak(lineBreak);
  lastSeek = lineBreak.End();
  skip = false;
  pass = false;
  lineStartLength = 0;
}

// ---- evaluateFile ------------------------------------------------------------------------

std::string InvalidCharacterMessage(const CharacterSetResult& result) {
  return "Relevance expressions are restricted to ZQF character set. Invalid character: " +
         result.InvalidText();
}

bool evaluateFile(const FileLocation& questionFile, const FileLocation& answerFile, bool showErrors,
                  bool timing, bool evaluate, bool showType) {
  EvalContext context(nullptr);
  try {
    SetEvalContext(context, true);

    FileWritingPath answers(answerFile, OpenNewFileOrAsNewFile);
    FileDataSink sink;
    LineFlattener flattener(ConstData("\r\n"), sink(answers, 0));

    unsigned char messageBuffer[256];
    ExpressionMessageMaker messages(messageBuffer, messageBuffer + sizeof messageBuffer);
    vantelGuardReceiver guard(&context, true);
    QuestionAsker asker(false);
    Questioner questioner;
    const IANANamedTextEncoding& content = GetZQFNamedTextEncoding();
    LineTranscoder transcoder(&flattener, content, GetLocalEncoding(), showErrors);

    // Answers are converted from UTF-8 to the local encoding by the asker itself. Question
    // lines were converted to the content encoding on the way in, so what is echoed of them
    // (the questions and the other lines) passes the transcoder back: the whole answer file
    // is in the local encoding.
    asker(flattener, guard, messages, showErrors, timing, evaluate, showType);
    asker.echoOutput = &transcoder;
    questioner(transcoder, asker);
    questioner.copyOtherLines = true;

    flattener.Start(0);
    questioner.Start(0);

    // A character the content encoding cannot hold is refused, never replaced: a question
    // with a stand-in character would answer about another text. The refused line is kept as
    // it was written, in the local encoding it came in, so that the text loses nothing of
    // what its writer typed; the reason follows it.
    CharacterSet toContent(content.CName(), CharacterSet::StopOnInvalidCharacter, true);
    CharacterSet toLocal(GetLocalEncoding().CName(), CharacterSet::StopOnInvalidCharacter, true);
    try {
      for (FileLineReader reader(questionFile); reader.Unfinished(); ++reader) {
        try {
          AutoUString<Local8Bit> line;
          CharacterSetResult result = toContent.ConvertFromUTF8(reader.Line(), line);
          if (!result.IsSuccess())
            throw result;
          questioner.Receive(ConstData(line.begin(), line.SizeInUnits()));
          questioner.ReceiveLineBreak(kNoBreak);
        } catch (const CharacterSetResult& result) {
          questioner.Interrupt();
          AutoUString<Local8Bit> written;
          if (toLocal.ConvertFromUTF8(reader.Line(), written).IsSuccess()) {
            flattener.Receive(ConstData(written.begin(), written.SizeInUnits()));
            flattener.ReceiveLineBreak(kNoBreak);
          }
          if (showErrors) {
            flattener.Receive(ConstData("E: "));
            flattener.Receive(Bytes(InvalidCharacterMessage(result)));
            flattener.ReceiveLineBreak(kNoBreak);
          }
        } catch (const ICUResult& e) {
          // What came before is answered first; then the failure; a question left open is
          // not continued by the lines after it.
          questioner.Interrupt();
          if (showErrors) {
            flattener.Receive(ConstData("E: Transcoding error (UTF-8 to ZQF) - "));
            flattener.Receive(ConstData(e.what(), std::strlen(e.what())));
            flattener.ReceiveLineBreak(kNoBreak);
          }
        }
      }
    } catch (const ICUResult& e) {
      questioner.Interrupt();
      if (showErrors) {
        flattener.Receive(ConstData("E: Transcoding error (input to UTF-8) - "));
        flattener.Receive(ConstData(e.what(), std::strlen(e.what())));
        flattener.ReceiveLineBreak(kNoBreak);
      }
    }

    questioner.ReceiveEnd(0);
    sink.ReceiveEnd();
    answers.Close();
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace orv::evaluation

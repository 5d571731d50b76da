#include "content/evaluation/analysis_results.h"

#include <cstring>
#include <string>

#include "foundation/base/numbers/ascii.h"
#include "foundation/files/file_operations.h"
#include "content/evaluation/question_front_end.h"
#include "foundation/files/percent_coding.h"
#include "foundation/settings/protected_settings.h"
#include "trust/transcoding/client_transcode.h"
#include "relevance/engine/inspector_string.h"
#include "trust/registry/site.h"

namespace orv::evaluation {

using namespace orv::registry;
using namespace orv::transcoding;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::charsets;
using namespace orv::files;
using namespace orv::settings;

namespace {

constexpr Range<unsigned long long> kNoBreak{0, 0};
// Results up to this size are compared with the current file without touching the disk.
constexpr std::size_t kResultsInMemory = 8192;
constexpr std::size_t kAnswerLimit = 1024;

ConstData Rest(ConstData in, std::uint64_t from) {
  return ConstData(in.Start() + from, in.End());
}

// UTF-8 characters: every byte that does not continue a character starts one.
std::size_t CharacterCount(ConstData text) {
  std::size_t n = 0;
  for (const unsigned char* p = text.Start(); p != text.End(); ++p)
    if ((*p & 0xC0) != 0x80)
      ++n;
  return n;
}

}  // namespace

FileLocation AnalysisResultLocation(const FileLocation& folder, std::uint64_t analysisId,
                                    const char* extension) {
  std::string name = "__" + std::to_string(analysisId) + extension;
  return folder.Child(
      UStringRef<UTF8>(reinterpret_cast<const unsigned char*>(name.data()),
                       reinterpret_cast<const unsigned char*>(name.data()) + name.size()));
}

// ---- QidAsker ----------------------------------------------------------------------------

QidAsker::QidAsker(LineReceiver& output_, InspectorContext* context, std::size_t answerLimit_,
                   bool showType_)
    : output(output_),
      guard(context, false),
      messages(messageBuffer, messageBuffer + sizeof messageBuffer),
      answerLimit(answerLimit_),
      showType(showType_) {}

QidAsker::~QidAsker() = default;

void QidAsker::SetId(ConstData id_) {
  id.assign(reinterpret_cast<const char*>(id_.Start()), id_.Length());
}

void QidAsker::Line(const char* marker, ConstData text, bool value) {
  output.Receive(ConstData(id.data(), id.data() + id.size()));
  output.Receive(ConstData(marker, marker + std::strlen(marker)));
  output.Receive(ConstData(": "));
  if (value)
    OutputEncoded(text, output, characterSet != nullptr && characterSet->Required());
  else
    OutputLineSafe(text, output);
  output.ReceiveLineBreak(kNoBreak);
}

void QidAsker::Start(std::uint64_t) {
  started = true;
  sawTimedValue = false;
  guard.Reset();
  try {
    guard.Start();
  } catch (...) {
    messages.HandleParsingException();
  }
}

void QidAsker::Receive(ConstData text) {
  if (!started)
    return;
  try {
    guard.Receive(text);
  } catch (...) {
    messages.HandleParsingException();
  }
}

void QidAsker::ReceiveEnd(std::uint64_t) {
  // Ended once per question: the Qider ends it at the next line and again at the end.
  if (!started)
    return;
  started = false;
  bool error = false;
  try {
    guard.ReceiveEnd();
  } catch (...) {
    error = true;
    messages.HandleParsingException();
  }
  if (!error && !guard.Ok()) {
    Line("e", messages.Text(), false);
    return;
  }
  bool plural = false;
  if (!error) {
    try {
      guard.CloseExpression();
      plural = guard.evaluator.Plural();
    } catch (...) {
      error = true;
      messages.HandleParsingException();
    }
  }
  if (!error) {
    try {
      guard.evaluator.Coerce("string", "string");
    } catch (...) {
      error = true;
      messages.HandleParsingException();
    }
  }
  if (plural)
    Line("m", ConstData(), true);
  if (error) {
    Line(plural ? "me" : "e", messages.Text(), false);
    return;
  }
  std::string typeName;
  try {
    ConstData type = guard.evaluator.PrecoercionTypeName();
    typeName.assign(type.begin(), type.end());
  } catch (...) {
    // A type that cannot be named leaves the name empty.
  }
  if (showType) {
    Line("i", ConstData(typeName.data(), typeName.data() + typeName.size()), false);
    sawTimedValue = typeName.rfind("timed(", 0) == 0;
  }
  const bool setting = typeName == "setting";
  const char* valueTag = plural ? "m" : "";
  const char* errorTag = plural ? "me" : "e";
  try {
    bool any = false;
    for (const void* v = guard.evaluator.FirstValue(); v != nullptr;
         v = guard.evaluator.NextValue()) {
      any = true;
      const inspector_string& s = *static_cast<const inspector_string*>(v);
      ConstData value(s.Begin(), s.End());
      if (setting) {
        std::string answer;
        if (!SettingAnswer(value, answer)) {
          // A protected value never leaves the agent; the question gets an error instead.
          Line(errorTag, ConstData(kProtectedSettingMessage), false);
        } else if (answer.size() > answerLimit) {
          Line(errorTag, ConstData(cTOOBIGIndicator), false);
        } else {
          Line(valueTag, ConstData(answer.data(), answer.data() + answer.size()), true);
        }
      } else if (CharacterCount(value) > answerLimit) {
        Line(errorTag, ConstData(cTOOBIGIndicator), false);
      } else if (characterSet != nullptr && characterSet->Required()) {
        std::string converted = characterSet->FromUTF8(value);
        Line(valueTag, ConstData(converted.data(), converted.data() + converted.size()), true);
      } else {
        Line(valueTag, value, true);
      }
      if (!plural)
        break;
    }
    if (!any && !plural)
      Line("e", ConstData(cNoneIndicator), false);
  } catch (...) {
    messages.HandleEvaluationException();
    Line(errorTag, messages.Text(), true);
  }
}

bool QidAsker::SettingAnswer(ConstData value, std::string& answer) const {
  const unsigned char* equals =
      static_cast<const unsigned char*>(std::memchr(value.Start(), '=', value.Length()));
  answer.clear();
  if (equals == nullptr)
    return true;
  const UStringRef<UTF8> name(value.Start(), equals);
  if (ClientObfSettingMapping::The().DoesRequireObfuscation(name))
    return false;
  answer = EncodedSettingPart(name);
  answer += '=';
  answer += EncodedSettingPart(UStringRef<UTF8>(equals + 1, value.End()));
  return true;
}

std::string QidAsker::EncodedSettingPart(const UStringRef<UTF8>& text) const {
  AutoUString<UTF8> encoded;
  if (characterSet == nullptr || !characterSet->Required()) {
    encoded = PercentEncodeUTF8(text, URLEncoder::Unreserved());
  } else {
    try {
      encoded = PercentEncodeToUTF8WithEncoding(
          text, IANANamedTextEncoding(characterSet->Name().c_str()), URLEncoder::Unreserved(),
          CharacterSet::StopOnInvalidCharacter);
    } catch (...) {
      return "<unrepresentable in codepage " + characterSet->Name() + ">";
    }
  }
  return std::string(reinterpret_cast<const char*>(encoded.Ref().begin()),
                     encoded.Ref().SizeInUnits());
}

// ---- AnswerCharacterSet ------------------------------------------------------------------

AnswerCharacterSet::~AnswerCharacterSet() = default;

bool AnswerCharacterSet::Required() const {
  return ClientTranscode().RequiredForReportAndUTF8();
}

std::string AnswerCharacterSet::Name() const {
  return ClientTranscode().GetReportSetName();
}

std::string AnswerCharacterSet::FromUTF8(ConstData utf8) const {
  ClientTranscode transcode;
  AutoUString<IANANamedTextEncoding> out;
  CharacterSetResult result =
      transcode.UTF8ToReport(UStringRef<UTF8>(utf8.Start(), utf8.End()), out);
  if (!result.IsSuccess()) {
    CharacterSetResult logged = result;
    logged.SetContext("transcoding UTF8ToReport in QidAsker::ReceiveEnd");
    transcode.LogError(logged);
    throw logged;
  }
  return std::string(reinterpret_cast<const char*>(out.Ref().begin()), out.Ref().SizeInUnits());
}

// ---- Qider -------------------------------------------------------------------------------

Qider::Qider(LineReceiver& output_, InspectorContext* context, std::size_t answerLimit)
    : whiteSpace(&Ascii::LinearWhiteSpace()),
      state(&Qider::StartALine),
      current(&LineReceiver::Ignore()),
      output(output_),
      asker(output_, context, answerLimit, false) {}

Qider::~Qider() = default;

void Qider::Start(std::uint64_t) {
  state = &Qider::StartALine;
  current = &LineReceiver::Ignore();
  idLength = 0;
  idTooLong = false;
}

void Qider::Receive(ConstData text) {
  while (text.Length() != 0)
    text = (this->*state)(text);
}

ConstData Qider::StartALine(ConstData in) {
  // The previous question is answered once the next line begins.
  if (current == &asker)
    asker.ReceiveEnd(0);
  unsigned char first = in.Start()[0];
  if (first == 'q' || first == 'Q') {
    current = &output;
    idLength = 0;
    idTooLong = false;
    state = &Qider::HandleFieldName;
    return Rest(in, 1);
  }
  // The rest of this call's bytes go nowhere; the next call's bytes are examined afresh.
  current = &LineReceiver::Ignore();
  return ConstData();
}

ConstData Qider::HandleFieldName(ConstData in) {
  const unsigned char* colon =
      static_cast<const unsigned char*>(std::memchr(in.Start(), ':', in.Length()));
  std::uint64_t take = (colon != nullptr ? colon : in.End()) - in.Start();
  if (take > kIdRoom - idLength) {
    idTooLong = true;
    idLength = 0;
    current = &LineReceiver::Ignore();
    state = &Qider::PassText;
    return ConstData();
  }
  std::memcpy(idBytes + idLength, in.Start(), take);
  idLength += static_cast<unsigned>(take);
  if (colon == nullptr)
    return ConstData();
  asker.SetId(ConstData(idBytes, idBytes + idLength));
  current = &asker;
  asker.Start(0);
  idLength = 0;
  state = &Qider::EatWhiteSpace;
  return Rest(in, take + 1);
}

ConstData Qider::EatWhiteSpace(ConstData in) {
  std::uint64_t n = 0;
  while (n < in.Length() && whiteSpace->Contains(in.Start()[n]))
    ++n;
  if (n < in.Length())
    state = &Qider::PassText;
  return Rest(in, n);
}

ConstData Qider::PassText(ConstData in) {
  current->Receive(in);
  return ConstData();
}

void Qider::ReceiveLineBreak(Range<unsigned long long> lineBreak) {
  if (idLength != 0 && !idTooLong) {
    current = &output;
    output.Receive(ConstData(idBytes, idBytes + idLength));
  }
  idLength = 0;
  idTooLong = false;
  state = &Qider::StartALine;
  current->ReceiveLineBreak(lineBreak);
}

void Qider::ReceiveEnd(std::uint64_t) {
  if (current == &asker)
    asker.ReceiveEnd(0);
}

// ---- QidReceiver -------------------------------------------------------------------------

QidReceiver::QidReceiver(LineReceiver& output_, InspectorContext* context, std::size_t answerLimit)
    : output(&output_), parser(output_, context, answerLimit), current(&output_) {}

void QidReceiver::Start(std::uint64_t offset) {
  current = &parser;
  atLineStart = true;
  parser.Start(offset);
}

void QidReceiver::Receive(ConstData text) {
  current->Receive(text);
  atLineStart = false;
}

void QidReceiver::ReceiveLineBreak(Range<unsigned long long> lineBreak) {
  current->ReceiveLineBreak(lineBreak);
  if (atLineStart && current != &parser)
    current = &parser;
  atLineStart = true;
}

void QidReceiver::ReceiveEnd(std::uint64_t offset) {
  if (!atLineStart)
    ReceiveLineBreak(kNoBreak);
  current->ReceiveEnd(offset);
}

// ---- AnalysisProcessor -------------------------------------------------------------------

AnalysisProcessor::AnalysisProcessor(std::uint64_t analysisId, const Site& site,
                                     InspectorContext* context)
    : AnalysisProcessor(analysisId, site.SiteFolder(), context) {}

AnalysisProcessor::AnalysisProcessor(std::uint64_t analysisId, const FileLocation& folder,
                                     InspectorContext* context)
    : pending(AnalysisResultLocation(folder, analysisId, cAnalysisTempExtension)),
      currentResults(AnalysisResultLocation(folder, analysisId, cAnalysisExtension)),
      results(pending, kResultsInMemory),
      writer(results, ConstData(MemoryFileCloser::crlf)),
      input(writer, context, kAnswerLimit) {
  writer.Start(0);
}

bool AnalysisProcessor::Differs() {
  return !SameContent(results, currentResults);
}

bool AnalysisProcessor::SaveDifferentResults() {
  try {
    if (results.Failed())
      return false;
    results.Start();
    bool haveCurrent = Exists(currentResults);
    if (results.Length() == 0 && !haveCurrent)
      return false;
    if (results.Length() == 0 || !haveCurrent || Differs()) {
      results.WriteToFile();
      return true;
    }
    // Unchanged. Results too large for memory were written while they were produced; a
    // pending copy equal to the current one would be reported again as a change.
    if (results.InFile())
      DeleteFile(pending);
    return false;
  } catch (...) {
    // Results that cannot be saved count as unchanged; the next analysis saves them again.
    return false;
  }
}

}  // namespace orv::evaluation

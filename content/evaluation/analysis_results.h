#pragma once

// Old-style analyses: question lines in, answer lines out, kept only when they changed.
//
//   QidAsker           evaluates one question: SetId, then the relevance text (Start,
//                      Receive), and ReceiveEnd writes its answer lines
//   Qider              reads question lines "q<id>: <relevance>" (or "Q"); any other line
//                      gives nothing; a "q<id>" line without a colon writes the id as it is
//   QidReceiver        the line receiver in front of a Qider
//   AnalysisProcessor  one run of one analysis: its answers collected in memory and written
//                      to "__<id>.qtp" (the pending results) only when they differ from
//                      "__<id>.qid" (the results last accepted by a report)
//
// Answer lines (each ended by the output's line break; values escaped by OutputEncoded):
//   <id>: <value>          a singular result
//   <id>m:                 a plural result, then <id>m: <value> per value
//   <id>e: None.           a singular result without a value
//   <id>[m]e: ...          a value longer than the answer limit (in characters)
//   <id>[m]e: <message>    a failed evaluation
//   <id>m:                 first for a plural result, then, with show type on:
//   <id>i: <type>          the type before coercion; then the values
//   <id>me: <message>      a plural question that failed after its "m" line
// A value of type "setting" ("name=value") is answered as the name and value each
// percent-encoded (unreserved characters plain), its length counted in bytes; one without
// "=" is the empty answer. A protected setting (foundation/settings/protected_settings.h) is
// answered
// "<id>[m]e: Protected setting value not reported.": its value is never read or written.
// When the report character set is not UTF-8 (AnswerCharacterSet), values are converted to
// it and every byte from 0x80 on is escaped; a value it cannot hold is logged and ends the
// question with an error line, a setting part it cannot hold is written
// "<unrepresentable in codepage {name}>".
//
// Failures: nothing of a question's parse or evaluation leaves QidAsker (an interruption
// of the evaluation passes). SaveDifferentResults catches every error and returns false.
//
// Threads: the main thread only.
//
// Example:
//   AnalysisProcessor run(1234, site, &context);
//   LineReceiver& in = run.GetLineReceiver();
//   in.Start(0);
//   in.Receive(ConstData("q1: exists file \"/etc/hosts\""));
//   in.ReceiveEnd(0);
//   bool changed = run.SaveDifferentResults();   // "__1234.qtp" written when changed

#include <cstdint>
#include <string>

#include "foundation/base/bytes/byte_set.h"
#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/lines.h"
#include "content/evaluation/expression_message_maker.h"
#include "content/evaluation/guard_receivers.h"
#include "content/evaluation/memory_file.h"
#include "foundation/files/file_location.h"

namespace orv::relevance_engine {
class InspectorContext;
}  // namespace orv::relevance_engine
namespace orv::registry {
class Site;
}  // namespace orv::registry

namespace orv::evaluation {

inline constexpr char cAnalysisTempExtension[] = ".qtp";
inline constexpr char cAnalysisExtension[] = ".qid";

// "__<analysisId><extension>" in folder.
files::FileLocation AnalysisResultLocation(const files::FileLocation& folder,
                                           std::uint64_t analysisId, const char* extension);

inline constexpr char kProtectedSettingMessage[] = "Protected setting value not reported.";

// The report character set answers are written in. The default is the agent's
// (ClientTranscode's report set); tests put in their own.
class AnswerCharacterSet {
 public:
  virtual ~AnswerCharacterSet();
  // Whether the report set is other than UTF-8 (values then need converting).
  virtual bool Required() const;
  virtual std::string Name() const;
  // The value in the report set; a failure is logged and thrown (CharacterSetResult).
  virtual std::string FromUTF8(base::ConstData utf8) const;
};

class QidAsker : public base::LineReceiver {
 public:
  // output is borrowed; context too (it must outlive the asker).
  QidAsker(base::LineReceiver& output, relevance_engine::InspectorContext* context,
           std::size_t answerLimit, bool showType);
  QidAsker(const QidAsker&) = delete;
  QidAsker& operator=(const QidAsker&) = delete;
  ~QidAsker() override;

  void SetId(base::ConstData id);
  // Null (the default): answers stay UTF-8. Borrowed.
  void SetCharacterSet(const AnswerCharacterSet* set) { characterSet = set; }
  // The last question's type (with show type on) began with "timed("; until the next Start.
  bool SawTimedValue() const { return sawTimedValue; }

  void Start(std::uint64_t offset) override;
  void Receive(base::ConstData text) override;
  // An answer is one line: a break inside it ends nothing.
  void ReceiveLineBreak(base::Range<unsigned long long>) override {}

  void ReceiveEnd(std::uint64_t offset) override;

 private:
  void Line(const char* marker, base::ConstData text, bool value);
  // False for a protected setting.
  bool SettingAnswer(base::ConstData value, std::string& answer) const;
  std::string EncodedSettingPart(const base::UStringRef<base::UTF8>& text) const;

  base::LineReceiver& output;
  const AnswerCharacterSet* characterSet = nullptr;
  bool sawTimedValue = false;
  vantelGuardReceiver guard;
  unsigned char messageBuffer[256];
  ExpressionMessageMaker messages;
  std::string id;
  std::size_t answerLimit;
  bool showType;
  bool started = false;
};

class Qider : public base::LineReceiver {
 public:
  // output is borrowed; context too.
  Qider(base::LineReceiver& output, relevance_engine::InspectorContext* context,
        std::size_t answerLimit);
  Qider(const Qider&) = delete;
  Qider& operator=(const Qider&) = delete;
  ~Qider() override;

  void Start(std::uint64_t offset) override;
  void Receive(base::ConstData text) override;
  void ReceiveLineBreak(base::Range<unsigned long long> lineBreak) override;
  void ReceiveEnd(std::uint64_t offset) override;

 private:
  using State = base::ConstData (Qider::*)(base::ConstData);
  // Each consumes a prefix of the input and returns the rest.
  base::ConstData StartALine(base::ConstData in);
  base::ConstData HandleFieldName(base::ConstData in);
  base::ConstData EatWhiteSpace(base::ConstData in);
  base::ConstData PassText(base::ConstData in);

  static constexpr unsigned kIdRoom = 40;
  const base::ByteSet* whiteSpace;
  State state;
  unsigned char idBytes[kIdRoom];
  unsigned idLength = 0;
  base::LineReceiver* current;
  base::LineReceiver& output;
  bool idTooLong = false;
  QidAsker asker;
};

class QidReceiver : public base::LineReceiver {
 public:
  QidReceiver(base::LineReceiver& output, relevance_engine::InspectorContext* context,
              std::size_t answerLimit);

  void Start(std::uint64_t offset) override;
  void Receive(base::ConstData text) override;
  void ReceiveLineBreak(base::Range<unsigned long long> lineBreak) override;
  void ReceiveEnd(std::uint64_t offset) override;

 private:
  base::LineReceiver* output;
  Qider parser;
  base::LineReceiver* current;
  bool atLineStart = true;
};

class AnalysisProcessor {
 public:
  // The result files in the site's folder.
  AnalysisProcessor(std::uint64_t analysisId, const registry::Site& site,
                    relevance_engine::InspectorContext* context);
  // The result files in folder.
  AnalysisProcessor(std::uint64_t analysisId, const files::FileLocation& folder,
                    relevance_engine::InspectorContext* context);
  AnalysisProcessor(const AnalysisProcessor&) = delete;
  AnalysisProcessor& operator=(const AnalysisProcessor&) = delete;

  base::LineReceiver& GetLineReceiver() { return input; }
  // True when the pending results were written (they differ from the current ones).
  bool SaveDifferentResults();

  const files::FileLocation& PendingLocation() const { return pending; }
  const files::FileLocation& CurrentLocation() const { return currentResults; }

 private:
  bool Differs();

  files::FileLocation pending;
  files::FileLocation currentResults;
  MemoryFile results;
  MemoryFileCloser writer;
  QidReceiver input;
};

}  // namespace orv::evaluation

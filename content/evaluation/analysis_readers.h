#pragma once

// Readers of analysis content into an AnalysisPropertyList.
//
//   AnalysisTemplateReceiver
//                     reads the property parts (application/x-velkor-devuvazi-property) of
//                     an analysis template and records each, with its evaluation interval
//                     and the byte range of its relevance, through SetMatchingPropertyItems
//   AnalysisTemplatePragleReceiver
//                     reads one analysis message from its message file (Parse) and hands
//                     the body of its analysis-template part
//                     (application/x-velkor-analysis-template) to an AnalysisTemplateReceiver
//   AnalysisReceiver  walks a message whose parts reference properties reported under a
//                     result id of their own (application/x-velkor-devuvazi-property-
//                     reference) and adds each such part to the list
//
// A part is added when its "pragle-context", "x-result-id" and "x-property-id" are usable
// numbers (spaces and tabs inside are skipped; any other non-digit makes one unusable), its
// "site-context" is not empty, its type is the reference type, its result id is not 0 and
// the list does not already hold that result id (an entry it holds is marked valid again).
// "x-keep-statistics" equal to "true" in any letter case makes it statistical. Every part
// starts with empty values; "site-context" is kept to 1024 bytes, "x-keep-statistics" to 32,
// the rest dropped.
//
// A template property part is recorded when its "x-property-id" is a run of digits within
// 64 bits; a "x-relevance-evaluation-period" that is no interval text leaves it without an
// interval. Its range is the part's body to its end, counted from the start of the message
// file (offsets the walker sees are counted from the location's range begin); one beyond
// 32 bits raises RequiredValueWouldOverflow.
//
// Failures: parts that do not qualify are skipped silently; errors of the list (NoSuchSite)
// and of the walker pass on.
//
// Threads: the main thread only.
//
// Example:
//   AnalysisReceiver reader(list);
//   MessagePartMaker walker(reader);
//   MessageMaker message(walker);
//   LineMaker lines(message);
//   StartReceiveAndEnd(lines, messageText);
//   reader.GetSiteContext();            // the last part's "site-context"

#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/lines.h"
#include "foundation/base/bytes/message_maker.h"
#include "foundation/base/numbers/numeral.h"
#include "content/evaluation/analysis_property_list.h"
#include "trust/mime/multipart.h"
#include "trust/mime/structured_field.h"

namespace orv::evaluation {

// Collects at most a fixed number of bytes; the rest is dropped.
class CappedTextReceiver : public base::DataReceiver {
 public:
  using base::DataReceiver::Receive;
  explicit CappedTextReceiver(std::size_t room) : room(room) {}
  void Start() override {}  // Clear() empties it
  void Receive(base::ConstData d) override;
  void ReceiveEnd() override {}  // the owner reads Text()
  void Clear() { text.clear(); }
  base::ConstData Text() const { return base::ConstData(text.data(), text.data() + text.size()); }
  bool IsTrue() const;  // "true" ignoring ASCII case

 private:
  std::size_t room;
  std::string text;
};

class AnalysisReceiver : public mime::MessagePartReceiver {
 public:
  static constexpr std::size_t siteContextRoom = 1024;
  static constexpr std::size_t keepStatisticsRoom = 32;

  explicit AnalysisReceiver(AnalysisPropertyList& list);
  AnalysisReceiver(const AnalysisReceiver&) = delete;
  AnalysisReceiver& operator=(const AnalysisReceiver&) = delete;
  ~AnalysisReceiver() override;

  base::ConstData GetSiteContext() const { return siteContext.Text(); }
  // Meaningful only when the last part's value was usable.
  std::uint64_t GetPragleID() const { return pragleContext.Value(); }

  void Start(std::uint64_t offset) override;
  base::DataReceiver& StartField(std::uint64_t offset, base::ConstData name) override;
  void EndField(std::uint64_t) override {}  // each value went to its reader
  base::LineReceiver& StartBody(std::uint64_t offset) override;
  void ReceiveEnd(std::uint64_t) override {}  // each part was added at its body
  bool RecurseStartBody(std::uint64_t offset, mime::MIMEType& type) override;
  void RecurseEnd(std::uint64_t, mime::MIMEType&) override {}  // a nested part keeps nothing here
  mime::MessageSplitterFactory& SplitterFactory(mime::MIMEType&) override { return factory; }

 private:
  AnalysisPropertyList& list;
  mime::ContentTypeReceiver contentType;
  mime::StructuredFieldMaker contentTypeField;
  base::Uint64Maker pragleContext;
  base::Uint64Maker propertyId;
  base::Uint64Maker resultId;
  CappedTextReceiver siteContext{siteContextRoom};
  CappedTextReceiver keepStatistics{keepStatisticsRoom};
  mime::DigestSplitterFactory factory;
};

class MessageLocation;

class AnalysisTemplateReceiver : public mime::MessagePartReceiver {
 public:
  static constexpr std::size_t keepStatisticsRoom = 32;

  // list and location are borrowed.
  AnalysisTemplateReceiver(AnalysisPropertyList& list, const MessageLocation& location, bool add);
  AnalysisTemplateReceiver(const AnalysisTemplateReceiver&) = delete;
  AnalysisTemplateReceiver& operator=(const AnalysisTemplateReceiver&) = delete;
  ~AnalysisTemplateReceiver() override;

  void Start(std::uint64_t offset) override;
  base::DataReceiver& StartField(std::uint64_t offset, base::ConstData name) override;
  void EndField(std::uint64_t) override {}  // each value went to its reader
  base::LineReceiver& StartBody(std::uint64_t offset) override;
  void ReceiveEnd(std::uint64_t offset) override;
  bool RecurseStartBody(std::uint64_t offset, mime::MIMEType& type) override;
  void RecurseEnd(std::uint64_t, mime::MIMEType&) override {}  // a nested part keeps nothing here
  mime::MessageSplitterFactory& SplitterFactory(mime::MIMEType&) override { return factory; }
  void Reset() override;

 private:
  // Room for texts far longer than any valid id or interval, so a cut one stays invalid.
  static constexpr std::size_t textRoom = 4096;

  AnalysisPropertyList& list;
  const MessageLocation& location;
  bool pending = false;
  std::uint64_t bodyOffset = 0;
  mime::DigestSplitterFactory factory;
  mime::ContentTypeReceiver contentType;
  mime::StructuredFieldMaker contentTypeField;
  CappedTextReceiver propertyId{textRoom};
  CappedTextReceiver evaluationPeriod{textRoom};
  CappedTextReceiver keepStatistics{keepStatisticsRoom};
  bool add;
};

class AnalysisTemplatePragleReceiver : public mime::MessagePartReceiver {
 public:
  // location and target are borrowed.
  AnalysisTemplatePragleReceiver(const MessageLocation& location, AnalysisTemplateReceiver& target);
  AnalysisTemplatePragleReceiver(const AnalysisTemplatePragleReceiver&) = delete;
  AnalysisTemplatePragleReceiver& operator=(const AnalysisTemplatePragleReceiver&) = delete;
  ~AnalysisTemplatePragleReceiver() override;

  // Reads the location's bytes from its message file, through the pool of open files.
  void Parse();

  void Start(std::uint64_t offset) override;
  base::DataReceiver& StartField(std::uint64_t offset, base::ConstData name) override;
  void EndField(std::uint64_t) override {}  // each value went to its reader
  base::LineReceiver& StartBody(std::uint64_t offset) override;
  void ReceiveEnd(std::uint64_t) override {}  // the target was told at the body
  bool RecurseStartBody(std::uint64_t offset, mime::MIMEType& type) override;
  void RecurseEnd(std::uint64_t, mime::MIMEType&) override {}  // a nested part keeps nothing here
  mime::MessageSplitterFactory& SplitterFactory(mime::MIMEType&) override { return factory; }
  void Reset() override;

 private:
  static constexpr std::size_t readSize = 1024;

  const MessageLocation& location;
  AnalysisTemplateReceiver& target;
  mime::DigestSplitterFactory factory;
  mime::ContentTypeReceiver contentType;
  mime::StructuredFieldMaker contentTypeField;
  mime::MessagePartMaker innerWalker;
  base::MessageMaker innerMessage;
};

// The multipart bodies the analysis readers enter: digest, related and signed.
bool AnalysisReadersEnter(const mime::MIMEType& type);

}  // namespace orv::evaluation

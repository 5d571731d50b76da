#include "content/evaluation/analysis_readers.h"

#include <algorithm>

#include "foundation/base/errors/required_value_would_overflow.h"
#include "foundation/base/numbers/null_or.h"
#include "foundation/base/time/interval_text.h"
#include "content/evaluation/message_location.h"
#include "foundation/files/url.h"
#include "foundation/files/open_file.h"
#include "trust/registry/message_file.h"
#include "trust/registry/open_file_pool.h"
#include "trust/registry/site.h"

namespace orv::evaluation {

using namespace orv::mime;
using namespace orv::registry;
using namespace orv::base;
using namespace orv::files;

void CappedTextReceiver::Receive(ConstData d) {
  std::size_t take = std::min<std::size_t>(d.Length(), room - text.size());
  text.append(reinterpret_cast<const char*>(d.Start()), take);
}

bool CappedTextReceiver::IsTrue() const {
  static const char t[] = "true";
  if (text.size() != 4)
    return false;
  for (std::size_t i = 0; i < 4; ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
    if (c != t[i])
      return false;
  }
  return true;
}

bool AnalysisReadersEnter(const MIMEType& type) {
  return type == MIMEType::MultipartDigest || type == MIMEType::MultipartRelated ||
         type == MIMEType::MultipartSigned;
}

AnalysisReceiver::AnalysisReceiver(AnalysisPropertyList& list_)
    : list(list_), contentTypeField(contentType) {}

AnalysisReceiver::~AnalysisReceiver() = default;

void AnalysisReceiver::Start(std::uint64_t) {
  contentType.Reset(MIMEType::TextPlain);
  pragleContext.Start();
  propertyId.Start();
  resultId.Start();
  siteContext.Clear();
  keepStatistics.Clear();
}

DataReceiver& AnalysisReceiver::StartField(std::uint64_t, ConstData name) {
  if (name == ConstData("content-type"))
    return contentTypeField;
  if (name == ConstData("pragle-context"))
    return pragleContext;
  if (name == ConstData("site-context"))
    return siteContext;
  if (name == ConstData("x-keep-statistics"))
    return keepStatistics;
  if (name == ConstData("x-property-id"))
    return propertyId;
  if (name == ConstData("x-result-id"))
    return resultId;
  return DataReceiver::Ignore();
}

LineReceiver& AnalysisReceiver::StartBody(std::uint64_t) {
  if (pragleContext.Usable() && resultId.Usable() && propertyId.Usable() &&
      siteContext.Text().Length() != 0 &&
      contentType.Type() == MIMEType::ApplicationXVelkorDeVuvaziPropertyReference &&
      resultId.Value() != 0 && !list.ExistsProperty(resultId.Value(), true)) {
    list.AddAnalysisProperty(resultId.Value(), URL(siteContext.Text()), pragleContext.Value(),
                             propertyId.Value(), keepStatistics.IsTrue(), false);
  }
  return LineReceiver::Ignore();
}

bool AnalysisReceiver::RecurseStartBody(std::uint64_t, MIMEType& type) {
  return AnalysisReadersEnter(type);
}

// ---- AnalysisTemplateReceiver ------------------------------------------------------------

AnalysisTemplateReceiver::AnalysisTemplateReceiver(AnalysisPropertyList& list_,
                                                   const MessageLocation& location_, bool add_)
    : list(list_), location(location_), contentTypeField(contentType), add(add_) {}

AnalysisTemplateReceiver::~AnalysisTemplateReceiver() = default;

void AnalysisTemplateReceiver::Start(std::uint64_t) {
  Reset();
}

void AnalysisTemplateReceiver::Reset() {
  contentType.Reset(MIMEType::TextPlain);
  propertyId.Clear();
  evaluationPeriod.Clear();
  keepStatistics.Clear();
}

DataReceiver& AnalysisTemplateReceiver::StartField(std::uint64_t, ConstData name) {
  pending = false;
  if (name == ConstData("content-type"))
    return contentTypeField;
  if (name == ConstData("x-keep-statistics"))
    return keepStatistics;
  if (name == ConstData("x-property-id"))
    return propertyId;
  if (name == ConstData("x-relevance-evaluation-period"))
    return evaluationPeriod;
  return DataReceiver::Ignore();
}

LineReceiver& AnalysisTemplateReceiver::StartBody(std::uint64_t offset) {
  pending = contentType.Type() == MIMEType::ApplicationXVelkorDeVuvaziProperty;
  if (pending)
    bodyOffset = offset;
  return LineReceiver::Ignore();
}

void AnalysisTemplateReceiver::ReceiveEnd(std::uint64_t end) {
  if (!pending)
    return;
  pending = false;
  unsigned long long id = 0;
  if (propertyId.Text().Length() == 0 || !ConstDataToUint64(propertyId.Text(), id))
    return;
  TimeInterval interval;
  if (evaluationPeriod.Text().Length() != 0) {
    NullOr<TimeInterval> parsed = TryTextToInterval(evaluationPeriod.Text());
    if (!parsed.IsNull())
      interval = *parsed;
  }
  const std::uint64_t base = location.RangeBegin();
  const std::uint64_t begin = bodyOffset + base;
  const std::uint64_t stop = end + base;
  if (begin > 0xFFFFFFFFu || stop > 0xFFFFFFFFu || bodyOffset > 0xFFFFFFFFu || end > 0xFFFFFFFFu)
    throw RequiredValueWouldOverflow();
  const MessageFile& file = location.File();
  UStringRef<UTF8> locator = file.GetSite().SiteLocatorDecoded();
  URL siteURL(ConstData(locator.begin(), locator.end()));
  list.SetMatchingPropertyItems(
      add, siteURL, location.ContentId(), id, keepStatistics.IsTrue(), interval,
      Range<unsigned>{static_cast<unsigned>(begin), static_cast<unsigned>(stop)}, file.Date());
}

bool AnalysisTemplateReceiver::RecurseStartBody(std::uint64_t, MIMEType& type) {
  return AnalysisReadersEnter(type);
}

// ---- AnalysisTemplatePragleReceiver ------------------------------------------------------

AnalysisTemplatePragleReceiver::AnalysisTemplatePragleReceiver(const MessageLocation& location_,
                                                               AnalysisTemplateReceiver& target_)
    : location(location_),
      target(target_),
      contentTypeField(contentType),
      innerWalker(target_),
      innerMessage(innerWalker) {}

AnalysisTemplatePragleReceiver::~AnalysisTemplatePragleReceiver() = default;

void AnalysisTemplatePragleReceiver::Parse() {
  MessageFile& file = location.File();
  PoolUse<OpenFileCache> use(file);
  MessagePartMaker walker(*this);
  MessageMaker message(walker);
  LineMaker lines(message);
  unsigned char buffer[readSize];
  FileReadingLoop loop(Data(buffer, buffer + sizeof buffer), file.ReadingPath(),
                       location.RangeBegin(), location.RangeEnd());
  // Offsets count from the start of the analysis message.
  lines.Start(0);
  for (; !loop.Done(); ++loop)
    lines.Receive(loop.Chunk());
  lines.ReceiveEnd();
}

void AnalysisTemplatePragleReceiver::Start(std::uint64_t) {
  Reset();
}

void AnalysisTemplatePragleReceiver::Reset() {
  contentType.Reset(MIMEType::TextPlain);
}

DataReceiver& AnalysisTemplatePragleReceiver::StartField(std::uint64_t, ConstData name) {
  if (name == ConstData("content-type"))
    return contentTypeField;
  return DataReceiver::Ignore();
}

LineReceiver& AnalysisTemplatePragleReceiver::StartBody(std::uint64_t) {
  if (contentType.Type() == MIMEType::ApplicationXVelkorAnalysisTemplate)
    return innerMessage;
  return LineReceiver::Ignore();
}

bool AnalysisTemplatePragleReceiver::RecurseStartBody(std::uint64_t, MIMEType& type) {
  return AnalysisReadersEnter(type);
}

}  // namespace orv::evaluation

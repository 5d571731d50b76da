#include "content/evaluation/analysis_readers.h"

#include <algorithm>

#include "files/url.h"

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

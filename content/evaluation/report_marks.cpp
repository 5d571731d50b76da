#include "content/evaluation/report_marks.h"

#include "content/evaluation/advice_list.h"
#include "foundation/base/seams/report_pending.h"

namespace orv::evaluation {

void CarriedReportMarks::Carry(const AdviceList& index, std::uint32_t i) {
  if (i >= index.Count())
    return;
  const MessageLocation& entry = index[i];
  if (!entry.Has(MessageFlag::userNotify))
    return;
  marks_.push_back({entry.ContentId(), entry.ReportMarkSerial()});
}

void CarriedReportMarks::Succeeded(AdviceList& index) {
  while (!marks_.empty()) {
    const Mark& mark = marks_.back();
    index.ClearReportMark(mark.contentId, mark.serial);
    marks_.pop_back();
  }
}

bool AdviceList::ClearReportMark(unsigned long long id, std::uint64_t serial) {
  const auto& byId = ById();
  auto found = byId.find(id);
  if (found == byId.end())
    return false;
  for (std::uint32_t i : found->second) {
    MessageLocation& entry = entries_[i];
    if (!entry.Has(MessageFlag::userNotify))
      continue;
    if (entry.ReportMarkSerial() == serial) {
      entry.SetUserNotify(false);
      return true;
    }
    // Marked again after the report took its line: the change waits for the next one.
    base::MarkReportPendingForTheNextReport();
  }
  return false;
}

}  // namespace orv::evaluation

#include "foundation/base/seams/report_pending.h"

#include <atomic>

namespace orv::base {
namespace {
std::atomic<std::uint64_t> marks{0};
std::atomic<std::uint64_t> cleared{0};
thread_local int ownChanges = 0;
thread_local std::uint64_t heldMarks = 0;  // marks this thread made inside a scope
}  // namespace

ReportOwnChanges::ReportOwnChanges() : held_(heldMarks) {
  ++ownChanges;
}

ReportOwnChanges::~ReportOwnChanges() {
  --ownChanges;
  if (!done_ && heldMarks != held_ && ownChanges == 0)
    MarkReportPending();
}

bool ReportOwnChanges::Marked() const {
  return heldMarks != held_;
}

void MarkReportPending() {
  if (ownChanges > 0) {
    ++heldMarks;
    return;
  }
  marks.fetch_add(1, std::memory_order_relaxed);
}

void MarkReportPendingForTheNextReport() {
  marks.fetch_add(1, std::memory_order_relaxed);
}

bool ReportPendingMarked() {
  return marks.load(std::memory_order_relaxed) != cleared.load(std::memory_order_relaxed);
}

std::uint64_t ReportPendingSerial() {
  return marks.load(std::memory_order_relaxed);
}

void ClearReportPending(std::uint64_t serial) {
  std::uint64_t now = cleared.load(std::memory_order_relaxed);
  while (now < serial && !cleared.compare_exchange_weak(now, serial, std::memory_order_relaxed)) {
  }
}

}  // namespace orv::base

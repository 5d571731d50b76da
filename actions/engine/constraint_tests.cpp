#include "actions/engine/constraint_tests.h"

#include <cstdint>
#include <stdexcept>

#include "foundation/base/text/text_ops.h"
#include "foundation/base/time/time_text.h"

namespace orv::action_engine {

using namespace orv::mime;
using namespace orv::base;

namespace {

UStringRef<UTF8> View(const std::string& s) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

std::string Zone(const ActionGroupHeaderSet& headers) {
  return headers.useUtc != 0 ? constraint_texts::universal : constraint_texts::local;
}

// Evaluates text; on false moves it into output.
bool Evaluated(GuardReceiverBase& receiver, const std::string& text, CopiedUString<UTF8>& output) {
  if (EvaluateConstraintText(receiver, View(text)))
    return true;
  output = View(text);
  return false;
}

std::string Quoted(ConstData value) {
  return QuoteForRelevance(value);
}

}  // namespace

bool EvaluateConstraintText(GuardReceiverBase& receiver, const UStringRef<UTF8>& text) {
  receiver.Reset();
  receiver.Start();
  receiver.ReceiveUTF8(text);
  receiver.ReceiveEnd();
  receiver.Test();
  return receiver.IsRelevant();
}

std::string MakeTimeRelevance(const TimeOfDay& time, bool atOrAfter, bool utc) {
  return std::string("((now - ") + (utc ? constraint_texts::universal : constraint_texts::local) +
         " time \"1 jan 1970 00:00:00\") mod day " + (atOrAfter ? ">=" : "<=") + " (" +
         std::to_string(unsigned(time.hour)) + " * hour + " +
         std::to_string(unsigned(time.minute)) + "  * minute))";
}

bool TimeRangeToTimesOfDay(ConstData text, TimeOfDay& start, TimeOfDay& end) {
  std::size_t n = text.Length();
  if (n < 17)
    return false;
  const auto* b = text.begin();
  try {
    TimeOfDay s = TextToTimeOfDay(UStringRef<UTF8>(b, b + 8));
    TimeOfDay e = TextToTimeOfDay(UStringRef<UTF8>(b + n - 8, b + n));
    start = s;
    end = e;
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool TestActivationConstraint(GuardReceiverBase& receiver, const ActionGroupHeaderSet& headers,
                              CopiedUString<UTF8>& output) {
  if (headers.activationConstraint.SizeInUnits() == 0)
    return true;
  if (EvaluateConstraintText(receiver, headers.activationConstraint.Ref()))
    return true;
  output = headers.activationConstraint.Ref();
  return false;
}

bool TestTimeRangeConstraint(GuardReceiverBase& receiver, const ActionGroupHeaderSet& headers,
                             CopiedUString<UTF8>& output) {
  std::string text;
  bool utc = headers.useUtc != 0;
  TimeOfDay start, end;
  if (headers.timeRange.Used().Length() != 0 &&
      TimeRangeToTimesOfDay(headers.timeRange.Used(), start, end)) {
    bool wholeDay = start.hour == 0 && start.minute == 0 && end.hour == 23 && end.minute == 59;
    if (!wholeDay) {
      text = "( (" + MakeTimeRelevance(start, true, utc) +
             (end < start ? " ) OR ( " : " ) AND ( ") + MakeTimeRelevance(end, false, utc) + " ) )";
    }
  }
  if (headers.dayOfWeekConstraint.Used().Length() != 0) {
    if (!text.empty())
      text += " AND ";
    text += "( " + Quoted(headers.dayOfWeekConstraint.Used()) + " contains first 3 of (now as " +
            Zone(headers) + " string) )";
  }
  if (text.empty())
    return true;
  return Evaluated(receiver, text, output);
}

bool TestStartTimeConstraint(GuardReceiverBase& receiver, const ActionGroupHeaderSet& headers,
                             CopiedUString<UTF8>& output) {
  if (headers.startTime.Used().Length() == 0)
    return true;
  std::string text = "(apparent registration server time > " + Zone(headers) + " time " +
                     Quoted(headers.startTime.Used()) + ")";
  return Evaluated(receiver, text, output);
}

bool TestActiveUserConstraint(GuardReceiverBase& receiver, const ActionGroupHeaderSet& headers,
                              CopiedUString<UTF8>& output) {
  ConstData value = headers.activeUserRequirement.Used();
  if (value.Length() == 0)
    return true;
  std::string v(value.begin(), value.end());
  if (v == "RequireUser")
    return Evaluated(receiver, "exists current user", output);
  if (v == "RequireNoUser")
    return Evaluated(receiver, "not exists current user", output);
  if (v == "None")
    return true;
  output = U8("false");
  return false;
}

bool TestUserConstraint(UILoginState& logins, const ActionGroupHeaderSet& headers, unsigned& count,
                        bool& hasUI, CopiedUString<UTF8>& output) {
  ConstData value = headers.activeUserRequirement.Used();
  std::string v(value.begin(), value.end());
  bool ui = headers.ui1.Used().Length() != 0;
  bool ok;
  if (v.empty() || v == "None") {
    ok = true;
  } else if (v == "RequireUser") {
    ok = ui || logins.ExistsUILocalLogin() ||
         (headers.uiRemoteConsoles != 0 && logins.ExistsUIRemoteLogin());
  } else if (v == "RequireNoUser") {
    if (logins.ExistsUILocalLogin())
      ok = false;
    else
      ok = headers.uiRemoteConsoles == 0 || !logins.ExistsUIRemoteLogin();
  } else {
    ok = false;
  }
  if (!ok) {
    output = View(v);
    count = headers.uiRemoteConsoles;
    hasUI = ui;
  }
  return ok;
}

bool TestRetryCountConstraint(GuardReceiverBase& receiver, const ActionGroupHeaderSet& headers,
                              CopiedUString<UTF8>& output) {
  if (!headers.retryLimitValid)
    return true;
  return Evaluated(receiver, "active count of action <= " + std::to_string(headers.retryLimit),
                   output);
}

bool TestRetryDelayConstraint(GuardReceiverBase& receiver, const ActionGroupHeaderSet& headers,
                              CopiedUString<UTF8>& output) {
  std::int64_t us = headers.ActionRetryDelay().Microseconds();
  if (us == 0) {
    if (!headers.ActionRetryDelayIsAfterReboot())
      return true;
    return Evaluated(receiver,
                     "(active count of action = 0) OR (not exists active start time of action) "
                     "OR (boot time of operating system > active start time of action)",
                     output);
  }
  std::int64_t minutes = us / 60000000;
  if (minutes < 0 || minutes > std::int64_t(UINT32_MAX)) {
    output = U8("false");
    return false;
  }
  return Evaluated(receiver,
                   "(active count of action = 0) OR (not exists active start time of action) "
                   "OR ((now - active start time of action) > (" +
                       std::to_string(minutes) + " * minute))",
                   output);
}

bool TestPelmRetryConstraint(GuardReceiverBase& receiver, const ActionGroupHeaderSet&,
                             CopiedUString<UTF8>&) {
  return EvaluateConstraintText(receiver, U8("active count of action = 0"));
}

bool TestTryCountConstraint(GuardReceiverBase& receiver, const ActionGroupHeaderSet& headers,
                            CopiedUString<UTF8>& output) {
  if (!headers.tryLimitValid)
    return true;
  std::string text = "(active count of action > 0) OR (";
  text += headers.tryLimit == 0
              ? std::string("true)")
              : "first active count of action < " + std::to_string(headers.tryLimit) + ")";
  return Evaluated(receiver, text, output);
}

bool TestActionDependencyConstraint(GuardReceiverBase&, const ActionGroupHeaderSet&,
                                    CopiedUString<UTF8>&) {
  return true;
}

bool TestLockedConstraint(GuardReceiverBase& receiver, const ActionGroupHeaderSet&,
                          CopiedUString<UTF8>& output) {
  static const std::string text = "(not locked of action lock state)";
  return Evaluated(receiver, text, output);
}

bool TestMinimumRequiredVersionConstraint(GuardReceiverBase& receiver,
                                          const ActionGroupHeaderSet& headers,
                                          CopiedUString<UTF8>& output) {
  ConstData value = headers.minimumRequiredClientVersion.Used();
  if (value.Length() == 0)
    return true;
  return Evaluated(receiver, "(version of client >= " + Quoted(value) + ")", output);
}

}  // namespace orv::action_engine

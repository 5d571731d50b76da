#include "programs/ui/action_summary.h"

#include <array>
#include <string>

#include "foundation/base/format/format_override.h"
#include "foundation/base/format/value_formatters.h"
#include "programs/ui/action_request_store.h"

using namespace orv::messages;
using namespace orv::base;

namespace orv::xorvclientui {

namespace {

enum Wording { kSingle, kSelected, kAllPending, kWordings };
enum FirstSentence { kNoFirst, kSave, kRestart, kSaveRestart, kShutdown, kSaveShutdown, kFirsts };
enum DeadlineClass { kNoDeadline, kWithin, kNow, kAutomatic, kDeadlineClasses };

// The sentences of each wording; the texts of the catalogue are made of them.
constexpr const char* kFirstSentences[kFirsts][kWordings] = {
    {"", "", ""},
    {"You should save your work before taking this action.",
     "You should save your work before taking the selected actions.",
     "You should save your work before taking these actions."},
    {"This action will require a system restart.",
     "The selected actions will require a system restart when they are complete.",
     "The pending actions will require a system restart when they are complete."},
    {"You should save your work before taking this action, as it will require a system restart.",
     "You should save your work before taking the selected actions, as they will require a "
     "system restart when they are complete.",
     "You should save your work before taking these actions, as they will require a system "
     "restart when they are complete."},
    {"This action will require a system shutdown.",
     "The selected actions will require a system shutdown when they are complete.",
     "The pending actions will require a system shutdown when they are complete."},
    {"You should save your work before taking this action, as it will require a system "
     "shutdown.",
     "You should save your work before taking the selected actions, as they will require a "
     "system shutdown when they are complete.",
     "You should save your work before taking these actions, as they will require a system "
     "shutdown when they are complete."},
};

constexpr const char* kDeadlineSentences[kDeadlineClasses][kWordings] = {
    {"", "", ""},
    {"You must take this action within {DeadlineText}.",
     "There is at least one selected action you must take within {DeadlineText}.",
     "There is at least one action you must take within {DeadlineText}."},
    {"You must take this action now.", "There is at least one selected action you must take now.",
     "There is at least one action you must take now."},
    {"This action will run automatically in {DeadlineText}.",
     "At least one of the selected actions will run automatically in {DeadlineText}.",
     "At least one of these actions will run automatically in {DeadlineText}."},
};

UStringRef<UTF8> View(const std::string& s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

// One text of a catalogue: its key and the format looked up for it.
struct Entry {
  std::string key;
  std::string format;
};

struct Catalogue {
  std::array<std::array<Entry, kDeadlineClasses>, kFirsts> entries;
};

Catalogue MakeCatalogue(Wording wording) {
  Catalogue c;
  for (int f = 0; f < kFirsts; ++f)
    for (int d = 0; d < kDeadlineClasses; ++d) {
      std::string first = kFirstSentences[f][wording];
      std::string deadline = kDeadlineSentences[d][wording];
      std::string key = first.empty()      ? deadline
                        : deadline.empty() ? first
                                           : first + "  " + deadline;
      Entry& e = c.entries[f][d];
      e.key = key;
      if (!key.empty()) {
        FormatPlusArguments<0> looked = UFormat(View(key), View(key));
        e.format.assign(reinterpret_cast<const char*>(looked.format.begin()),
                        looked.format.SizeInUnits());
      }
    }
  return c;
}

// The single-request catalogue, and the set catalogue of the two other wordings; each made
// on its first use.
const Catalogue& SingleCatalogue() {
  static const Catalogue c = MakeCatalogue(kSingle);
  return c;
}
const Catalogue& SetCatalogue(bool allPending) {
  static const std::array<Catalogue, 2> c = {MakeCatalogue(kSelected), MakeCatalogue(kAllPending)};
  return c[allPending ? 1 : 0];
}

FirstSentence FirstOf(bool save, bool restart, bool shutdown) {
  if (restart)
    return save ? kSaveRestart : kRestart;
  if (shutdown)
    return save ? kSaveShutdown : kShutdown;
  return save ? kSave : kNoFirst;
}

DeadlineClass ClassOf(const std::optional<Instant>& deadline, bool automatic, Instant now) {
  if (!deadline)
    return kNoDeadline;
  if (automatic)
    return kAutomatic;
  return *deadline < now + TimeInterval::Minute() * 5 ? kNow : kWithin;
}

AutoUString<UTF8> Expand(const Entry& entry, DeadlineClass d,
                         const std::optional<Instant>& deadline, bool automatic, Instant now) {
  if (entry.key.empty())
    return AutoUString<UTF8>();
  FormatPlusArguments<0> format(View(entry.key), View(entry.format));
  if (d == kWithin || d == kAutomatic) {
    AutoUString<UTF8> text = FormattedDeadline(*deadline, now, automatic, false);
    return MakeUString(format + text.Ref());
  }
  return MakeUString(format);
}

AutoUString<UTF8> Number(int64_t n) {
  return base::UnixPlatform::FormattedNumber(static_cast<unsigned long long>(n));
}

AutoUString<UTF8> Fixed(const UStringRef<UTF8>& key) {
  return MakeUString(UFormat(key, key));
}

AutoUString<UTF8> Counted(const UStringRef<UTF8>& key, int64_t n) {
  AutoUString<UTF8> number = Number(n);
  return MakeUString(UFormat(key, key) + number.Ref());
}

}  // namespace

AutoUString<UTF8> ActionSummaryAt(const SummaryFacts& r, Instant now) {
  FirstSentence f = FirstOf(r.requestSave, r.restart, r.shutdown);
  DeadlineClass d = ClassOf(r.deadline, r.forceRun, now);
  return Expand(SingleCatalogue().entries[f][d], d, r.deadline, r.forceRun, now);
}

AutoUString<UTF8> ActionSummaryAt(const std::vector<SummaryFacts>& requests, bool allPending,
                                  Instant now) {
  bool save = false, restart = false, shutdown = false, automatic = false;
  std::optional<Instant> earliest;
  for (const SummaryFacts& r : requests) {
    save = save || r.requestSave;
    restart = restart || r.restart;
    shutdown = shutdown || r.shutdown;
    if (r.deadline && (!earliest || *r.deadline < *earliest)) {
      earliest = r.deadline;
      automatic = r.forceRun;
    }
  }
  // In a set, shutdown prevails over restart.
  FirstSentence f = FirstOf(save, restart && !shutdown, shutdown);
  DeadlineClass d = ClassOf(earliest, automatic, now);
  return Expand(SetCatalogue(allPending).entries[f][d], d, earliest, automatic, now);
}

AutoUString<UTF8> FormattedDeadline(const TimeInterval& remaining, bool autoRun, bool fromNow) {
  const int64_t t = remaining.Microseconds();
  const int64_t second = TimeInterval::Second().Microseconds();
  const int64_t minute = TimeInterval::Minute().Microseconds();
  const int64_t hour = TimeInterval::Hour().Microseconds();
  const int64_t day = TimeInterval::Day().Microseconds();
  if (t < 0) {
    if (!autoRun)
      return Fixed(U8("Overdue"));
    return fromNow ? Fixed(U8("Running...")) : Counted(U8("{seconds} seconds"), 0);
  }
  AutoUString<UTF8> text;
  if (t > day) {
    int64_t n = t / day + (t % day > day / 2 ? 1 : 0);
    text = n == 1 ? Fixed(U8("1 day")) : Counted(U8("{days} days"), n);
  } else if (t > hour) {
    int64_t n = t / hour + (t % hour > hour / 2 ? 1 : 0);
    text = n == 1 ? Fixed(U8("1 hour")) : Counted(U8("{hours} hours"), n);
  } else if (t > 5 * minute) {
    text = Counted(U8("{minutes} minutes"), t / minute);
  } else if (!autoRun) {
    return Fixed(U8("Now"));
  } else {
    int64_t m = t / minute;
    int64_t s = (t % minute) / second;
    AutoUString<UTF8> minutes = Number(m);
    AutoUString<UTF8> seconds = Number(s);
    if (m == 0) {
      text = s == 1 ? Fixed(U8("1 second")) : Counted(U8("{seconds} seconds"), s);
    } else if (m == 1) {
      text =
          s == 1 ? Fixed(U8("1 minute, 1 second")) : Counted(U8("1 minute, {seconds} seconds"), s);
    } else if (s == 1) {
      text = Counted(U8("{minutes} minutes, 1 second"), m);
    } else {
      static constexpr char kKey[] = "{minutes} minutes, {seconds} seconds";
      text = MakeUString(UFormat(U8(kKey), U8(kKey)) + minutes.Ref() + seconds.Ref());
    }
  }
  if (!fromNow)
    return text;
  static constexpr char kFromNow[] = "{time} from now";
  return MakeUString(UFormat(U8(kFromNow), U8(kFromNow)) + text.Ref());
}

AutoUString<UTF8> FormattedDeadline(const Instant& deadline, const Instant& now, bool autoRun,
                                    bool fromNow) {
  return FormattedDeadline(deadline - now, autoRun, fromNow);
}

SummaryFacts FactsOf(const ActionRequest& request) {
  SummaryFacts f;
  f.id = request.id;
  f.requestSave = request.requestSave;
  f.restart = request.restart;
  f.shutdown = request.shutdown;
  f.forceRun = request.forceRun;
  NullOr<Instant> deadline = request.Deadline();
  if (!deadline.IsNull())
    f.deadline = *deadline;
  return f;
}

AutoUString<UTF8> ActionSummary(const ActionRequest& request) {
  return ActionSummaryAt(FactsOf(request), Instant::Now());
}

AutoUString<UTF8> ActionSummary(const std::set<uint64_t>& ids, const ActionRequestStore& store,
                                bool allPending) {
  std::vector<SummaryFacts> requests;
  for (uint64_t id : ids)
    requests.push_back(FactsOf(store.GetAction(id)));
  return ActionSummaryAt(requests, allPending, Instant::Now());
}

}  // namespace orv::xorvclientui

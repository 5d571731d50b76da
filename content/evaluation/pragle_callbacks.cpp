#include "content/evaluation/pragle_callbacks.h"

#include <algorithm>
#include <cstring>

#include "foundation/base/bytes/lines.h"
#include "foundation/base/bytes/message_maker.h"
#include "foundation/base/bytes/message_receiver.h"
#include "foundation/base/errors/required_value_would_overflow.h"
#include "content/evaluation/advice_list.h"
#include "content/evaluation/message_cache.h"
#include "foundation/files/url.h"
#include "trust/registry/message_file.h"
#include "trust/registry/open_file_pool.h"
#include "trust/registry/site.h"

using namespace orv::agent_inspectors;

namespace orv::evaluation {

using namespace orv::registry;
using namespace orv::base;
using namespace orv::files;

namespace {

bool Usable(const InspectorPragleData* data) {
  return data != nullptr && !data->headersUnavailable &&
         data->index < AdviceList::TheAdviceList().Count();
}

bool SameIgnoringCase(ConstData a, ConstData b) {
  if (a.Length() != b.Length())
    return false;
  for (std::size_t i = 0; i < a.Length(); ++i) {
    unsigned char x = a.begin()[i];
    unsigned char y = b.begin()[i];
    if (x >= 'A' && x <= 'Z')
      x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z')
      y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y)
      return false;
  }
  return true;
}

struct MatchFound {};
struct EndOfHeaders {};

// Keeps a view of the value it is given, from the first piece's start to the last piece's
// end, over the pieces that lie in the text. A piece outside it (a copy the line reader made
// to join a folded line) dies with the reader, so no view may point into it; the span of
// the pieces in the text covers the folded value as it is written.
class ValueView : public DataReceiver {
 public:
  using DataReceiver::Receive;
  explicit ValueView(ConstData text) : text_(text) {}
  void Start() override { seen_ = false; }
  void Receive(ConstData d) override {
    if (!Inside(d))
      return;
    if (!seen_)
      first_ = d;
    last_ = d;
    seen_ = true;
  }
  void ReceiveEnd() override {}  // Value() is read at the end
  ConstData Value() const {
    if (!seen_)
      return ConstData(text_.begin(), text_.begin());
    if (first_.begin() <= last_.begin())
      return ConstData(first_.begin(), last_.end());
    return last_;
  }

 private:
  bool Inside(ConstData d) const { return d.begin() >= text_.begin() && d.end() <= text_.end(); }
  ConstData text_;
  ConstData first_;
  ConstData last_;
  bool seen_ = false;
};

class PragleHeaderReceiver : public MessageReceiver {
 public:
  PragleHeaderReceiver(ConstData text, ConstData& name, ConstData& value, ConstData& rest)
      : text_(text), name_(name), value_(value), rest_(rest), collector_(text) {}

  void Start(std::uint64_t) override { matched_ = false; }
  DataReceiver& StartField(std::uint64_t offset, ConstData name) override {
    if (matched_) {
      rest_ = ConstData(text_.begin() + Fit(offset), text_.end());
      throw MatchFound();
    }
    if (name_.Length() != 0) {
      if (!SameIgnoringCase(name, name_))
        return DataReceiver::Ignore();
    } else {
      const std::uint32_t at = Fit(offset);
      name_ = ConstData(text_.begin() + at,
                        text_.begin() + std::min<std::size_t>(text_.Length(), at + name.Length()));
    }
    matched_ = true;
    return collector_;
  }
  void EndField(std::uint64_t) override {
    if (matched_)
      value_ = collector_.Value();
  }
  // The header ends: a field matched last is found all the same, with nothing after it.
  LineReceiver& StartBody(std::uint64_t) override {
    if (matched_) {
      rest_ = ConstData(text_.end(), text_.end());
      throw MatchFound();
    }
    throw EndOfHeaders();
  }
  void ReceiveEnd(std::uint64_t offset) override {
    rest_ =
        ConstData(text_.begin() + std::min<std::size_t>(text_.Length(), Fit(offset)), text_.end());
    if (matched_) {
      rest_ = ConstData(text_.end(), text_.end());
      throw MatchFound();
    }
  }

 private:
  static std::uint32_t Fit(std::uint64_t offset) {
    if (offset > 0xFFFFFFFFu)
      throw RequiredValueWouldOverflow();
    return static_cast<std::uint32_t>(offset);
  }
  ConstData text_;
  ConstData& name_;
  ConstData& value_;
  ConstData& rest_;
  ValueView collector_;
  bool matched_ = false;
};

}  // namespace

bool FRGetPragleProperties(const SiteMap* site, InspectorPragleData* data, bool relevantOnly,
                           bool offersOnly) {
  if (data == nullptr || site == nullptr)
    return false;
  try {
    AdviceList& list = AdviceList::TheAdviceList();
    // Only the runs of the site's own files are walked, from the first that reaches the
    // start; a relevant-only walk visits only the runs' relevant entries.
    auto qualifies = [&](const MessageLocation& e, std::uint32_t i) {
      if (!e.Has(MessageFlag::complete) || e.File().GetSite().GetSiteMap() != site)
        return false;
      if (relevantOnly && !e.Has(MessageFlag::relevant))
        return false;
      if (offersOnly && !e.Has(MessageFlag::offer))
        return false;
      return list.IsLeafOrGroupLeader(e, i);
    };
    auto take = [&](const MessageLocation& e, std::uint32_t i) {
      data->index = i;
      data->id = e.ContentId();
      data->relevant = e.Has(MessageFlag::relevant);
      data->headerSize = 0;
      data->headersUnavailable = false;
      data->siteUrl = e.File().GetSite().SiteLocator().Text();
      return true;
    };
    for (const AdviceList::SiteRun* run : list.RunsOfSite(site)) {
      const std::uint32_t end = run->first + run->count;
      if (end <= data->index)
        continue;
      const std::uint32_t start = std::max(data->index, run->first);
      if (relevantOnly) {
        const std::vector<std::uint32_t>& ordinals = run->relevant;
        for (auto o = std::lower_bound(ordinals.begin(), ordinals.end(), start - run->first);
             o != ordinals.end(); ++o) {
          const std::uint32_t i = run->first + *o;
          if (i < end && qualifies(list[i], i))
            return take(list[i], i);
        }
        continue;
      }
      for (std::uint32_t i = start; i < end; ++i)
        if (qualifies(list[i], i))
          return take(list[i], i);
    }
  } catch (...) {
    // A walk that fails finds nothing.
  }
  return false;
}

bool FRGetPragleHeaderSize(InspectorPragleData* data) {
  if (!Usable(data))
    return false;
  MessageReference message(AdviceList::TheAdviceList()[data->index]);
  data->headerSize = message->HeaderSize();
  return true;
}

bool FRGetPragleHeaderData(InspectorPragleData* data) {
  if (!Usable(data) || data->headerBuffer == nullptr || data->headerSize == 0)
    return false;
  MessageLocation& e = AdviceList::TheAdviceList().At(data->index);
  // The buffer was sized by an earlier size query; the entry may have changed since. Never
  // copy more than the buffer holds.
  std::uint32_t size = 0;
  {
    MessageReference message(e);
    size = message->HeaderSize();
  }
  if (size > data->headerSize)
    return false;
  PoolUse<OpenFileCache> use(e.File());
  MessageFileReadingPath(e.File()).Read(e.RangeBegin(), reinterpret_cast<char*>(data->headerBuffer),
                                        size);
  data->headerSize = size;
  return true;
}

bool FRGetPragleHeader(ConstData text, ConstData& name, ConstData& value, ConstData& rest) {
  rest = text;
  PragleHeaderReceiver receiver(text, name, value, rest);
  MessageMaker message(receiver);
  LineMaker lines(message);
  try {
    lines.Start(0);
    lines.Receive(text);
    lines.ReceiveEnd();
  } catch (const MatchFound&) {
    return true;
  } catch (...) {
    // EndOfHeaders, the end of the text, any error of the parse: no further field.
  }
  return false;
}

bool FRGetPragleHeaderField(ConstData text, ConstData name, ConstData& value, ConstData& rest) {
  return FRGetPragleHeader(text, name, value, rest);
}

}  // namespace orv::evaluation

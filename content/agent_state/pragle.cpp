/*
 * Reads the items of a site, the analysis being evaluated and the headers of an item through
 * callbacks in the current context's area. A pragle carries the data record a callback filled,
 * together with a flag telling whether relevance was being evaluated at that moment. The item
 * iterator resumes from a saved position, the header iterator from the unread rest of a block it
 * owns. Both need their First form called before Next. DependsOnPragles ties kept answers to the
 * area's change counters.
 */
#include "content/agent_state/pragle.h"

#include "foundation/base/errors/no_such_object.h"
#include "content/evaluation/eval_context.h"
#include "relevance/engine/as_inspector_string.h"
#include "relevance/engine/evaluation_fingerprint.h"
#include "relevance/engine/inspector_context.h"

using namespace orv::agent_inspectors;
using namespace orv::file_inspectors;
using namespace orv::relevance_engine;
using namespace orv::base;

namespace orv::agent_state {

namespace {

const InspectorPragleContext& Area() {
  return CurrentContextArea<InspectorPragleContext>();
}

// Checks a callback before it is called and hands it back, so a call reads Need(area.x)(...). A
// context that lacks the operation raises InspectorPragleContextError instead of calling through
// null.
template <class F>
F Need(F member) {
  if (member == nullptr)
    throw InspectorPragleContextError();
  return member;
}

bool EvaluatingRelevance(const InspectorPragleContext& area) {
  return Need(area.evaluatingRelevance)();
}

std::string Text(ConstData d) {
  return std::string(reinterpret_cast<const char*>(d.begin()), d.Length());
}

// A kept answer about the items is never taken as still valid: the count differs each time.
std::uint32_t NeverTheSame() {
  // Starts at zero and is incremented before use, so the first calls give 1, 2, 3; a value could
  // recur only after the 32-bit count wraps.
  static std::uint32_t calls = 0;
  return ++calls;
}

}  // namespace

pragle CurrentAnalysis() {
  const InspectorPragleContext& area = Area();
  InspectorPragleData data;
  if (!Need(area.analysisProperties)(&data))
    throw NoSuchObject();
  // Set after the callback has filled the record, so nothing it writes can replace the flag.
  data.evaluatingRelevance = EvaluatingRelevance(area);
  return pragle(data);
}

// Tests the flag stored when the pragle was made, not the present state, so a pragle obtained
// during evaluation keeps refusing.
boolean Relevance(const pragle& p) {
  if (p.Data().evaluatingRelevance)
    throw CannotEvaluateNow();
  return boolean(p.Data().relevant);
}

integer PragleID(const pragle& p) {
  return integer(static_cast<long long>(p.Data().id));
}

site CurrentSiteOfPragle(const pragle& p) {
  return NamedSite(AsInspectorString(p.Data().siteUrl));
}

inspector_string HeaderName(const pragle_header& h) {
  const auto* b = reinterpret_cast<const unsigned char*>(h.Name().data());
  return AsInspectorString(ConstData(b, b + h.Name().size()));
}

inspector_string HeaderValue(const pragle_header& h) {
  const auto* b = reinterpret_cast<const unsigned char*>(h.Value().data());
  return AsInspectorString(ConstData(b, b + h.Value().size()));
}

// Mixes the site list and two counters into the fingerprint, so a change in either counter makes a
// kept answer stale. The dynamic_cast gives null for an unsuitable context where Area() might
// throw.
void DependsOnPragles(Fingerprinter& fingerprinter) {
  DependsOnSiteList(fingerprinter);
  // Asked also where no item can be read: a context without the counts never keeps.
  const auto* area =
      dynamic_cast<const InspectorPragleContext*>(InspectorContextMaintainer::Current());
  std::uint32_t counts[2];
  if (area != nullptr && area->changeCount != nullptr && area->relevanceCount != nullptr) {
    counts[0] = area->changeCount();
    counts[1] = area->relevanceCount();
  } else {
    counts[0] = NeverTheSame();
    // Zeroed because both elements are hashed below; the first one alone makes the fingerprint
    // differ.
    counts[1] = 0;
  }
  Fingerprint_Byte_Range(&fingerprinter, counts, counts + 2);
}

// ---- The items of a site

pragle pragle_iterator::Step(const site& s, bool relevantOnly) {
  // The index goes both ways: the search starts at position_ and the callback may leave a
  // different index in the record. If it starts at 4 and reports 6, the next step starts at 7. On
  // a failure position_ stays as it was.
  const InspectorPragleContext& area = Area();
  const bool evaluating = EvaluatingRelevance(area);
  // Refused before the search, since picking relevant items needs results that are still being
  // worked out.
  if (relevantOnly && evaluating)
    throw CannotEvaluateNow();
  InspectorPragleData data;
  data.evaluatingRelevance = evaluating;
  data.index = position_;
  if (!Need(area.properties)(&s.Entry(), &data, relevantOnly, false))
    throw NoSuchObject();
  position_ = data.index + 1;
  return pragle(data);
}

pragle pragle_iterator::First(const site& s) {
  position_ = 0;
  return Step(s, false);
}

pragle pragle_iterator::Next(const site& s) {
  return Step(s, false);
}

pragle pragle_iterator::FirstRelevant(const site& s) {
  position_ = 0;
  return Step(s, true);
}

pragle pragle_iterator::NextRelevant(const site& s) {
  return Step(s, true);
}

// ---- The headers of an item

pragle_header pragle_header_iterator::First(const pragle& p) {
  // An empty name makes NextNamed ask for any header.
  return FirstNamed(inspector_string(), p);
}

pragle_header pragle_header_iterator::Next(const pragle& p) {
  return NextNamed(inspector_string(), p);
}

// Works in two passes: the first callback reports the size, the second fills a buffer of that
// size. Then the walk starts at the front of the block.
pragle_header pragle_header_iterator::FirstNamed(const inspector_string& name, const pragle& p) {
  const InspectorPragleContext& area = Area();
  // The header fields are working fields of a copy; the value stays as it was made.
  InspectorPragleData data = p.Data();
  if (!Need(area.headerSize)(&data))
    throw NoSuchObject();
  // Allocates at least one byte, so the buffer pointer handed on is distinct even for a size of 0.
  // The old block is freed here, which is why the rest pointers are set again below.
  block_.reset(new unsigned char[data.headerSize == 0 ? 1 : data.headerSize]);
  data.headerBuffer = block_.get();
  if (!Need(area.headerData)(&data))
    throw NoSuchObject();
  restBegin_ = block_.get();
  restEnd_ = block_.get() + data.headerSize;
  return NextNamed(name, p);
}

pragle_header pragle_header_iterator::NextNamed(const inspector_string& name, const pragle&) {
  const InspectorPragleContext& area = Area();
  const ConstData block(restBegin_, restEnd_);
  // Passed to the callback and read back afterwards: for an empty name, what anyHeader leaves here
  // becomes the header's name.
  ConstData wanted(name.Begin(), name.End());
  ConstData value(restBegin_, restBegin_);
  ConstData rest = block;
  bool found = false;
  if (wanted.Length() == 0)
    found = Need(area.anyHeader)(block, wanted, value, rest);
  else
    found = Need(area.header)(block, wanted, value, rest);
  // An empty block ends the walk even if the callback reports a find.
  if (!found || block.Length() == 0)
    throw NoSuchObject();
  // Moves on to what the callback left unread, so the next call does not return the same header
  // again.
  restBegin_ = rest.begin();
  restEnd_ = rest.end();
  // Text copies both parts, so the header stays valid after block_ is replaced.
  return pragle_header(Text(wanted), Text(value));
}

}  // namespace orv::agent_state

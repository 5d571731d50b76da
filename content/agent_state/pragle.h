#pragma once
// The relevance types "pragle" (one content item of a subscribed site, as the content-item
// area of the evaluation context shows it: inspectors/agent/pragle_context.h) and
// "pragle_header" (one header line of an item's message).
//
//   pragle                  a copy of the area's record, taken when the value was made;
//                           whether content relevance was being evaluated then is part of it
//   CurrentAnalysis         the item of the analysis whose properties are evaluated now
//   pragle_iterator         "pragles of <site>" and "relevant pragles of <site>": one forward
//                           walk, each step resuming after the item found last
//   Relevance, PragleID, CurrentSiteOfPragle   the item's relevance flag, id and site
//   pragle_header_iterator  "headers of <pragle>" and "headers <string> of <pragle>": the
//                           item's header block read once, each header found by parsing the
//                           rest of it; the named form compares names ignoring ASCII case
//   pragle_header           a header's name and value, copied out of the block, so a header
//                           outlives the walk that found it
//   DependsOnPragles        fingerprints the site list's generation and the index's change
//                           and relevance counts; in a context without those counts a kept
//                           answer is never taken as still valid
//
// Failures: NoInspectorContext without the content-item area; InspectorPragleContextError
// when the area lacks the operation a getter needs (the query co-process has only the item
// walk and the evaluating test); CannotEvaluateNow for relevance asked while content
// relevance is being evaluated; NoSuchObject for what does not exist.
//
// Threads: the evaluating thread.
//
// Example:
//   pragle_iterator items;
//   pragle first = items.FirstRelevant(NamedSite(AsInspectorString(U8("actionsite"))));

#include <cstdint>
#include <memory>
#include <string>

#include "inspectors/agent/pragle_context.h"
#include "content/agent_state/site.h"
#include "relevance/engine/boolean.h"
#include "relevance/engine/integer.h"
#include "relevance/engine/inspector_string.h"

namespace orv::relevance_engine {
class Fingerprinter;
}  // namespace orv::relevance_engine

namespace orv::agent_state {

class pragle {
 public:
  explicit pragle(const agent_inspectors::InspectorPragleData& data) : data_(data) {}
  const agent_inspectors::InspectorPragleData& Data() const { return data_; }
  static const char* TypeName() { return "pragle"; }

 private:
  agent_inspectors::InspectorPragleData data_;
};

class pragle_header {
 public:
  pragle_header(std::string name, std::string value)
      : name_(std::move(name)), value_(std::move(value)) {}
  const std::string& Name() const { return name_; }
  const std::string& Value() const { return value_; }
  static const char* TypeName() { return "pragle_header"; }

 private:
  std::string name_;
  std::string value_;
};

pragle CurrentAnalysis();
relevance_engine::boolean Relevance(const pragle& p);
relevance_engine::integer PragleID(const pragle& p);
site CurrentSiteOfPragle(const pragle& p);
relevance_engine::inspector_string HeaderName(const pragle_header& h);
relevance_engine::inspector_string HeaderValue(const pragle_header& h);

void DependsOnPragles(relevance_engine::Fingerprinter& fingerprinter);

class pragle_iterator {
 public:
  pragle First(const site& s);
  pragle Next(const site& s);
  pragle FirstRelevant(const site& s);
  pragle NextRelevant(const site& s);

 private:
  pragle Step(const site& s, bool relevantOnly);
  std::uint32_t position_ = 0;
};

class pragle_header_iterator {
 public:
  pragle_header First(const pragle& p);
  pragle_header Next(const pragle& p);
  pragle_header FirstNamed(const relevance_engine::inspector_string& name, const pragle& p);
  pragle_header NextNamed(const relevance_engine::inspector_string& name, const pragle& p);

 private:
  std::unique_ptr<unsigned char[]> block_;
  const unsigned char* restBegin_ = nullptr;
  const unsigned char* restEnd_ = nullptr;
};

}  // namespace orv::agent_state

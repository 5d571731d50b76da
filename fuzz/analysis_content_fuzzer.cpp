// Analysis content from a site: the first byte picks the reader, the rest is its input.
// - question lines through the old-style analysis parser into answer lines: every answer
//   line ends in CR LF, and no input fails the parse;
// - a message of property references walked into an action-site property list: no entry
//   with result id 0, and the site context never beyond its room.
// Errors the message walker documents (malformed fields, nesting too deep) are allowed.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/lines.h"
#include "foundation/base/bytes/message_maker.h"
#include "foundation/base/text/text_receivers.h"
#include "content/evaluation/analysis_readers.h"
#include "content/evaluation/analysis_results.h"
#include "relevance/engine/inspector_expression.h"

using namespace orv::evaluation;
using namespace orv::mime;
using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

void Require(bool ok) {
  if (!ok)
    std::abort();
}

struct NoAreas : InspectorContext {};

void Questions(ConstData text) {
  static const bool installed = (InstallGuardExpressionEngine(), true);
  (void)installed;
  static NoAreas context;
  std::string out;
  StringReceiver sink(out);
  LineFlattener flattener(ConstData("\r\n"), sink);
  flattener.Start(0);
  QidReceiver receiver(flattener, &context, 64);
  LineMaker lines(receiver);
  StartReceiveAndEnd(lines, text);
  Require(out.empty() || (out.size() >= 2 && out.compare(out.size() - 2, 2, "\r\n") == 0));
}

void References(ConstData text) {
  AnalysisPropertyList list;
  AnalysisReceiver reader(list);
  try {
    MessagePartMaker walker(reader);
    MessageMaker message(walker);
    LineMaker lines(message);
    StartReceiveAndEnd(lines, text);
  } catch (const DebuggableException&) {
  }
  Require(reader.GetSiteContext().Length() <= AnalysisReceiver::siteContextRoom);
  for (const AnalysisProperty& p : list.Properties())
    Require(p.resultId != 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  const ConstData text(data + 1, size - 1);
  if (data[0] & 1)
    Questions(text);
  else
    References(text);
  return 0;
}

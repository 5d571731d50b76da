#include "actions/script/action_shell_parser.h"

#include <cstring>
#include <functional>
#include <utility>

#include "actions/script/overrides.h"
#include "actions/script/internal/ascii_scan.h"
#include "foundation/base/text/text_ops.h"

namespace orv::script {

using namespace orv::commands;
using namespace orv::base;

namespace {

using actions_script_internal::IsAsciiSpace;
using actions_script_internal::SkipAsciiSpace;

const uint8_t* LineEnd(const uint8_t* p, const uint8_t* e) {
  while (p < e && *p != '\r' && *p != '\n')
    ++p;
  return p;
}

const uint8_t* End(const UStringRef<UTF8>& text) {
  return text.begin() + text.SizeInUnits();
}

// Writes the remainder of a view back into the owned text it was taken from, also when
// the parser raises.
class CopyBackInScope {
 public:
  CopyBackInScope(AutoUString<UTF8>& owned, UStringRef<UTF8>& view) : owned_(owned), view_(view) {}
  ~CopyBackInScope() {
    AutoUString<UTF8> rest = MakeUString(view_);
    owned_ = rest;
  }
  CopyBackInScope(const CopyBackInScope&) = delete;
  CopyBackInScope& operator=(const CopyBackInScope&) = delete;

 private:
  AutoUString<UTF8>& owned_;
  UStringRef<UTF8>& view_;
};

// A WinVersion below another, both taken as four full components.
bool Below(const WinVersion& a, const WinVersion& b) {
  for (int i = 0; i < 4; ++i)
    if (a.component[i] != b.component[i])
      return a.component[i] < b.component[i];
  return false;
}

bool IsZero(const WinVersion& v) {
  return v.component[0] == 0 && v.component[1] == 0 && v.component[2] == 0 && v.component[3] == 0;
}

}  // namespace

ActionShellParser::ActionShellParser() = default;
ActionShellParser::~ActionShellParser() = default;

// --- Reading ---------------------------------------------------------------------------

bool ActionShellParser::GetCommand(UStringRef<UTF8>& text) {
  currentCommand_ = CMD_NONE;
  const uint8_t* e = End(text);
  const uint8_t* p = SkipAsciiSpace(text.begin(), e);
  if (p >= e) {
    // Only blanks and blank lines are left: they never count as a line.
    text = UStringRef<UTF8>(e, e);
    return false;
  }
  CountLine();
  UStringRef<UTF8> line(p, e);
  const CommandTable* row = FindCommand(line);
  const uint8_t* lineEnd = LineEnd(p, e);
  if (!row) {
    text = UStringRef<UTF8>(SkipAsciiSpace(lineEnd, e), e);
    currentKeyword_ = UStringRef<UTF8>();
    throw UnknownCommand(lineNumber_);
  }

  currentCommand_ = row->type;
  currentKeyword_ = row->Keyword();
  const uint8_t* arg = p + row->keyword.size();
  if (arg < lineEnd && *arg == ' ')
    ++arg;
  argumentText_ = UStringRef<UTF8>(arg, lineEnd);

  if (IsZero(highestRequiredVersion_) || Below(highestRequiredVersion_, row->minimumVersion))
    highestRequiredVersion_ = row->minimumVersion;

  const uint8_t* next = lineEnd;
  if (row->type == CMD_CREATEFILE_UNTIL && lineEnd < e && lineEnd + 1 < e) {
    // The body keeps its leading blanks and blank lines: skip one line break only.
    next = lineEnd + ((lineEnd[0] == '\r' && lineEnd[1] == '\n') ? 2 : 1);
  } else {
    next = SkipAsciiSpace(lineEnd, e);
  }
  text = UStringRef<UTF8>(next, e);
  return true;
}

bool ActionShellParser::GetCommand(AutoUString<UTF8>& text) {
  UStringRef<UTF8> view = text.Ref();
  CopyBackInScope copyBack(text, view);
  return GetCommand(view);
}

bool ActionShellParser::GetLine(UStringRef<UTF8>& text, UStringRef<UTF8>& line) {
  const uint8_t* p = text.begin();
  const uint8_t* e = End(text);
  if (p >= e)
    return false;
  CountLine();
  const uint8_t* lineEnd = LineEnd(p, e);
  line = UStringRef<UTF8>(p, lineEnd);
  const uint8_t* next = lineEnd;
  if (next < e) {
    uint8_t first = *next++;
    if (next < e && ((first == '\r' && *next == '\n') || (first == '\n' && *next == '\r')))
      ++next;
  }
  text = UStringRef<UTF8>(next, e);
  return true;
}

bool ActionShellParser::ContainsRelevance() const {
  return ContainsRelevance(argumentText_, lineNumber_);
}

bool ActionShellParser::ContainsRelevance(const UStringRef<UTF8>& text, uint16_t lineNumber) {
  const uint8_t* t = text.begin();
  size_t n = text.SizeInUnits();
  bool found = false;
  size_t i = 0;
  // A "{" as the very last unit is never the start of a substitution.
  while (i + 1 < n) {
    if (t[i] != '{') {
      ++i;
      continue;
    }
    if (t[i + 1] == '{') {  // "{{": a literal brace
      i += 2;
      continue;
    }
    size_t j = i + 1;
    bool closed = false;
    while (j < n) {
      if (t[j] == '}') {
        // "}}" inside a substitution is a literal brace, unless the second "}" ends the text.
        if (j + 1 < n && t[j + 1] == '}' && j + 1 != n - 1) {
          j += 2;
          continue;
        }
        closed = true;
        break;
      }
      ++j;
    }
    if (!closed)
      throw RelevanceSubstitutionSyntaxError(lineNumber);
    found = true;
    i = j + 1;
  }
  return found;
}

// --- Blocks and prefetch placement -----------------------------------------------------
//
//   download          inside the block: invalid. Static unless a leading option is "now":
//                     after a prefetch block invalid; relevance not allowed; static download
//   download as       inside: invalid; after a block: invalid; no relevance; static download
//   prefetch          after a block: invalid (inside or outside); static download
//   begin block       a second one: MultiplePrefetchBlocks; after a non-comment line: invalid
//   add nohash item   outside: invalid; no relevance; static download
//   add item          outside: invalid; relevance makes it a dynamic item, else static
//   end block         outside: MissingBeginPrefetchBlock
//   collect, execute  outside: invalid
//   comment, parameter, action parameter query: allowed anywhere
//   if/elseif/else/endif: the block list, consumed at once
//   anything else     inside the block: invalid

bool ActionShellParser::ProcessBlockControl(UStringRef<UTF8>& text, uint32_t& lineDelta,
                                            bool& staticDownload, bool& dynamicPrefetchItem,
                                            bool skipConditions) {
  staticDownload = false;
  dynamicPrefetchItem = false;
  lineDelta = 0;
  bool nonCommentBefore = commandSeen_;
  if (currentCommand_ != CMD_COMMENT)
    commandSeen_ = true;
  // A static download stands before any prefetch block and names its file literally.
  auto staticDownloadLine = [&] {
    if (prefetchBlockSeen_)
      throw InvalidOutsidePrefetchBlock(lineNumber_);
    if (ContainsRelevance())
      throw RelevanceSubstitutionNotAllowed(lineNumber_);
    staticDownload = true;
  };

  switch (currentCommand_) {
    case CMD_DOWNLOAD: {
      if (insidePrefetchBlock_)
        throw InvalidInsidePrefetchBlock(lineNumber_);
      bool isStatic = true;
      ArgParser options;
      for (UStringRef<UTF8> word = options.GetFirstArg(argumentText_, false);;
           word = options.GetNextArg(false)) {
        if (word == U8("now")) {
          isStatic = false;
          break;
        }
        if (word != U8("save") && word != U8("open"))
          break;
      }
      if (isStatic)
        staticDownloadLine();
      break;
    }
    case CMD_DOWNLOAD_AS:
      if (insidePrefetchBlock_)
        throw InvalidInsidePrefetchBlock(lineNumber_);
      staticDownloadLine();
      break;
    case CMD_PREFETCH:
      if (prefetchBlockSeen_) {
        if (insidePrefetchBlock_)
          throw InvalidInsidePrefetchBlock(lineNumber_);
        throw InvalidOutsidePrefetchBlock(lineNumber_);
      }
      staticDownload = true;
      break;
    case CMD_BEGIN_PREFETCH_BLOCK:
      if (prefetchBlockSeen_ || insidePrefetchBlock_)
        throw MultiplePrefetchBlocks(lineNumber_);
      if (nonCommentBefore)
        throw InvalidPrefetchBlockLocation(lineNumber_);
      prefetchBlockSeen_ = true;
      insidePrefetchBlock_ = true;
      break;
    case CMD_ADD_NOHASH_PREFETCH_ITEM:
      if (!insidePrefetchBlock_)
        throw InvalidOutsidePrefetchBlock(lineNumber_);
      if (ContainsRelevance())
        throw RelevanceSubstitutionNotAllowed(lineNumber_);
      staticDownload = true;
      break;
    case CMD_ADD_PREFETCH_ITEM:
      if (!insidePrefetchBlock_)
        throw InvalidOutsidePrefetchBlock(lineNumber_);
      if (ContainsRelevance())
        dynamicPrefetchItem = true;
      else
        staticDownload = true;
      break;
    case CMD_END_PREFETCH_BLOCK:
      if (!insidePrefetchBlock_)
        throw MissingBeginPrefetchBlock(lineNumber_);
      insidePrefetchBlock_ = false;
      break;
    case CMD_COLLECT_PREFETCH_ITEMS:
    case CMD_EXECUTE_PREFETCH_PLUG_IN:
      if (!insidePrefetchBlock_)
        throw InvalidOutsidePrefetchBlock(lineNumber_);
      break;
    case CMD_COMMENT:
    case CMD_ACTION_PARAMETER_QUERY:
    case CMD_PARAMETER:
      break;
    case CMD_IF:
      ProcessIf(skipConditions);
      return true;
    case CMD_ELSEIF:
      ProcessElseIf(skipConditions);
      return true;
    case CMD_ELSE:
      ProcessElse();
      return true;
    case CMD_ENDIF:
      ProcessEndIf();
      return true;
    default:
      if (insidePrefetchBlock_)
        throw InvalidInsidePrefetchBlock(lineNumber_);
      break;
  }

  if (InTrueBlock())
    return false;
  if (currentCommand_ == CMD_CREATEFILE_UNTIL)
    SkipCreateFile(text, lineDelta);
  else if (currentCommand_ == CMD_OVERRIDE)
    SkipOverride(text, lineDelta);
  return true;
}

bool ActionShellParser::ProcessBlockControl(AutoUString<UTF8>& text, uint32_t& lineDelta,
                                            bool& staticDownload, bool& dynamicPrefetchItem,
                                            bool skipConditions) {
  UStringRef<UTF8> view = text.Ref();
  CopyBackInScope copyBack(text, view);
  return ProcessBlockControl(view, lineDelta, staticDownload, dynamicPrefetchItem, skipConditions);
}

void ActionShellParser::ProcessIf(bool skipConditions) {
  bool holds = InTrueBlock() && (skipConditions || EvaluateCondition(argumentText_));
  blocks_.push_back({holds, holds, false});
}

void ActionShellParser::ProcessElseIf(bool skipConditions) {
  if (blocks_.empty())
    throw ElseifWithoutIf(lineNumber_);
  if (blocks_.back().processedElse)
    throw ElseifAfterElse(lineNumber_);
  BlockItem top = blocks_.back();
  blocks_.pop_back();
  if (top.consumed) {
    blocks_.push_back({false, true, false});
    return;
  }
  bool holds = InTrueBlock() && (skipConditions || EvaluateCondition(argumentText_));
  blocks_.push_back({holds, holds, false});
}

void ActionShellParser::ProcessElse() {
  if (blocks_.empty())
    throw ElseWithoutIf(lineNumber_);
  if (blocks_.back().processedElse)
    throw ElseAfterElse(lineNumber_);
  BlockItem top = blocks_.back();
  blocks_.pop_back();
  if (top.consumed)
    blocks_.push_back({false, true, true});
  else
    blocks_.push_back({InTrueBlock(), true, true});
}

void ActionShellParser::ProcessEndIf() {
  if (blocks_.empty())
    throw EndifWithoutIf(lineNumber_);
  blocks_.pop_back();
}

// --- Bodies ------------------------------------------------------------------------------

UStringRef<UTF8> ActionShellParser::FirstArgumentKeepingQuotes() {
  return args_.GetFirstArg(argumentText_, true);
}

namespace {

using BodyLineSink = std::function<void(const UStringRef<UTF8>& line)>;

}  // namespace

// Reads body lines up to and including the one that ends the body; false when the text
// runs out first (the text is then left where it was).
template <class EndsBody>
static bool ReadBodyLines(ActionShellParser& parser, UStringRef<UTF8>& text, uint32_t& lineDelta,
                          const BodyLineSink& sink, EndsBody endsBody) {
  UStringRef<UTF8> rest = text;
  UStringRef<UTF8> line;
  while (parser.GetLine(rest, line)) {
    ++lineDelta;
    if (sink)
      sink(line);
    if (endsBody(line)) {
      text = rest;
      return true;
    }
  }
  return false;
}

const uint8_t* ActionShellParser::FindHereDocumentDelimiter(const UStringRef<UTF8>& line,
                                                            const UStringRef<UTF8>& delimiter) {
  const size_t n = delimiter.SizeInUnits();
  const size_t size = line.SizeInUnits();
  if (n == 0 || size < n)
    return nullptr;
  const uint8_t* b = line.begin();
  for (size_t at = 0; at + n <= size; ++at)
    if (std::memcmp(b + at, delimiter.begin(), n) == 0)
      return b + at;
  return nullptr;
}

// A here-document ends at the first line that holds its delimiter anywhere.
static void ReadCreateFileBody(ActionShellParser& parser, const UStringRef<UTF8>& delimiter,
                               UStringRef<UTF8>& text, uint32_t& lineDelta,
                               const BodyLineSink& sink) {
  if (delimiter.SizeInUnits() == 0)
    throw MissingCreateFileDelimiter(parser.LineNumber());
  if (!ReadBodyLines(parser, text, lineDelta, sink, [&](const UStringRef<UTF8>& line) {
        return ActionShellParser::FindHereDocumentDelimiter(line, delimiter) != nullptr;
      }))
    throw MissingCreateFileEndDelimiter(parser.LineNumber());
}

static void ReadOverrideBody(ActionShellParser& parser, const UStringRef<UTF8>& commandWord,
                             UStringRef<UTF8>& text, uint32_t& lineDelta,
                             const BodyLineSink& sink) {
  if (commandWord.SizeInUnits() == 0)
    throw MissingOverrideDelimiter(parser.LineNumber());
  ActionShellParser::CommandType overridden;
  if (!ActionShellParser::KeywordToCommandType(commandWord, overridden) ||
      (overridden != ActionShellParser::CMD_RUN && overridden != ActionShellParser::CMD_WAIT))
    throw UnknownOverrideCommand(parser.LineNumber());
  if (!ReadBodyLines(parser, text, lineDelta, sink, [&](const UStringRef<UTF8>& line) {
        return Overrides::EndOverrideBlock(commandWord, line);
      }))
    throw MissingOverrideCommandTerminator(parser.LineNumber());
}

void ActionShellParser::SkipCreateFile(UStringRef<UTF8>& text, uint32_t& lineDelta) {
  ReadCreateFileBody(*this, FirstArgumentKeepingQuotes(), text, lineDelta, nullptr);
}

void ActionShellParser::SkipOverride(UStringRef<UTF8>& text, uint32_t& lineDelta) {
  ReadOverrideBody(*this, FirstArgumentKeepingQuotes(), text, lineDelta, nullptr);
}

uint16_t ActionShellParser::GetNumberOfActionLines(const UStringRef<UTF8>& script) {
  ActionShellParser parser;
  UStringRef<UTF8> rest = script;
  uint32_t delta = 0;
  while (parser.GetCommand(rest)) {
    if (parser.CurrentCommand() == CMD_CREATEFILE_UNTIL)
      parser.SkipCreateFile(rest, delta);
    else if (parser.CurrentCommand() == CMD_OVERRIDE)
      parser.SkipOverride(rest, delta);
  }
  return parser.LineNumber();
}

void ActionShellParser::BuildCommandLineList(const UStringRef<UTF8>& script,
                                             std::vector<CopiedUString<UTF8>>& lines,
                                             const UnknownCommandBehavior& behavior) {
  ActionShellParser parser;
  UStringRef<UTF8> rest = script;
  uint32_t delta = 0;
  BodyLineSink sink = [&lines](const UStringRef<UTF8>& line) { lines.emplace_back(line); };
  for (;;) {
    UStringRef<UTF8> before = rest;
    bool more;
    try {
      more = parser.GetCommand(rest);
    } catch (const UnknownCommand&) {
      if (!behavior.CommandCanBeIgnored(before))
        throw;
      lines.emplace_back(TrimAsciiWhitespace(UStringRef<UTF8>(before.begin(), rest.begin())));
      continue;
    }
    if (!more)
      return;
    lines.emplace_back(TrimAsciiWhitespace(UStringRef<UTF8>(before.begin(), rest.begin())));
    if (parser.CurrentCommand() == CMD_CREATEFILE_UNTIL)
      ReadCreateFileBody(parser, parser.FirstArgumentKeepingQuotes(), rest, delta, sink);
    else if (parser.CurrentCommand() == CMD_OVERRIDE)
      ReadOverrideBody(parser, parser.FirstArgumentKeepingQuotes(), rest, delta, sink);
  }
}

// --- State -------------------------------------------------------------------------------

void ActionShellParser::ResetParser() {
  lineNumber_ = 0;
  staticDownloadCount_ = 0;
  currentCommand_ = CMD_NONE;
  currentKeyword_ = UStringRef<UTF8>();
  prefetchBlockSeen_ = false;
  insidePrefetchBlock_ = false;
  commandSeen_ = false;
  blocks_.clear();
}

void ActionShellParser::Reset() {
  ResetParser();
}

// The parser alone evaluates nothing: a syntax walk takes every branch, and the executor and
// the agent's download walk, which hold a context, answer conditions and relevance.
bool ActionShellParser::EvaluateCondition(const UStringRef<UTF8>&) {
  return true;
}

// No context to evaluate in (see EvaluateCondition): the result is left as it was.
void ActionShellParser::EvaluateRelevanceAsString(const UStringRef<UTF8>&, AutoUString<UTF8>&) {}

// Without a download manager to ask, every listed file counts as still to fetch.
bool ActionShellParser::NeedToDownloadFiles(const DownloadList&, uint32_t) {
  return true;
}

// --- Unknown commands ------------------------------------------------------------------

UnknownCommandBehavior UnknownCommandBehavior::IgnoreCommands(std::set<std::string> names) {
  UnknownCommandBehavior behavior;
  behavior.names_ = std::move(names);
  return behavior;
}

UnknownCommandBehavior UnknownCommandBehavior::ThrowOnUnknownCommands() {
  return IgnoreCommands({});
}

UnknownCommandBehavior UnknownCommandBehavior::IgnoreUnknownCommands() {
  return UnknownCommandBehavior();
}

bool UnknownCommandBehavior::CommandCanBeIgnored(const UStringRef<UTF8>& text) const {
  if (!names_)
    return true;
  UStringRef<UTF8> rest = TrimLeadingAsciiWhitespace(text);
  for (const std::string& name : *names_) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(name.data());
    if (!name.empty() && StartsWith(rest, UStringRef<UTF8>(p, p + name.size())))
      return true;
  }
  return false;
}

}  // namespace orv::script

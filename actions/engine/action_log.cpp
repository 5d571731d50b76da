#include "actions/engine/action_log.h"

#include <exception>
#include <vector>

#include "actions/engine/action_group_headers.h"
#include "runtime/control/client_log.h"
#include "foundation/base/text/text_ops.h"
#include "content/evaluation/advice_list.h"
#include "foundation/base_services/sqlite.h"
#include "foundation/settings/action_history.h"
#include "trust/mime/relevance_guard.h"

using namespace orv::control;
using namespace orv::evaluation;

namespace orv::action_engine {

using namespace orv::mime;
using namespace orv::base;
using namespace orv::base_services;
using namespace orv::settings;

namespace {

UStringRef<UTF8> View(const std::string& s) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string Trimmed(const std::string& line) {
  std::size_t b = 0, e = line.size();
  while (b < e && (IsBlank(line[b]) || line[b] == '\r'))
    ++b;
  while (e > b && (IsBlank(line[e - 1]) || line[e - 1] == '\r'))
    --e;
  return line.substr(b, e - b);
}

std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z')
      c = char(c - 'A' + 'a');
  }
  return s;
}

// "override {word}" with nothing after the word: the word, else empty.
std::string OverriddenCommand(const std::string& trimmed) {
  std::string lower = Lower(trimmed);
  if (lower.compare(0, 8, "override") != 0 || lower.size() <= 8 || !IsBlank(lower[8]))
    return {};
  std::string word = Trimmed(lower.substr(9));
  return word.find_first_of(" \t") == std::string::npos ? word : std::string();
}

// A block ends at the overridden command's own line: its word and then a blank.
bool EndsBlock(const std::string& word, const std::string& trimmed) {
  std::string lower = Lower(trimmed);
  return lower.size() > word.size() && lower.compare(0, word.size(), word) == 0 &&
         IsBlank(lower[word.size()]);
}

// The position of the value of a "password" keyword line, npos when it is none.
std::size_t PasswordValue(const std::string& line) {
  std::size_t i = 0;
  while (i < line.size() && IsBlank(line[i]))
    ++i;
  if (Lower(line.substr(i, 8)) != "password")
    return std::string::npos;
  i += 8;
  while (i < line.size() && IsBlank(line[i]))
    ++i;
  if (i >= line.size() || line[i] != '=')
    return std::string::npos;
  return i + 1;
}

bool NamesNoSecret(const std::string& value) {
  std::string v = Lower(Trimmed(value));
  return v == "required" || v == "impersonate" || v == "empty" || v == "system";
}

}  // namespace

ActionLogID ComputeActionIdentifier(std::uint32_t adviceIndex) {
  ActionLogID id;
  AdviceList& list = AdviceList::TheAdviceList();
  if (adviceIndex >= list.Count())
    return id;
  id.actionId = list[adviceIndex].ContentId();
  if (list.IsSubAction(adviceIndex))
    id.groupId = list.GetMultiActionGroupLeader(adviceIndex).ContentId();
  return id;
}

std::string ActionLogMessageText(const ActionLogID& id, const UStringRef<UTF8>& text) {
  std::string prefix;
  if (id.actionId != 0 && id.groupId != 0)
    prefix =
        "(group:" + std::to_string(id.groupId) + ",action:" + std::to_string(id.actionId) + ")";
  else if (id.actionId != 0)
    prefix = "(action:" + std::to_string(id.actionId) + ")";
  else if (id.groupId != 0)
    prefix = "(group:" + std::to_string(id.groupId) + ")";
  else
    return {};
  return "ActionLogMessage: " + prefix + " " + std::string(text.begin(), text.end());
}

void LogActionMessage(const ActionLogID& id, const UStringRef<UTF8>& text) {
  std::string line = ActionLogMessageText(id, text);
  if (!line.empty())
    Log::MakeEntry(View(line));
}

void LogActionMessage(const ActionLogID& id, const char* text) {
  LogActionMessage(id, View(std::string(text)));
}

void LogActionMessageErrorNumber(const ActionLogID& id, unsigned errorNumber) {
  LogActionMessage(id, View("user interface error number: " + std::to_string(errorNumber)));
}

std::string ScriptWithoutSecrets(const UStringRef<UTF8>& script) {
  std::string text(script.begin(), script.end());
  std::string out;
  out.reserve(text.size());
  std::string block;  // the overridden command while inside a block
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t nl = text.find('\n', at);
    std::size_t end = nl == std::string::npos ? text.size() : nl + 1;
    std::string line = text.substr(at, end - at);
    at = end;
    std::string trimmed = Trimmed(line.substr(0, line.size() - (nl == std::string::npos ? 0 : 1)));
    if (block.empty()) {
      block = OverriddenCommand(trimmed);
      out += line;
      continue;
    }
    if (EndsBlock(block, trimmed)) {
      block.clear();
      out += line;
      continue;
    }
    std::size_t value = PasswordValue(line);
    if (value == std::string::npos) {
      out += line;
      continue;
    }
    std::size_t valueEnd = line.size();
    while (valueEnd > value && (line[valueEnd - 1] == '\n' || line[valueEnd - 1] == '\r'))
      --valueEnd;
    if (NamesNoSecret(line.substr(value, valueEnd - value))) {
      out += line;
      continue;
    }
    out += line.substr(0, value) + secretMarker + line.substr(valueEnd);
  }
  return out;
}

void CreateActionHistoryEntry(ActionHistoryIO* history, const ActionHistoryEntry& e) {
  if (history == nullptr)
    return;
  try {
    if (e.groupRow && e.secondFlag) {
      history->CreatePerActionData(
          e.logId.actionId, e.issuerName.Ref(), e.issued, e.groupName.Ref(), U8(""), U8(""),
          e.metadata.Ref(), e.hadUserInterface, e.trivial, e.isOffer, true, e.subActionIds.Ref());
    }
    std::string script = ScriptWithoutSecrets(e.script.Ref());
    history->CreatePerActionData(e.actionId, e.issuerName.Ref(), e.issued, e.actionName.Ref(),
                                 View(script), e.scriptType.Ref(), e.metadata.Ref(),
                                 e.hadUserInterface, e.trivial, e.isOffer, false, U8(""));
  } catch (const SQLite::Error&) {
    // The history is a record for the user; its failure never stops an action.
  }
}

ActionHistoryEntry PreliminaryHistoryEntry(ActionGroupHeaderSet& headers, const ActionLogID& logId,
                                           std::uint64_t actionId, bool leadsGroup,
                                           Instant issueDate,
                                           const UStringRef<UTF8>& subActionIds) {
  auto content = [](const CopiedUString<UTF8>& t) {
    return CopiedUString<UTF8>(GuardContentTextAsUTF8(
        ConstData(t.Ref().begin(), t.Ref().begin() + t.Ref().SizeInUnits())));
  };
  ActionHistoryEntry e;
  e.logId = logId;
  e.actionId = actionId;
  e.groupRow = leadsGroup;
  e.secondFlag = true;
  e.hadUserInterface = true;
  e.issued = issueDate;
  e.issuerName = content(headers.issuerName);
  e.actionName =
      content(headers.uiName.SizeInUnits() != 0 ? headers.uiName : headers.uiMessageTitle);
  e.groupName = e.actionName;
  e.metadata = headers.ActionUIMetaData();
  if (leadsGroup)
    e.subActionIds = subActionIds;
  return e;
}

}  // namespace orv::action_engine

#include "actions/engine/action_message.h"

#include "actions/script/action_shell_parser.h"
#include "actions/script/action_syntax_error.h"
#include "runtime/control/options_manager.h"
#include "content/evaluation/action_content.h"
#include "content/evaluation/message_location.h"
#include "exchange/relay/registration_manager.h"
#include "trust/registry/site.h"
#include "foundation/base/seams/seams.h"

using namespace orv::script;
using namespace orv::relay;
using namespace orv::control;
using namespace orv::evaluation;

namespace orv::action_engine {

using namespace orv::mime;
using namespace orv::registry;
using namespace orv::base;

namespace {

ActionMessageHooks defaultHooks;
ActionMessageHooks* installedHooks = &defaultHooks;

bool IsWhiteSpace(std::uint8_t c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

}  // namespace

ActionDownloadStateItem::~ActionDownloadStateItem() = default;

ActionMessageHooks::~ActionMessageHooks() = default;

// Before the engine installs its hooks (the host does, agent_engine_host.cpp) no action waits
// for downloads and none runs or is being taken: nothing to remove, no parameter table.
void ActionMessageHooks::RemoveFromDownloadPendingList(std::uint64_t) {}
// No engine: no action runs (see above).
const ActionParameterTable* ActionMessageHooks::RunningActionParameters() {
  return nullptr;
}
// No engine: no action is being taken (see above).
const ActionParameterTable* ActionMessageHooks::CurrentParameters() {
  return nullptr;
}

ActionMessageHooks& ActionMessageHooks::The() {
  return *installedHooks;
}

void ActionMessageHooks::Install(ActionMessageHooks* hooks) {
  base::seams::MarkInstalled(base::seams::Seam::ActionMessageHooks, hooks != nullptr);
  installedHooks = hooks != nullptr ? hooks : &defaultHooks;
}

bool ParseAction(MessageFile& file, std::uint64_t begin, std::uint64_t end,
                 Range<std::uint64_t>& actionRange, Range<std::uint64_t>& uiRange,
                 CopiedUString<UTF8>& title) {
  actionRange = Range<std::uint64_t>{0, 0};
  uiRange = Range<std::uint64_t>{0, 0};
  ActionContent content;
  try {
    ActionContentFiller filler(content, file, begin, end);
    if (filler.FoundNewStyleAnalysis() || filler.FoundAnalysisTemplate())
      return false;
  } catch (const MessageFormatError&) {
    return false;
  } catch (const InvalidMIMEData&) {
    return false;
  } catch (const MIMENestingTooDeep&) {
    return false;
  }
  if (content.MessageType() != MIMEType::MultipartRelated || content.Count() != 1 ||
      content[0].type != MIMEType::ApplicationXVelkorDeVuvaziAction)
    return false;
  actionRange = Range<std::uint64_t>{content[0].startOffset + begin, content[0].endOffset + begin};
  // The text part; the reader leaves its range at 0 when there is none.
  if (content.ScriptBegin() != 0 && content.ScriptBegin() != content.ScriptEnd())
    uiRange = Range<std::uint64_t>{content.ScriptBegin() + begin, content.ScriptEnd() + begin};
  title = content.Subject();
  return true;
}

bool ParseAction(const MessageLocation& location, Range<std::uint64_t>& actionRange,
                 Range<std::uint64_t>& uiRange, CopiedUString<UTF8>& title) {
  return ParseAction(location.File(), location.RangeBegin(), location.RangeEnd(), actionRange,
                     uiRange, title);
}

void CallParseAction(MessageFile& file, std::uint64_t begin, std::uint64_t end,
                     Range<std::uint64_t>& actionRange, Range<std::uint64_t>& uiRange,
                     std::uint64_t actionId, ActionDownloadStateItem* item,
                     CopiedUString<UTF8>& title) {
  if (!ParseAction(file, begin, end, actionRange, uiRange, title)) {
    ActionMessageHooks::The().RemoveFromDownloadPendingList(actionId);
    throw ActionSyntaxError(0, "Non-specific syntax error.");
  }
  if (item != nullptr)
    item->StartDownloadStateAfresh();
}

void CallParseAction(const MessageLocation& location, Range<std::uint64_t>& actionRange,
                     Range<std::uint64_t>& uiRange, std::uint64_t actionId,
                     ActionDownloadStateItem* item, CopiedUString<UTF8>& title) {
  CallParseAction(location.File(), location.RangeBegin(), location.RangeEnd(), actionRange, uiRange,
                  actionId, item, title);
}

bool ParseActionUI(const UStringRef<UTF8>& text, ActionUIFlags& data) {
  const std::uint8_t* p = text.begin();
  const std::uint8_t* end = p + text.SizeInUnits();
  auto skip = [&] {
    while (p != end && IsWhiteSpace(*p))
      ++p;
  };
  // The next flag, or -1.
  auto flag = [&]() -> int {
    skip();
    if (p == end || (*p != '0' && *p != '1'))
      return -1;
    return *p++ == '1' ? 1 : 0;
  };
  const int first = flag();
  if (first < 0)
    return false;
  data.hasUserInterface = true;
  data.ui1 = first == 1;
  for (bool* target : {&data.ui2, &data.ui3}) {
    skip();
    if (p == end || *p != ',')
      return false;
    ++p;
    const int next = flag();
    if (next < 0)
      return false;
    *target = next == 1;
  }
  return true;
}

bool ActionParameterFind(const UStringRef<UTF8>& name, UStringRef<UTF8>& value) {
  bool secure = false;
  if (const ActionParameterTable* running = ActionMessageHooks::The().RunningActionParameters())
    return running->Find(name, value, secure);
  if (const ActionParameterTable* current = ActionMessageHooks::The().CurrentParameters())
    return current->Find(name, value, secure);
  return false;
}

bool IsActionLockActive() {
  Instant expiry;
  if (!OptionsManager::The().GetActionLockExpireDate(expiry))
    return false;
  if (expiry == Instant(0))
    return true;
  return RegistrationManager::GetApparentServerDate() < expiry;
}

bool IsActionLockActive(const Site* site) {
  if (site != nullptr) {
    if (site->GetSiteType().isActionSite)
      return false;
    if (OptionsManager::The().GetActionLockOmitSite(site->SiteLocator().Text()))
      return false;
  }
  return IsActionLockActive();
}

bool LockedSiteAction(MIMEType actionType, const UStringRef<UTF8>& script) {
  return actionType == MIMEType::ApplicationXPragleWindowsShell &&
         ActionShellParser::ShellCommandsAllowedInSiteLockedMode(script);
}

}  // namespace orv::action_engine

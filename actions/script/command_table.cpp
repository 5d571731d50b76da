// The command table and the lookups over it.

#include "actions/script/action_shell_parser.h"

#include "foundation/base/numbers/ascii.h"
#include "foundation/base/text/text_ops.h"

namespace orv::script {

using namespace orv::base;

// Row order matters (first prefix match wins); the enumeration values are fixed.
const ActionShellParser::CommandTable ActionShellParser::commandTable[NumCommands] = {
    {"delete", ActionShellParser::CMD_DELETE, true, false, WinVersion()},
    {"copy", ActionShellParser::CMD_COPY, true, false, WinVersion()},
    {"move", ActionShellParser::CMD_MOVE, true, false, WinVersion()},
    {"folder create", ActionShellParser::CMD_FOLDER_CREATE, true, false,
     WinVersion(7, 2, 1, 410, 4)},
    {"folder delete", ActionShellParser::CMD_FOLDER_DELETE, true, false,
     WinVersion(7, 2, 1, 410, 4)},
    {"regset64", ActionShellParser::CMD_REGSET64, true, false, WinVersion(6, 0, 0, 0, 4)},
    {"regdelete64", ActionShellParser::CMD_REGDELETE64, true, false, WinVersion(6, 0, 0, 0, 4)},
    {"regkeydelete64", ActionShellParser::CMD_REGKEYDELETE64, true, false,
     WinVersion(9, 5, 12, 0, 4)},
    {"regkeydelete", ActionShellParser::CMD_REGKEYDELETE, true, false, WinVersion(9, 5, 12, 0, 4)},
    {"script64", ActionShellParser::CMD_SCRIPT64, true, false, WinVersion(6, 0, 0, 0, 4)},
    {"regset", ActionShellParser::CMD_REGSET, true, false, WinVersion()},
    {"regdelete", ActionShellParser::CMD_REGDELETE, true, false, WinVersion()},
    {"pragle delete", ActionShellParser::CMD_PRAGLE_DELETE, true, false, WinVersion()},
    {"pause while", ActionShellParser::CMD_PAUSE_WHILE, true, false, WinVersion()},
    {"enable gathering", ActionShellParser::CMD_ENABLE_GATHERING, true, false, WinVersion()},
    {"pragle close", ActionShellParser::CMD_PRAGLE_CLOSE, true, false, WinVersion()},
    {"pragle restore", ActionShellParser::CMD_PRAGLE_RESTORE, true, false, WinVersion()},
    {"browse to", ActionShellParser::CMD_BROWSE_TO, true, false, WinVersion()},
    {"dos", ActionShellParser::CMD_DOS, true, false, WinVersion()},
    {"runhidden", ActionShellParser::CMD_RUNHIDDEN, true, false, WinVersion(6, 0, 0, 0, 4)},
    {"waithidden", ActionShellParser::CMD_WAITHIDDEN, true, false, WinVersion(6, 0, 0, 0, 4)},
    {"rundetached", ActionShellParser::CMD_RUNDETACHED, true, false, WinVersion()},
    {"waitdetached", ActionShellParser::CMD_WAITDETACHED, true, false, WinVersion()},
    {"run", ActionShellParser::CMD_RUN, true, false, WinVersion()},
    {"wait", ActionShellParser::CMD_WAIT, true, false, WinVersion()},
    {"override", ActionShellParser::CMD_OVERRIDE, true, false, WinVersion(8, 2, 531, 0, 4)},
    {"script", ActionShellParser::CMD_SCRIPT, true, false, WinVersion()},
    {"open", ActionShellParser::CMD_OPEN, true, false, WinVersion()},
    {"download now as", ActionShellParser::CMD_DOWNLOAD_NOW_AS, true, false,
     WinVersion(6, 0, 0, 0, 4)},
    {"download as", ActionShellParser::CMD_DOWNLOAD_AS, true, false, WinVersion(6, 0, 0, 0, 4)},
    {"download", ActionShellParser::CMD_DOWNLOAD, true, false, WinVersion()},
    {"appendfile", ActionShellParser::CMD_APPENDFILE, true, false, WinVersion()},
    {"unsubscribe", ActionShellParser::CMD_UNSUBSCRIBE, true, true, WinVersion()},
    {"//", ActionShellParser::CMD_COMMENT, true, true, WinVersion()},
    {"site force evaluation", ActionShellParser::CMD_SITE_FORCE_EVALUATION, true, false,
     WinVersion()},
    {"site gather schedule publisher", ActionShellParser::CMD_SITE_GATHER_SCHEDULE_PUBLISHER, true,
     false, WinVersion()},
    {"site gather schedule manual", ActionShellParser::CMD_SITE_GATHER_SCHEDULE_MANUAL, true, false,
     WinVersion()},
    {"site gather schedule disable", ActionShellParser::CMD_SITE_GATHER_SCHEDULE_DISABLE, true,
     false, WinVersion()},
    {"site gather schedule seconds", ActionShellParser::CMD_SITE_GATHER_SCHEDULE_SECONDS, true,
     false, WinVersion()},
    {"continue if", ActionShellParser::CMD_CONTINUE_IF, true, true, WinVersion()},
    {"set clock", ActionShellParser::CMD_SET_CLOCK, true, true, WinVersion()},
    {"restart", ActionShellParser::CMD_RESTART, true, false, WinVersion()},
    {"shutdown", ActionShellParser::CMD_SHUTDOWN, true, false, WinVersion()},
    {"action lock until", ActionShellParser::CMD_ACTION_LOCK_UNTIL, true, true, WinVersion()},
    {"action lock indefinite", ActionShellParser::CMD_ACTION_LOCK_INDEFINITE, true, true,
     WinVersion()},
    {"action log command", ActionShellParser::CMD_ACTION_LOG_COMMAND, true, true,
     WinVersion(8, 2, 474, 0, 4)},
    {"action log all", ActionShellParser::CMD_ACTION_LOG_ALL, true, true,
     WinVersion(8, 2, 474, 0, 4)},
    {"action unlock", ActionShellParser::CMD_ACTION_UNLOCK, true, true, WinVersion()},
    {"action requires restart", ActionShellParser::CMD_ACTION_REQUIRES_RESTART, true, true,
     WinVersion()},
    {"action may require restart", ActionShellParser::CMD_ACTION_MAY_REQUIRE_RESTART, true, true,
     WinVersion()},
    {"action requires login", ActionShellParser::CMD_ACTION_REQUIRES_LOGIN, true, true,
     WinVersion()},
    {"action parameter query", ActionShellParser::CMD_ACTION_PARAMETER_QUERY, true, true,
     WinVersion()},
    {"setting delete", ActionShellParser::CMD_SETTING_DELETE, true, true, WinVersion()},
    {"setting", ActionShellParser::CMD_SETTING, true, true, WinVersion()},
    {"administrator add", ActionShellParser::CMD_ADMINISTRATOR_ADD, true, true, WinVersion()},
    {"administrator delete", ActionShellParser::CMD_ADMINISTRATOR_DELETE, true, true, WinVersion()},
    {"administrative rights enable", ActionShellParser::CMD_ADMINISTRATIVE_RIGHTS_ENABLE, true,
     true, WinVersion()},
    {"administrative rights disable", ActionShellParser::CMD_ADMINISTRATIVE_RIGHTS_DISABLE, true,
     true, WinVersion()},
    {"subscribe", ActionShellParser::CMD_SUBSCRIBE, true, true, WinVersion()},
    {"relay select", ActionShellParser::CMD_RELAY_SELECT, true, true, WinVersion()},
    {"archive now", ActionShellParser::CMD_ARCHIVE_NOW, true, false, WinVersion()},
    {"extract", ActionShellParser::CMD_EXTRACT, true, false, WinVersion()},
    {"utility", ActionShellParser::CMD_UTILITY, true, false, WinVersion(6, 0, 0, 0, 4)},
    {"if", ActionShellParser::CMD_IF, true, true, WinVersion(6, 0, 0, 0, 4)},
    {"elseif", ActionShellParser::CMD_ELSEIF, true, true, WinVersion(6, 0, 0, 0, 4)},
    {"else", ActionShellParser::CMD_ELSE, true, true, WinVersion(6, 0, 0, 0, 4)},
    {"endif", ActionShellParser::CMD_ENDIF, true, true, WinVersion(6, 0, 0, 0, 4)},
    {"parameter", ActionShellParser::CMD_PARAMETER, true, true, WinVersion(6, 0, 0, 0, 4)},
    {"createfile until", ActionShellParser::CMD_CREATEFILE_UNTIL, true, false,
     WinVersion(6, 0, 0, 0, 4)},
    {"prefetch", ActionShellParser::CMD_PREFETCH, true, false, WinVersion(6, 0, 0, 0, 4)},
    {"custom site subscribe", ActionShellParser::CMD_CUSTOM_SITE_SUBSCRIBE, true, true,
     WinVersion(6, 0, 0, 0, 4)},
    {"custom site unsubscribe", ActionShellParser::CMD_CUSTOM_SITE_UNSUBSCRIBE, true, true,
     WinVersion(6, 0, 0, 0, 4)},
    {"action uses wow64 redirection", ActionShellParser::CMD_ACTION_USES_WOW64_REDIRECTION, true,
     true, WinVersion(6, 0, 0, 0, 4)},
    {"action launch preference low-priority",
     ActionShellParser::CMD_ACTION_LAUNCH_PREFERENCE_LOW_PRIORITY, true, false,
     WinVersion(6, 0, 0, 0, 4)},
    {"action launch preference normal-priority",
     ActionShellParser::CMD_ACTION_LAUNCH_PREFERENCE_NORMAL_PRIORITY, true, false,
     WinVersion(6, 0, 0, 0, 4)},
    {"action uses file encoding", ActionShellParser::CMD_ACTION_USES_FILE_ENCODING, true, true,
     WinVersion(9, 5, 5, 0, 4)},
    {"notify client", ActionShellParser::CMD_NOTIFY_CLIENT, true, true, WinVersion(6, 0, 14, 0, 4)},
    {"client certificate refresh", ActionShellParser::CMD_CLIENT_CERTIFICATE_REFRESH, true, true,
     WinVersion(10, 0, 7, 0, 4)},
    {"client restart", ActionShellParser::CMD_CLIENT_RESTART, true, false,
     WinVersion(8, 2, 30000, 0, 4)},
    {"begin prefetch block", ActionShellParser::CMD_BEGIN_PREFETCH_BLOCK, true, false,
     WinVersion(7, 2, 1, 72, 4)},
    {"add nohash prefetch item", ActionShellParser::CMD_ADD_NOHASH_PREFETCH_ITEM, true, false,
     WinVersion(7, 2, 1, 72, 4)},
    {"add prefetch item", ActionShellParser::CMD_ADD_PREFETCH_ITEM, true, false,
     WinVersion(7, 2, 1, 72, 4)},
    {"collect prefetch items", ActionShellParser::CMD_COLLECT_PREFETCH_ITEMS, true, false,
     WinVersion(7, 2, 1, 72, 4)},
    {"execute prefetch plug-in", ActionShellParser::CMD_EXECUTE_PREFETCH_PLUG_IN, true, false,
     WinVersion(7, 2, 1, 72, 4)},
    {"end prefetch block", ActionShellParser::CMD_END_PREFETCH_BLOCK, true, false,
     WinVersion(7, 2, 1, 72, 4)},
    {"exit", ActionShellParser::CMD_EXIT, true, true, WinVersion(8, 0, 0, 0, 4)},
    {"quarantine", ActionShellParser::CMD_QUARANTINE, true, false, WinVersion(9, 5, 5, 0, 4)},
    {"reset a2a agent", ActionShellParser::CMD_RESET_A2A_AGENT, true, false,
     WinVersion(9, 5, 5, 0, 4)},
    {"agent interface", ActionShellParser::CMD_AGENT_INTERFACE, true, false,
     WinVersion(9, 5, 5, 0, 4)},
    {"binary name delete", ActionShellParser::CMD_BINARY_NAME_DELETE, true, false,
     WinVersion(9, 5, 5, 0, 4)},
    {"binary name copy", ActionShellParser::CMD_BINARY_NAME_COPY, true, false,
     WinVersion(9, 5, 5, 0, 4)},
    {"binary name move", ActionShellParser::CMD_BINARY_NAME_MOVE, true, false,
     WinVersion(9, 5, 5, 0, 4)},
    {"binary name folder create", ActionShellParser::CMD_BINARY_NAME_FOLDER_CREATE, true, false,
     WinVersion(9, 5, 5, 0, 4)},
    {"binary name folder delete", ActionShellParser::CMD_BINARY_NAME_FOLDER_DELETE, true, false,
     WinVersion(9, 5, 5, 0, 4)},
    {"plugin store", ActionShellParser::CMD_PLUGIN_STORE, true, true, WinVersion(10, 0, 0, 0, 4)},
};

const ActionShellParser::CommandTable* ActionShellParser::FindCommand(
    const UStringRef<UTF8>& text) const {
  for (const CommandTable& row : commandTable)
    if (row.available && StartsWithIgnoringCase(text, row.Keyword()))
      return &row;
  return nullptr;
}

bool ActionShellParser::KeywordToCommandType(const UStringRef<UTF8>& word, CommandType& type) {
  for (const CommandTable& row : commandTable) {
    if (EqualIgnoringCase(word, row.Keyword())) {
      type = row.type;
      return true;
    }
  }
  return false;
}

UStringRef<UTF8> ActionShellParser::KeywordOf(CommandType type) {
  for (const CommandTable& row : commandTable)
    if (row.type == type)
      return row.Keyword();
  return UStringRef<UTF8>();
}

UStringRef<UTF8> ActionShellParser::GetCommandName() const {
  UStringRef<UTF8> keyword = KeywordOf(currentCommand_);
  return keyword.SizeInUnits() ? keyword : U8("unknown");
}

bool ActionShellParser::ShellCommandsAllowed(const UStringRef<UTF8>& script, bool siteLocked) {
  UStringRef<UTF8> rest = TrimLeadingAsciiWhitespace(script);
  while (rest.SizeInUnits()) {
    const CommandTable* found = nullptr;
    for (const CommandTable& row : commandTable) {
      if (StartsWithIgnoringCase(rest, row.Keyword())) {
        found = &row;
        break;
      }
    }
    if (!found || (siteLocked && !found->allowedInSiteLockedMode))
      return false;
    const uint8_t* p = rest.begin();
    const uint8_t* e = p + rest.SizeInUnits();
    while (p < e && *p != '\r' && *p != '\n')
      ++p;
    rest = TrimLeadingAsciiWhitespace(UStringRef<UTF8>(p, e));
  }
  return true;
}

}  // namespace orv::script

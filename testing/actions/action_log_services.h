#pragma once
// Test support of the action commands (test code only): the client log's view of the command
// table and of the actions, installed for the object's lifetime. The keyword of a command
// type comes from the command table; action index i names the content id 4700 + i, and
// index 2 is a sub-action of the group led by 800.
//
//   ActionLogServices services;
//   Log().BaseLogEchoSuccess(U8("a"), 1, ActionShellParser::CMD_DELETE, NormalActionLogging);
//     // "Command succeeded delete a (action:4701)"

#include <string>

#include "actions/script/action_shell_parser.h"
#include "runtime/control/client_log.h"

class ActionLogServices : public orv::control::ClientLogActionServices {
 public:
  ActionLogServices() { orv::control::SetClientLogActionServices(this); }
  ~ActionLogServices() override { orv::control::SetClientLogActionServices(nullptr); }
  bool CommandKeyword(orv::control::ActionCommandType type, std::string& keyword) const override {
    orv::base::UStringRef<orv::base::UTF8> k = orv::script::ActionShellParser::KeywordOf(
        static_cast<orv::script::ActionShellParser::CommandType>(type));
    if (k.SizeInUnits() == 0)
      return false;
    keyword.assign(reinterpret_cast<const char*>(k.begin()), k.SizeInUnits());
    return true;
  }
  void ActionIds(uint32_t actionIndex, uint64_t& contentId, bool& subAction,
                 uint64_t& leaderContentId) const override {
    contentId = 4700 + actionIndex;
    subAction = actionIndex == 2;
    leaderContentId = 800;
  }
  const orv::registry::Site* ActionSite() const override { return nullptr; }
};

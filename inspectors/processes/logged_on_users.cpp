#include "inspectors/processes/logged_on_users.h"

#include <cstring>

#include "foundation/base/errors/no_such_object.h"
#include "foundation/base/text/local8bit.h"
#include "inspectors/system/login_records.h"
#include "inspectors/values/time_interval.h"
#include "relevance/engine/as_inspector_string.h"

using namespace orv::network;
using namespace orv::system;
using namespace orv::values;
using namespace orv::relevance_engine;
using namespace orv::base;

namespace orv::processes {

namespace {

std::string Bytes(UStringRef<UTF8> text) {
  return std::string(reinterpret_cast<const char*>(text.begin()), text.SizeInUnits());
}

UStringRef<UTF8> Ref(const std::string& text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  return UStringRef<UTF8>(bytes, bytes + text.size());
}

std::string LocalToUTF8(const char* local) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(local);
  AutoUString<UTF8> text =
      base::UnixPlatform::ToUTF8(UStringRef<Local8Bit>(bytes, bytes + std::strlen(local)));
  return Bytes(text.Ref());
}

}  // namespace

logged_on_user::logged_on_user(const std::string& user, const std::string& tty, std::int32_t pid,
                               bool remote)
    : m_tty(tty),
      m_session(Ref(user), pid, system::UnixPlatform::DetermineIfConsoleSession(pid)),
      m_isRemote(remote) {}

logged_on_user::logged_on_user(const SessionInfo& session)
    : m_session(session), m_isRemote(!session.m_isConsole) {
  m_tty = named_user(AsInspectorString(session.GetUIUserName())).tty;
}

std::string logged_on_user::UserName() const {
  return Bytes(m_session.GetUIUserName());
}

bool logged_on_user::operator==(const logged_on_user& other) const {
  return m_tty == other.m_tty && m_session.m_sessionId == other.m_session.m_sessionId &&
         UserName() == other.UserName();
}

std::vector<logged_on_user> GetLoggedOnUsers() {
  UserEntries entries;
  entries.Load();
  std::vector<logged_on_user> users;
  for (std::int32_t i = 0; i < entries.Count(); ++i) {
    if (!entries.IsUserType(i))
      continue;
    try {
      std::string host = Bytes(entries.GetHost(i).Ref());
      bool remote = host.compare(0, 2, ":0") != 0;
      users.emplace_back(Bytes(entries.GetName(i).Ref()), Bytes(entries.GetTty(i).Ref()),
                         static_cast<std::int32_t>(entries.GetPid(i)), remote);
    } catch (const NoSuchObject&) {
      // A record whose texts cannot be read is passed over.
    }
  }
  return users;
}

logged_on_user LoggedOnUsers::First() {
  records_ = GetLoggedOnUsers();
  record_ = 0;
  sessions_.clear();
  session_ = 0;
  if (SessionInfo::Initialize()) {
    SessionInfo::RefreshList();
    sessions_ = SessionInfo::GetList();
  }
  return Next();
}

logged_on_user LoggedOnUsers::Next() {
  while (session_ < sessions_.size()) {
    const SessionInfo& session = sessions_[session_++];
    try {
      logged_on_user value(session);
      for (auto it = records_.begin(); it != records_.end(); ++it)
        if (*it == value) {
          // Only records not yet listed are looked at: the cursor is still at the start.
          records_.erase(it);
          break;
        }
      return value;
    } catch (const NoSuchObject&) {
      // A session without a login record ends only itself.
    }
  }
  if (record_ >= records_.size())
    throw NoSuchObject();
  return records_[record_++];
}

logged_on_user CurrentUser() {
  char name[33] = "", line[33] = "";
  int pid = 0;
  if (!GetLocalUserOnConsole(name, sizeof name, line, sizeof line, pid, nullptr) || name[0] == '\0')
    throw NoSuchObject();
  std::string user = LocalToUTF8(name);
  if (!SessionInfo::Initialize())
    throw NoSuchObject();
  SessionInfo::RefreshList();
  for (const SessionInfo& session : SessionInfo::GetList())
    if (session.m_isConsole && Bytes(session.GetUIUserName()) == user)
      return logged_on_user(session);
  throw NoSuchObject();
}

boolean Active(const logged_on_user&) {
  return true;
}

boolean Remote(const logged_on_user& user) {
  return user.m_isRemote;
}

tem_user MakeThisAUser(const logged_on_user& user) {
  return named_user(AsInspectorString(user.m_session.GetUIUserName()));
}

integer LoggedOnUserProcessID(const logged_on_user& user) {
  if (user.m_session.m_sessionId < 0)
    throw NoSuchObject();
  return integer(user.m_session.m_sessionId);
}

inspector_string LoggedOnUserName(const logged_on_user& user) {
  return AsInspectorString(user.m_session.GetUIUserName());
}

inspector_string LoggedOnUserTTY(const logged_on_user& user) {
  return AsInspectorString(Ref(user.m_tty));
}

runlevel Runlevel_of_world() {
  RunLevelRecord record = ReadRunLevel();
  runlevel level;
  level.m_value = record.value;
  level.m_recordTime = record.time;
  return level;
}

namespace {

inspector_string charToInspectorString(char c) {
  if (c == '\0')
    return AsInspectorString(U8(""));
  const auto* byte = reinterpret_cast<const std::uint8_t*>(&c);
  return AsInspectorString(UStringRef<UTF8>(byte, byte + 1));
}

}  // namespace

inspector_string Value_of_runlevel(const runlevel& level) {
  return charToInspectorString(level.m_value);
}

moment EffectiveTime_of_runlevel(const runlevel& level) {
  return january_1_1970() + second_of() * integer(level.m_recordTime);
}

inspector_string RunlevelAsString(const runlevel& level) {
  return charToInspectorString(level.m_value);
}

}  // namespace orv::processes

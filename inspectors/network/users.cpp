#include "inspectors/network/users.h"

#include <errno.h>
#include <pwd.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "foundation/base/errors/no_such_object.h"
#include "foundation/base/numbers/numeral.h"
#include "foundation/base/text/local8bit.h"
#include "foundation/base/text/text_ops.h"
#include "inspectors/system/password_database.h"
#include "relevance/engine/as_inspector_string.h"

using namespace orv::system;
using namespace orv::relevance_engine;
using namespace orv::base;

namespace orv::network {

namespace {

std::string Bytes(const AutoUString<UTF8>& text) {
  UStringRef<UTF8> ref = text.Ref();
  return std::string(reinterpret_cast<const char*>(ref.begin()), ref.SizeInUnits());
}

UStringRef<UTF8> Ref(const std::string& text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  return UStringRef<UTF8>(bytes, bytes + text.size());
}

bool FoldedEqual(const std::string& a, const inspector_string& b) {
  return EqualIgnoringCase(Ref(a), UStringRef<UTF8>(b.Begin(), b.End()));
}

// The record at i as a logged-in user with a password entry; false when it is none.
bool LoggedInUser(const UserEntries& entries, std::int32_t i, const inspector_string* name,
                  tem_user& user) {
  if (!entries.IsUserType(i))
    return false;
  try {
    std::string login = Bytes(entries.GetName(i));
    if (name != nullptr && !FoldedEqual(login, *name))
      return false;
    user.uid = IdFromUserName(Ref(login));
    user.name = login;
    user.tty = Bytes(entries.GetTty(i));
  } catch (const NoSuchObject&) {
    // No account, or a record whose texts cannot be read: passed over.
    return false;
  }
  return true;
}

}  // namespace

std::int64_t IdFromUserName(const UStringRef<UTF8>& name) {
  if (name.SizeInUnits() == 0)
    throw NoSuchObject();
  AutoUString<Local8Bit> local = base::UnixPlatform::MakeLocalString(name);
  UStringRef<Local8Bit> localRef = local.Ref();
  return UserNameToId(
      std::string(reinterpret_cast<const char*>(localRef.begin()), localRef.SizeInUnits()));
}

tem_user named_user(const inspector_string& name) {
  UserEntries entries;
  entries.Load();
  tem_user user;
  for (std::int32_t i = 0; i < entries.Count(); ++i)
    if (LoggedInUser(entries, i, &name, user))
      return user;
  throw NoSuchObject();
}

tem_user user_iterator::First() {
  entries_.Load();
  position_ = 0;
  return Next();
}

tem_user user_iterator::Next() {
  tem_user user;
  while (position_ < entries_.Count())
    if (LoggedInUser(entries_, position_++, nullptr, user))
      return user;
  throw NoSuchObject();
}

tem_user nameduser_iterator::First(const inspector_string& name) {
  entries_.Load();
  position_ = 0;
  return Next(name);
}

tem_user nameduser_iterator::Next(const inspector_string& name) {
  tem_user user;
  while (position_ < entries_.Count())
    if (LoggedInUser(entries_, position_++, &name, user))
      return user;
  throw NoSuchObject();
}

void LocalUserIterWrapper::Build() {
  list_.clear();
  position_ = 0;
  entries_.Load();
  for (const LocalUser& account : GetLocalUserList())
    MakeTemUser(account);
}

void LocalUserIterWrapper::MakeTemUser(const LocalUser& account) {
  tem_user user{account.name, "", account.uid};
  for (std::int32_t i = 0; i < entries_.Count(); ++i) {
    if (!entries_.IsUserType(i))
      continue;
    try {
      if (Bytes(entries_.GetName(i)) == account.name)
        user.tty = Bytes(entries_.GetTty(i));
    } catch (const NoSuchObject&) {
      // A record whose texts cannot be read is passed over.
    }
  }
  list_.push_back(std::move(user));
}

tem_user LocalUserIterWrapper::First() {
  Build();
  return Next();
}

tem_user LocalUserIterWrapper::Next() {
  if (position_ >= list_.size())
    throw NoSuchObject();
  return list_[position_++];
}

tem_user NamedLocalUserIterWrapper::First(const inspector_string& name) {
  Build();
  return Next(name);
}

tem_user NamedLocalUserIterWrapper::Next(const inspector_string& name) {
  std::string wanted(reinterpret_cast<const char*>(name.Begin()),
                     reinterpret_cast<const char*>(name.End()));
  while (position_ < list_.size()) {
    const tem_user& user = list_[position_++];
    if (user.name == wanted)
      return user;
  }
  throw NoSuchObject();
}

inspector_string name_of_user(const tem_user& user) {
  return AsInspectorString(Ref(user.name));
}

inspector_string tty_of_user(const tem_user& user) {
  if (user.tty.empty())
    throw NoSuchObject();
  return AsInspectorString(Ref(user.tty));
}

integer uid_of_user(const tem_user& user) {
  return integer(user.uid);
}

}  // namespace orv::network

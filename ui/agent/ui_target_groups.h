#pragma once

// Which UI channels may see a record that names its users: offers, action requests,
// message requests and action scripts carry a target group text, and every sender of the
// UI I/O manager asks IsApplicableChannel before it queues one for a channel.
//
//   IsApplicableChannel  a channel, whether remote logins may see the record, its group
//   IsGroupMember        whether the channel's user belongs to one of the group's entries
//   DetermineGroupType   the kind of one entry: "l:" local, "d:" domain, "s:" passed over
//   CompareNames         exact comparison of two UTF-16 names
//
// Target group text: entries separated by ","; the whole text is trimmed of ASCII white
// space at both ends, an entry is not. "l:name" names a local group; "d:name" a domain group
// and takes the next entry as its second value (a last "d:" entry with nothing after it is
// passed over); every other entry is passed over. The prefix letter may be of either case.
// An empty text means every user. This system has no local or domain groups (the group
// list is empty and no login is a member of a domain group), so any non-empty group text
// reaches no channel.
//
// The group questions themselves are the session environment's (session_environment.h).
//
// Threads: no state of its own; called on the UI I/O manager's thread.
//
// Example:
//   if (IsApplicableChannel(&channel, action.remote, action.targetGroup.Ref())) Send(...);

#include <cstdint>

#include "foundation/base/text/ustring.h"

namespace orv::agent_ui {

class IOChannel;

enum class GroupType : std::int32_t { None = 0, Local = 1, Domain = 2, Skipped = 3 };

bool IsApplicableChannel(const IOChannel* channel, bool remoteAllowed,
                         const base::UStringRef<base::UTF8>& targetGroup);
bool IsGroupMember(const IOChannel& channel, const base::UStringRef<base::UTF8>& targetGroup);
GroupType DetermineGroupType(const base::UStringRef<base::UTF8>& entry);
bool CompareNames(const base::UStringRef<base::UTF16>& a, const base::UStringRef<base::UTF16>& b);

}  // namespace orv::agent_ui

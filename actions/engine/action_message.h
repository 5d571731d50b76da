#pragma once

// Reading an action message for the engine, and the two kinds of lock that may keep it from
// running.
//
//   ParseAction            splits an action message into its action part and its
//                          user-interface part (absolute byte ranges in the message file)
//                          and gives its title
//   CallParseAction        the same for a sub-action: a failure raises ActionSyntaxError
//                          and takes the action off the download pending list; a success
//                          starts the item's download state afresh
//   ParseActionUI          the three flags of "action-ui-1"
//   ActionParameterFind    a parameter of the running action, else of the action being taken
//   IsActionLockActive     the agent-wide action lock, or the lock as it applies to a site
//   LockedSiteAction       whether an action may run from a site outside the allow-list
//   ActionMessageHooks     what these need of the engine, installed by it at start-up
//
// Message form: multipart/related holding exactly one part of type
// application/x-velkor-devuvazi-action. The user-interface part is the message's text part
// (text/plain or text/html, the part the content reader files as the message's script);
// it is absent when that part starts at the message's first byte or is empty. The title is
// the message's subject. A message that cannot be read as an action (its type, a second
// action part, a malformed part) makes ParseAction answer false; errors of the file itself
// propagate.
//
// "action-ui-1": three flags "0" or "1" separated by commas, ASCII white space allowed
// before each flag and each comma, anything after the third flag ignored. The
// has-user-interface flag and flag 1 are set as soon as the first flag is read, so a value
// that breaks off later leaves them set.
//
// Locks: an action site (the master action site, operator and mailbox sites) is never
// locked; a site named in the lock's omission list is not; otherwise the agent-wide lock
// holds while it has no expiry date (0) or the apparent server date is before that date.
// Site-locked mode lets only action scripts (application/x-pragle-windows-shell) made of
// commands allowed in that mode run from a locked site; shell scripts never do.
//
// Threads: main thread only.
//
// Example:
//   Range<std::uint64_t> action, ui;
//   CopiedUString<UTF8> title;
//   if (ParseAction(location, action, ui, title)) ...
//   ActionUIFlags flags;
//   ParseActionUI(U8(" 1 , 0,1 trailing"), flags);   // true: ui1, !ui2, ui3

#include <cstdint>

#include "foundation/base/bytes/range.h"
#include "foundation/base/text/ustring.h"
#include "content/evaluation/action_parameter_table.h"
#include "trust/mime/structured_field.h"

namespace orv::registry {
class MessageFile;
}  // namespace orv::registry
namespace orv::evaluation {
class MessageLocation;
}  // namespace orv::evaluation
namespace orv::registry {
class Site;
}  // namespace orv::registry

namespace orv::action_engine {

// What the engine keeps of one relevant action's downloads, as far as a parse resets it.
class ActionDownloadStateItem {
 public:
  virtual ~ActionDownloadStateItem();
  // Sets the first download-state flag, clears the next two and empties the download items.
  virtual void StartDownloadStateAfresh() = 0;
};

// The engine's side; until it installs its own, nothing is pending and no table exists.
class ActionMessageHooks {
 public:
  virtual ~ActionMessageHooks();
  virtual void RemoveFromDownloadPendingList(std::uint64_t actionId);
  // The running action's parameters, or null.
  virtual const evaluation::ActionParameterTable* RunningActionParameters();
  // The parameters of the action being taken, or null.
  virtual const evaluation::ActionParameterTable* CurrentParameters();

  static ActionMessageHooks& The();
  // null restores the defaults; the object must outlive its use.
  static void Install(ActionMessageHooks* hooks);
};

struct ActionUIFlags {
  bool hasUserInterface = false;
  bool ui1 = false;
  bool ui2 = false;
  bool ui3 = false;
};

bool ParseAction(const evaluation::MessageLocation& location,
                 base::Range<std::uint64_t>& actionRange, base::Range<std::uint64_t>& uiRange,
                 base::CopiedUString<base::UTF8>& title);
// The same over bytes [begin, end) of a message file.
bool ParseAction(registry::MessageFile& file, std::uint64_t begin, std::uint64_t end,
                 base::Range<std::uint64_t>& actionRange, base::Range<std::uint64_t>& uiRange,
                 base::CopiedUString<base::UTF8>& title);
// Raises ActionSyntaxError (0, "Non-specific syntax error.") when ParseAction fails; item
// may be null.
void CallParseAction(const evaluation::MessageLocation& location,
                     base::Range<std::uint64_t>& actionRange, base::Range<std::uint64_t>& uiRange,
                     std::uint64_t actionId, ActionDownloadStateItem* item,
                     base::CopiedUString<base::UTF8>& title);
void CallParseAction(registry::MessageFile& file, std::uint64_t begin, std::uint64_t end,
                     base::Range<std::uint64_t>& actionRange, base::Range<std::uint64_t>& uiRange,
                     std::uint64_t actionId, ActionDownloadStateItem* item,
                     base::CopiedUString<base::UTF8>& title);

bool ParseActionUI(const base::UStringRef<base::UTF8>& text, ActionUIFlags& data);

// value is a view into the table, valid while the table lives unchanged.
bool ActionParameterFind(const base::UStringRef<base::UTF8>& name,
                         base::UStringRef<base::UTF8>& value);

bool IsActionLockActive();
// site may be null (an ordinary site).
bool IsActionLockActive(const registry::Site* site);

bool LockedSiteAction(mime::MIMEType actionType, const base::UStringRef<base::UTF8>& script);

}  // namespace orv::action_engine

#pragma once

// The grammar of the "setting" and "setting delete" lines (their text after relevance
// substitution), read in two steps so that the caller can decode the name and value in
// between, as the failure messages are ordered:
//
//   setting          {name} = {value} on {date} for {target}
//   setting delete   {name} on {date} for {target}
//   target           client | site {tail of a site's URL} | current site
//
// Arguments are split as the commands split them (ArgParser without keep-quotes): blanks
// separate, a double-quoted argument loses its quotes. The "=" is looked for after the
// name's end, so "name=value" written as one word is a name with no value. The date is a
// full date and time with its zone ("Mon, 28 Dec 2026 09:00:00 +0000").
//
// Failures come back as the fixed message of the first fault (a static text); nothing is
// raised. Parts are views into the text, which must outlive them.
//
// ShownSettingText gives the text as the client log may show it: when the name (as written
// or percent-decoded) is a protected setting (a password or token), its value is replaced by
// the marker.
//
// Example:
//   SettingLineParts parts;
//   ArgParser rest;
//   ReadSettingItem(U8("a = 1 on \"Mon, 28 Dec 2026 09:00:00 +0000\" for client"), false,
//                   parts, rest);                                 // null; name "a", value "1"
//   ReadSettingTarget(rest, parts);                               // null; target kClient

#include "actions/script/arg_parser.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/time/instant.h"

namespace orv::action_engine {

struct SettingLineParts {
  enum Target { kClient, kSite, kCurrentSite };

  base::UStringRef<base::UTF8> name;   // as written, not decoded
  base::UStringRef<base::UTF8> value;  // "setting" only
  base::Instant date;
  Target target = kClient;
  base::UStringRef<base::UTF8> siteUrl;  // kSite: the tail of the site's URL
};

// The name and (unless remove) the value; rest is left after them. Null when they read.
const char* ReadSettingItem(const base::UStringRef<base::UTF8>& text, bool remove,
                            SettingLineParts& parts, script::ArgParser& rest);
// "on {date} for {target}" from where ReadSettingItem stopped. Null when it reads.
const char* ReadSettingTarget(script::ArgParser& rest, SettingLineParts& parts);

base::AutoUString<base::UTF8> ShownSettingText(const base::UStringRef<base::UTF8>& text,
                                               const base::UStringRef<base::UTF8>& marker);

}  // namespace orv::action_engine

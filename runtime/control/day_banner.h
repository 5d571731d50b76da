#pragma once

// The client log's day banner: the block of lines at the top of every new day file, after
// every roll-over to a fresh file, and before the first entry a newly started agent writes
// to an existing file. It records what a reader needs to interpret the log: the date, the
// agent's version and the system it runs on, the CPU-use settings, the locale environment,
// the computer's addresses, name and id, the process id, the agent's paths, the state of the
// character-set conversion and the diagnostic log's configuration.
//
// Log::DayBanner (declared with the client log, runtime/control/client_log.h) writes it; this
// header holds the pieces it is built from.
//
// Failures: a failing uname gives the running text "Unknown"; any other failure (a write, a
// lookup) ends the banner and passes on to the client log's writer, which drops the entry.
//
// Threads: main thread only, as every writer of the client log. The address source is
// installed before the log is used.
//
// Example:
//   std::vector<std::string> addresses = BannerIPAddresses();  // {"192.0.2.7", "2001:db8::7"}
//   std::string set = "ISO-8859-1";
//   AppendCharacterSetDescription(set);                        // "ISO-8859-1 (...)"

#include <string>
#include <vector>

#include "foundation/base/text/ustring.h"

namespace orv::control {

// The agent version the banner names.
inline constexpr char kBannerClientVersion[] = "10.0.14.63";
// The system and processor this program was built for, e.g. "Linux x86_64".
base::UStringRef<base::UTF8> BannerBuildTarget();

// The text form of the address of every interface that is up, IPv4 and IPv6, in the order
// the system enumerates them; loopback interfaces and all-zero addresses left out.
std::vector<std::string> BannerIPAddresses();

// Where the banner takes its addresses from (default BannerIPAddresses); null puts back the
// default. Returns the source it replaces.
using BannerAddressSource = std::vector<std::string> (*)();
BannerAddressSource SetBannerAddressSource(BannerAddressSource source);

// Appends " ({description})" when the character set has an IANA description.
void AppendCharacterSetDescription(std::string& name);

}  // namespace orv::control

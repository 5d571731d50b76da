#pragma once

// The relay chain log: after every registration attempt one line is appended to a day file
// of the folder "RelayChain" in the agent's global data folder (StoragePath::
// GetRelayChainLocation), named "YYYYMMDD.txt" after the local date. Day files older than the
// setting "_ORVClient_Relay_Chain_Days" (default 10, 0 to 366) are removed before each write.
//
// Line: "{timestamp} - {S|F} - {chain}\n", the timestamp as the client log stamps its entries
// ("At 14:05:09 +0100"). The chain is the relay's text with this client's node appended:
//   "s:1(root) - r:7(relay1)"              ->  "s:1(root) - r:7(relay1) - c:42(host)"
//   the same, last node replaced           ->  "s:1(root) - r:42(host) - c:42(host)"
//   ""                                     ->  "N/A"  (no client node)
// A node is "{tag}:{computer id}({computer name})", tags "s" server, "r" relay, "c" client;
// this agent writes only "r" and "c" nodes, with its own id and name.
//
// Failures: ManageRelayChain never raises. A file error, or a replace request on a chain
// without any ":", writes no line and reports "RelayChain: Unexpected error:  {text}" as a
// diagnostic debug message.
//
// Threads: main thread only (it writes the diagnostic log and runs inside registration).
//
// Example:
//   ManageRelayChain(U8("s:1(root) - r:7(relay1)"), true, false);
//   ManageRelayChain(U8("GetURL failed"), false, false);

#include <cstdint>

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/ustring.h"

namespace orv::relay {

// A replace request on a chain that has no node to replace.
class RelayChainNoNode : public base::DebuggableException {};

// Formats chain nodes for this computer; the computer name is read when it is built.
class RelayChainMessage {
 public:
  RelayChainMessage();
  // For tests and tools that must not depend on the host's name.
  explicit RelayChainMessage(const base::UStringRef<base::UTF8>& computerName);

  // "{tag}:{id}({name})".
  base::AutoUString<base::UTF8> RelayChainNode(const base::UStringRef<base::UTF8>& tag,
                                               uint64_t computerId) const;

  // The chain part of a log line: the rules above. Raises RelayChainNoNode for a replace
  // request on a chain without ":".
  base::AutoUString<base::UTF8> ChainText(const base::UStringRef<base::UTF8>& chain,
                                          bool replaceLastNode, uint64_t computerId) const;

 private:
  base::CopiedUString<base::UTF8> name_;
};

// Appends the attempt's line to today's file; see above. Never raises.
void ManageRelayChain(const base::UStringRef<base::UTF8>& chain, bool success,
                      bool replaceLastNode);

}  // namespace orv::relay

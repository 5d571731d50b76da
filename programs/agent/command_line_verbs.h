#pragma once
// The command-line verbs of the agent executable, and two groups of functions that sit next
// to them and serve the running agent: its self-restart and its transcoding hooks.
//
// Verbs. ProcessClientCommands looks at the words after the program's name, in order, for
// the first that equals (byte for byte) "-update-certificate", "-register", "-restart",
// "-setSettings" or "-encrypt"; the one or two words after it are its operands (converted
// from the local encoding to UTF-8). It carries that verb out and returns true with the
// verb's exit code, or returns false (exit code 0) when no word is a verb and the agent is
// to start. Messages go to standard output, one line each; prompts go to standard error.
//
//   verb                  operands                      exit codes
//   -register             [password] relay              0 started, -1 any failure
//   -update-certificate   [password] relay              0 started, -1 any failure
//   -restart                                            -1 not running or unknown, -2 stop
//                                                       failed, -3 start failed
//   -setSettings          JSON file                     0 all written (or nothing to do),
//                                                       -1 agent running or unknown, -2 no
//                                                       operand, -3 unreadable or malformed,
//                                                       -4 no such file, -5 a client setting,
//                                                       -6 a global setting, -7 a value not
//                                                       valid for its setting
//   -encrypt              [text] [output file]          0 encrypted, -1 not (no text, no
//                                                       crypto, no masthead, unwritable file)
//
// Passwords. With a relay operand alone the password is read from the terminal with echo
// off, or as one line of standard input when that is no terminal. A password given as an
// operand still works, with a warning on standard error that it shows in the process list.
//
// -setSettings applies every client setting before any global one and stops at the first
// failing entry; what it wrote before the failure is then put back as it was (values
// restored, settings it created removed), so a file is applied whole or not at all. A file
// that lists nothing says so ("Nothing to set.") and exits with 0.
//
// Process control goes through ServiceControl (runtime/control/service_control.h): The()
// unless a test program installs another with SetVerbServiceControl.
//
// ClientRestart: the built-in client-restart action of the action engine
// (NeighbourServices::The().actions.clientRestart); true when a stop was requested while it
// ran, false without an action engine.
//
// Transcoding hooks: ClientZqfToUTF8 and its kin (trust/transcoding/client_transcode.h).
//
// Threads: the main thread (the process's initial thread for the verbs).
//
// Example (the agent program's verbs):
//   int code = 0;
//   if (ProcessClientCommands(argc, argv, code)) return code;

#include <cstdint>
#include <vector>

#include "foundation/base/text/named_encoding.h"
#include "foundation/base/text/ustring.h"
#include "trust/transcoding/client_transcode.h"

namespace orv::control {
class ServiceControl;
}  // namespace orv::control

namespace orv::orvclient {

bool ProcessClientCommands(int argc, char** argv, int& exitCode);

// The verb of a command line and its operands (at most two, in UTF-8), found as
// ProcessClientCommands finds them; verb -1 when there is none. Touches nothing.
enum class ClientVerb { None = -1, UpdateCertificate, Register, Restart, SetSettings, Encrypt };
struct ClientVerbWords {
  ClientVerb verb = ClientVerb::None;
  std::vector<base::CopiedUString<base::UTF8>> operands;
};
ClientVerbWords FindClientVerb(int argc, char** argv);

// The process control the verbs use (borrowed; null: ServiceControl::The()).
void SetVerbServiceControl(control::ServiceControl* control);

bool CommandRunFromCorrectUser();
bool MinimalInitialization();
bool BuildRelayUrl(const base::UStringRef<base::UTF8>& relay, base::AutoUString<base::UTF8>& url);
bool ExistsValidCredentials(std::uint64_t computerId, bool expiredCounts);
bool ClientRegister(const base::UStringRef<base::UTF8>& password,
                    const base::UStringRef<base::UTF8>& relay, int& exitCode);
bool RefreshClientCertificate(const base::UStringRef<base::UTF8>& password,
                              const base::UStringRef<base::UTF8>& relay, int& exitCode);

bool ClientRestart();

// The verbs' console printer: the text and a line break on standard output.
void CommandLineLogCallback(const char* text);

}  // namespace orv::orvclient

#pragma once

// Pending restarts: two facts kept across agent restarts.
//
//   the global fact    the machine has to be restarted. It is recorded as the machine's
//                      current boot time and holds while the machine has not booted again,
//                      so a reboot clears it by itself
//   named restarts     the names of the particular restarts that actions asked for, kept in
//                      "__PendingRestartList" in the agent's global data folder and
//                      believed only while the global fact holds
//
// The names file is UTF-8 XML written with XMLWriter (foundation/xml/xml_writer.h):
//   <?xml version="1.0" encoding="UTF-8"?>
//   <PendingRestartList>
//   	<Name>first</Name>
//   </PendingRestartList>
// It is read with SimpleXML::ParseXMLToTree; every child of the root named exactly "Name"
// gives a name (other children are skipped, the root's name is not looked at).
//
// The boot-time record. The global fact is the text of the global option "BootTime" that the
// options front end keeps (OptionsManager::GetBootTime and SetBootTime, subsystem 7). That
// front end lives above the settings store, so it installs itself here at start-up as the
// BootTimeRecord; the record is the boot time in the local-time form of ctime_r cut to its
// first 24 characters ("Tue Mar  4 09:05:07 2025"), or empty. The boot time comes from
// BootSecondsSince1970 (foundation/base_services/process_info.h); 0 there means it cannot be found,
// and then the global fact never holds and setting it records the empty text.
//
// Initialisation (by every operation but GetGlobalRestartPending, once per process): the
// list is emptied; when the global fact holds the names file is read, otherwise it is
// deleted. A missing, unreadable or malformed file leaves the list empty; no error reaches
// the caller.
//
// Names compare ignoring ASCII case; a name is listed once, as it was first written.
// SetRestartPending records the global fact and writes the whole file anew on every new
// name; a failure to write it is ignored (the list keeps the name). Names are never
// removed one by one.
//
// Failures: NoBootTimeRecord when no record is installed (a start-up fault); an index past
// the end of the list raises std::out_of_range, which callers use to find its end.
//
// Threads: the list and the once flag are process-wide and unguarded: the agent's main
// thread calls these (action processing and evaluation).
//
// This module exists only in the agent (library orv_settings).
//
// Example:
//   BootTimeRecord::Install(&optionsManagerBootTime);            // at start-up
//   SetRestartPending(U8("KernelUpdate"));
//   IsRestartPending(U8("kernelupdate"));                        // true until a reboot
//   for (uint32_t i = 0;; ++i) {
//     try { Show(GetPendingRestartName(i)); } catch (const std::out_of_range&) { break; }
//   }

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/ustring.h"
#include "foundation/files/file_location.h"

namespace orv::settings {

inline constexpr char cPendingRestartListFile[] = "__PendingRestartList";
inline constexpr char cPendingRestartListTag[] = "PendingRestartList";
inline constexpr char cPendingRestartName[] = "Name";

// The global option "BootTime", as the options front end reads and writes it.
class BootTimeRecord {
 public:
  virtual ~BootTimeRecord();
  // The recorded text; empty when the setting is missing.
  virtual base::AutoUString<base::UTF8> GetBootTime() = 0;
  virtual void SetBootTime(const base::UStringRef<base::UTF8>& text) = 0;

  // Installed on the main thread during start-up (tests install their own); borrowed, it
  // must outlive its use. Null removes it.
  static void Install(BootTimeRecord* record);
  static BootTimeRecord* Installed();
};

// A boot-time record was needed and none is installed. Its text is its class name.
class NoBootTimeRecord : public base::DebuggableException {};

bool IsAnyRestartPending();
void SetGlobalRestartPending();
// Without initialising.
bool GetGlobalRestartPending();
void SetRestartPending(const base::UStringRef<base::UTF8>& name);
bool IsRestartPending(const base::UStringRef<base::UTF8>& name);
// The name at that position, as first written; std::out_of_range at or past the end. The
// view is valid until the next name is added.
base::UStringRef<base::UTF8> GetPendingRestartName(uint32_t index);

namespace UnixPlatform {
// Whether the recorded boot time is the current one.
bool IsAnyRestartPending();
// Records the current boot time (the empty text when it cannot be found).
void SetGlobalRestartPending();
bool GetGlobalRestartPending();
// Nothing to do on this platform.
void SetRestartPending(const base::UStringRef<base::UTF8>& name);
void RemovePendingRestartRemnants();
}  // namespace UnixPlatform

namespace pending_restarts_internal {
// The boot time in seconds since 1970 (BootSecondsSince1970 unless replaced); returns the
// previous function, null restores the default. For tests, which must not depend on the
// machine's real boot.
using BootSecondsFunction = int64_t (*)();
BootSecondsFunction SetBootSecondsFunction(BootSecondsFunction function);
// The record's text for a boot time: ctime_r cut to 24 characters; empty for 0.
base::AutoUString<base::UTF8> BootTimeText(int64_t bootSeconds);
// The names of a names file's text, in document order; raises what the XML reader raises
// (FormatError for a text without an element).
std::vector<base::CopiedUString<base::UTF8>> ReadNames(const base::UStringRef<base::UTF8>& text);
// The whole names file for a list.
base::AutoUString<base::UTF8> WriteNames(const std::vector<base::CopiedUString<base::UTF8>>& names);
// The names file's location.
files::FileLocation NamesFileLocation();
// Back to the state at start: not initialised, empty list. For tests (a new agent start).
void Forget();
}  // namespace pending_restarts_internal

}  // namespace orv::settings

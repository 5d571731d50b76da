/*
 * Tries to register the agent through a given relay and remembers which relay was taken. An
 * attempt may first ask the relay queries whether the candidate would close a loop, then writes
 * the candidate into OptionsManager, from which RegisterFromConfiguration reads the registration
 * URL. After a success the proxy is locked and UpdateSelected records the entry and notifies the
 * selection services. The selected entry lives in two file-level variables, and SaveSelectedRelay
 * and LoadSelectedRelay carry it to and from the option store, tied to the gather URL.
 */
#include "exchange/relay/relay_registration_attempts.h"

#include <sys/stat.h>

#include <string>

#include "runtime/control/options_manager.h"
#include "foundation/base/errors/current_exception_text.h"
#include "foundation/base/text/text_ops.h"
#include "foundation/base/threads/stop_request.h"
#include "exchange/relay/internal/selection_text.h"
#include "exchange/relay/host_selector.h"
#include "exchange/relay/registration_manager.h"
#include "exchange/relay/relay_host_lists.h"
#include "exchange/relay/relay_queries.h"
#include "exchange/relay/relay_selection_services.h"
#include "foundation/settings/option_cache.h"
#include "foundation/settings/registry_simulator.h"
#include "foundation/settings/subsection_store.h"

using namespace orv::control;
using namespace orv::http;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace orv::relay {

using relay_selection_internal::Ref;
using relay_selection_internal::SelectionStopInterruptor;
using relay_selection_internal::Str;

namespace {

// UpdateSelected, SetSelectedHostSelectorEntry and ResetSelectedRelayState each write both
// variables, so keep the pair together when adding another writer.
HostSelectorEntry g_selected;
HostSelectorEntry g_lastSelected;

// Compares name, address and port alone. The hop distances are left out on purpose of the match,
// since a probed entry may differ from the listed one in them and still be the same host.
bool SameHost(const HostSelectorEntry& a, const HostSelectorEntry& b) {
  return a.name.Ref() == b.name.Ref() && a.address.address == b.address.address &&
         a.address.port == b.address.port;
}

// The first entry of the hosts, or the probe's choice when it picked that same host.
HostSelectorEntry ProbeFirst(const std::vector<HostSelectorEntry>& hosts,
                             const ManualProbeSettings& probe, TimeInterval maximumResponse) {
  // The list must not be empty, as hosts.front() is read on each path. Probing is optional: an
  // exception is logged and the first host is used without probe results.
  try {
    HostSelector selector(std::vector<HostSelectorEntry>(hosts), probe.maximumTTL,
                          TimeInterval(probe.pingDelayMicroseconds), HostSelectorEntry(),
                          probe.minimalRepetitions, maximumResponse,
                          GetRelaySelectionServices().ProbeBudget());
    selector.SetupListeningSockets(OptionsManager::The().GetIPFamilyPreferred());
    HostSelectorEntry chosen = selector.SelectHost();
    // The probe cannot change the order of the list. If it picks the second host, its choice is
    // dropped and the first is returned; if it picks the first, the probed entry is returned with
    // what the probe filled in.
    if (SameHost(chosen, hosts.front()))
      return chosen;
  } catch (...) {
    RelaySelectMessage(U8("Probing the relays failed:"), CurrentExceptionText());
  }
  return hosts.front();
}

// The unreserved characters of URI syntax, which need no escape. The explicit ranges keep the
// result independent of the locale.
bool Unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

std::string PercentEncodeBytes(ConstData bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char c : bytes) {
    if (Unreserved(c)) {
      out += static_cast<char>(c);
    } else {
      // The byte is unsigned, so both halves index kHex within 0 to 15. For "/" (0x2F) the halves
      // are 2 and 15, which gives "%2f".
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Takes both letter cases, although PercentEncodeBytes writes lower case. -1 marks a character
// that is no hex digit.
int HexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// False on a malformed escape.
bool PercentDecodeBytes(const std::string& text, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must exist. "%4" has size 2, so at i = 0 the test 2 >= 2 refuses it, while "%41"
    // has size 3 and passes.
    if (i + 2 >= text.size())
      return false;
    const int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
    if (hi < 0 || lo < 0)
      return false;
    // For "%41" this is 4 * 16 + 1 = 65, the letter "A". Adding 2 to i skips the digits, and the
    // loop's own step moves past the last of them.
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return true;
}

}  // namespace

// Reads the options on each call, so a changed setting applies to the next probe.
ManualProbeSettings ReadManualProbeSettings() {
  OptionsManager& options = OptionsManager::The();
  return {static_cast<std::uint8_t>(options.GetRelaySelectManualMaximumTTLToPing()),
          options.GetRelaySelectPingDelayMicroSeconds(),
          options.GetRelaySelectPingMinimalRepetitionCounts()};
}

bool RegisterFromConfiguration(bool relayControlServer, unsigned short minHops,
                               unsigned short maxHops, bool& rejected, bool& forwardError,
                               bool& badResponse, RegistrationMeasureLog& logger,
                               AuthenticationHandler& handler) {
  OptionsManager& options = OptionsManager::The();
  URL url;
  // The URL comes from the options, so a caller that wants a certain relay has to call
  // SetConfiguration first, as Register does.
  options.GetRegistrationUrl(url);
  const RegistrationResult result = RegistrationManager::The().Register(
      relayControlServer, URLPath(url.Text()), minHops, maxHops, logger, handler);
  // rejected tells of this attempt; the other two gather over the caller's attempts.
  rejected = result.relayRejected;
  forwardError = forwardError || result.forwardFailed;
  badResponse = badResponse || result.badResponse;
  if (!result.registered) {
    RelaySelectMessage(U8("Failed registration attempt"));
    return false;
  }
  RelaySelectMessage(U8("Selection Complete"));
  // Done after a success alone, so a failed attempt does not fix the proxy for those that follow.
  options.LockProxyConfiguration(handler.proxyHost.Ref(), handler.proxyPort);
  return true;
}

bool RegisterFromConfiguration(bool relayControlServer, bool& rejected, bool& badResponse,
                               RegistrationMeasureLog& logger, AuthenticationHandler& handler) {
  // The forwarding failure is gathered in a local and dropped; callers that need it use the longer
  // overload.
  bool forwardError = false;
  return RegisterFromConfiguration(relayControlServer, 255, 255, rejected, forwardError,
                                   badResponse, logger, handler);
}

// True means that the relay must not be used. An id of 0 stands for "unknown", and without an id
// the descendant question cannot be asked, so such a relay is turned down as well.
bool IsLoop(const UStringRef<UTF8>& relay, const URLInfo& root) {
  const std::uint64_t id = GetIdOfRelay(relay, root);
  RelaySelectMessage(Ref("ID of potential relay is " + std::to_string(id)));
  if (id == 0)
    return true;
  if (IsDescendant(id, root)) {
    RelaySelectMessage(U8("This relay is a descendant.  Rejecting."));
    return true;
  }
  RelaySelectMessage(U8("This relay is not a descendant.  Accepting."));
  return false;
}

// Judges by the age of the registration list file: true when it was modified within the allowed
// number of seconds. A missing setting, an empty location or a file that cannot be examined gives
// false.
bool IsRecentRelay() {
  bool found = false;
  const AutoUString<UTF8> location = settings::UnixPlatform::ORVServerClientRegister().GetString(
      U8("RegistrationList Location"), found, nullptr);
  if (!found || location.Ref().SizeInUnits() == 0)
    return false;
  struct stat st {};
  if (::stat(Str(location.Ref()).c_str(), &st) != 0)
    return false;
  bool ageFound = false;
  const AutoUString<UTF8> ageText = ORVClientSettingStore().GetString(
      U8("_EnterpriseServer_ClientRegister_IsDescendantExpirationAge"), ageFound, nullptr);
  // The default in seconds, equal to three days, used when no usable setting is found.
  std::uint64_t age = 259200;
  // An empty value, or one that is not a number, counts as absent.
  const UStringRef<UTF8> ageRef = ageText.Ref();
  // One leading digit is enough to replace the default, and reading stops at the first other
  // character. "7200s" gives 7200, while "abc" leaves 259200 in place.
  if (ageFound && ageRef.SizeInUnits() != 0 && ageRef.begin()[0] >= '0' &&
      ageRef.begin()[0] <= '9') {
    age = 0;
    for (const std::uint8_t c : ageText.Ref()) {
      if (c < '0' || c > '9')
        break;
      age = age * 10 + (c - '0');
      // Stops the reading before the number can overflow: age is at most 1000000000000 ahead of
      // each multiplication, so it stays near ten times that, which also fits the signed type used
      // below.
      if (age > 1000000000000ULL)
        break;
    }
    // A configured age has a floor of one hour, so "0" and "60" both become 3600.
    if (age < 3600)
      age = 3600;
  }
  const std::int64_t now = GetRelaySelectionServices().Now().Microseconds() / 1000000;
  // Signed arithmetic keeps the difference correct even when age exceeds now. With now = 1000000
  // and age = 259200, a file modified at 740800 or later counts as recent.
  return static_cast<std::int64_t>(st.st_mtime) >= now - static_cast<std::int64_t>(age);
}

bool Register(bool throughLocal, bool checkLoop, const HostSelectorEntry& entry,
              const URLInfo& root, bool& rejected, bool& forwardError, bool& badResponse,
              RegistrationMeasureLog& logger, AuthenticationHandler& handler) {
  // Holds its own copy of the name, which is used in the queries, the configuration and the
  // messages below.
  const CopiedUString<UTF8> name(RelayLogicalName(entry));
  RelaySelectMessage(U8("Attempt to select"), name.Ref());
  // The two flags come first, so no request goes to the relay unless both ask for it.
  if (throughLocal && checkLoop && GetRelayInfo(name.Ref(), root)) {
    RelaySelectMessage(U8("Recent relay checking for loop."));
    if (IsLoop(name.Ref(), root)) {
      RelaySelectMessage(U8("Rejecting relay because it would introduce a loop."));
      // Leaves before the configuration is touched, and rejected, forwardError and badResponse
      // keep the values the caller gave them.
      return false;
    }
  }
  // Must come before RegisterFromConfiguration, which takes its URL from this configuration. It is
  // not undone when the registration fails.
  OptionsManager::The().SetConfiguration(throughLocal, name.Ref());
  if (!RegisterFromConfiguration(throughLocal, entry.minimumDistance, entry.maximumDistance,
                                 rejected, forwardError, badResponse, logger, handler))
    return false;
  // Reached just after a success, so a failed candidate never replaces the recorded relay.
  UpdateSelected(root, entry);
  return true;
}

// Makes one attempt from a URL. A URL without scheme or host, a lookup that yields no hosts and an
// exception all end as false; just the exception writes a message here.
bool RegisterWithUrl(const URLPath& url, bool throughLocal, bool checkLoop, const URLInfo& root,
                     bool& rejected, bool& badResponse, RegistrationMeasureLog& logger) {
  try {
    // The URL text is copied into a local that lives as long as info, which is built from a
    // reference to it.
    const CopiedUString<UTF8> text(url.Text());
    URLInfo info(text.Ref());
    if (!info.HasScheme() || !info.HasAuthority())
      return false;
    const std::vector<HostSelectorEntry> hosts = MakeORVAgentHostListFromUrl(
        url, SelectionStopInterruptor(), root, GetRelaySelectionServices().Lookup());
    // This check also upholds the precondition of ProbeFirst, which reads the first host.
    if (hosts.empty())
      return false;
    const HostSelectorEntry chosen =
        ProbeFirst(hosts, ReadManualProbeSettings(), TimeInterval::Millisecond() * 30);
    AuthenticationHandler handler = BuildAuthenticationHandlerFromProxyList(throughLocal);
    bool forwardError = false;
    return Register(throughLocal, checkLoop, chosen, root, rejected, forwardError, badResponse,
                    logger, handler);
  } catch (...) {
    RelaySelectMessage(U8("Registration through the configured relay failed:"),
                       CurrentExceptionText());
    return false;
  }
}

// Registers with the configuration as it stands and probes afterwards, to find out which host to
// record. The result tells of the registration alone: it stays true when the probe fails.
bool RegisterFromConfigurationAndSetSelectedHostToMain(const URLInfo& root, bool& rejected,
                                                       bool& badResponse,
                                                       RegistrationMeasureLog& logger,
                                                       AuthenticationHandler& handler) {
  if (!RegisterFromConfiguration(true, rejected, badResponse, logger, handler))
    return false;
  const ManualProbeSettings probe = ReadManualProbeSettings();
  // A maximum TTL of 0 turns the probe off, and the recorded selection then stays as it was.
  if (probe.maximumTTL != 0) {
    try {
      const std::vector<HostSelectorEntry> hosts =
          MakeORVAgentHostListFromUrl(URLPath(root.Text()), SelectionStopInterruptor(), root,
                                      GetRelaySelectionServices().Lookup());
      HostSelector selector(std::vector<HostSelectorEntry>(hosts), probe.maximumTTL,
                            TimeInterval(probe.pingDelayMicroseconds), HostSelectorEntry(),
                            probe.minimalRepetitions, TimeInterval::Millisecond() * 30,
                            GetRelaySelectionServices().ProbeBudget());
      selector.SetupListeningSockets(OptionsManager::The().GetIPFamilyPreferred());
      UpdateSelected(root, selector.SelectHost());
    } catch (...) {
      RelaySelectMessage(U8("Probing the configured relays failed:"), CurrentExceptionText());
      // The registration succeeded but its host is unknown, so a default entry replaces the former
      // one instead of leaving an outdated relay recorded.
      UpdateSelected(root, HostSelectorEntry());
    }
  }
  return true;
}

void UpdateSelected(const URLInfo& root, const HostSelectorEntry& entry) {
  g_selected = entry;
  g_lastSelected = entry;
  // Called after both variables are set, so code reached from here already reads the new entry.
  GetRelaySelectionServices().RelaySelected(root);
}

// Returns a reference to the shared variable, whose content changes with the next selection; copy
// it to keep a value.
const HostSelectorEntry& SelectedHostSelectorEntry() {
  return g_selected;
}

const HostSelectorEntry& LastSelectedHostSelectorEntry() {
  return g_lastSelected;
}

// Records the entry without notifying the selection services, unlike UpdateSelected.
void SetSelectedHostSelectorEntry(const HostSelectorEntry& entry) {
  g_selected = entry;
  g_lastSelected = entry;
}

void SaveSelectedRelay(const URLInfo& root) {
  BufferOfSize<1024> out;
  try {
    // Serialized before the store is opened, so a failure here leaves the formerly saved relay
    // untouched.
    out << g_selected;
  } catch (...) {
    RelaySelectMessage(U8("Saving the selected relay failed:"), CurrentExceptionText());
    return;
  }
  SubsectionStore& store = settings::UnixPlatform::ORVGlobalOptionStore();
  settings::KeptSettingsWrites kept;
  // The serialized entry is binary, so it is percent-encoded to be stored as text.
  // LoadSelectedRelay reverses both steps.
  store.SetString(U8("HostSelector"), Ref(PercentEncodeBytes(out.Used())));
  // Stored with the entry so that LoadSelectedRelay can tell which action site it belongs to.
  store.SetString(U8("GatherUrl"), root.Text());
}

bool LoadSelectedRelay(HostSelectorEntry& entry, const URLInfo& root) {
  SubsectionStore& store = settings::UnixPlatform::ORVGlobalOptionStore();
  bool found = false;
  const AutoUString<UTF8> url = store.GetString(U8("GatherUrl"), found, nullptr);
  // A relay saved for another action site is ignored, as it may not serve this one.
  if (!found || !(url.Ref() == root.Text()))
    return false;
  const AutoUString<UTF8> stored = store.GetString(U8("HostSelector"), found, nullptr);
  std::string bytes;
  if (!found || !PercentDecodeBytes(Str(stored.Ref()), bytes))
    return false;
  try {
    ConstBuffer in(ConstData(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
    // Reads into a local first, so entry is unchanged whenever the function returns false, also
    // when the stored bytes break off midway.
    HostSelectorEntry read;
    in >> read;
    entry = read;
  } catch (...) {
    return false;
  }
  return true;
}

// Clears the variables alone; a relay saved in the option store remains and can still be loaded.
void ResetSelectedRelayState() {
  g_selected = HostSelectorEntry();
  g_lastSelected = HostSelectorEntry();
}

}  // namespace orv::relay

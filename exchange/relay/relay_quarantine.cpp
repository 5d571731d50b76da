// Quarantine mode of the relay selector: the relays the security agent lets the agent reach.
#include <string>
#include <vector>

#include "runtime/control/options_manager.h"
#include "foundation/base/text/delimited_string_loop.h"
#include "foundation/base/text/text_ops.h"
#include "exchange/relay/host_name_lookups.h"
#include "exchange/relay/relay_host_lists.h"
#include "exchange/relay/relay_queries.h"
#include "exchange/relay/relay_selection_services.h"
#include "exchange/relay/relay_selector.h"

using namespace orv::control;
using namespace orv::http;
using namespace orv::base;
using namespace orv::files;

namespace orv::relay {

namespace {

bool ListHolds(const UStringRef<UTF8>& list, const UStringRef<UTF8>& item) {
  DelimitedStringLoop loop;
  for (loop.Start(list, ';'); loop.HasItems(); loop.Next())
    if (loop.GetStringItem() == item)
      return true;
  return false;
}

}  // namespace

int RelaySelector::ServerNameToIPAddressVerified(const URLInfo& url,
                                                 ResolveHostAddressesOrderingMode mode,
                                                 CopiedUString<UTF8>& addressText,
                                                 IPAddressUnified& address, unsigned short& port) {
  try {
    if (!url.HasAuthority() || !url.HasPort())
      return 1;
    UStringRef<UTF8> host = url.HasBracketedHost() ? url.UnbracketedHost() : url.UHost();
    if (host.SizeInUnits() != 0 && host.end()[-1] == '.')
      host = UStringRef<UTF8>(host.begin(), host.end() - 1);
    if (url.Port() > 65535)
      return 1;
    const unsigned short p = static_cast<unsigned short>(url.Port());
    // The query goes out with the action site's scheme.
    const CopiedUString<UTF8> siteText(rootText_.Ref().SizeInUnits() != 0 ? rootText_.Ref()
                                                                          : url.Text());
    const URLInfo site(siteText.Ref());
    std::vector<IPAddressUnified> tried;
    for (IPAddressUnified a : NameToIPAddresses(host, mode, GetRelaySelectionServices().Lookup())) {
      // The IPv6 family may give an IPv4 address again in its mapped form: one relay.
      if (a.isIPv4Mapped())
        a.unmapToIPV4();
      bool seen = false;
      for (const IPAddressUnified& t : tried)
        seen |= t == a;
      if (seen)
        continue;
      tried.push_back(a);
      if (GetIdOfRelay(MakeAddressPortString(a, p).Ref(), site) != 0) {
        addressText = QuarantineAddressText(a);
        address = a;
        port = p;
        return 0;
      }
      RelaySelectMessage(U8("Connection Validation failed."), U8("Unable to Confirm Relay."));
    }
    return 1;
  } catch (...) {
    RelaySelectMessage(U8("URL format error"), url.UTextWithoutFragment());
    return 1;
  }
}

bool RelaySelector::VerifyForQuarantine(const UStringRef<UTF8>& url, bool announceUnique,
                                        CopiedUString<UTF8>& addressText) {
  IPAddressUnified address;
  unsigned short port = 0;
  const CopiedUString<UTF8> text(url);
  if (ServerNameToIPAddressVerified(URLInfo(text.Ref()),
                                    OptionsManager::The().GetIPFamilyPreferred(), addressText,
                                    address, port) != 0)
    return false;
  if (!ListHolds(quarantineList_.Ref(), addressText.Ref())) {
    if (announceUnique)
      RelaySelectMessage(U8("Unique Relay IP added "), addressText.Ref());
    quarantineList_ = quarantineList_.Ref() + addressText.Ref() + U8(";");
    if (whitelist_ != nullptr)
      whitelist_(whitelistContext_, address, port);
  }
  return true;
}

void RelaySelector::SetupRelayQuarantineMode(bool enter, void* context,
                                             QuarantineWhitelistCallback callback) {
  OptionsManager& options = OptionsManager::The();
  whitelistContext_ = context;
  whitelist_ = callback;
  if (options.QuarantineWhitelist()) {
    RelaySelectMessage(U8("Adding Relays to Whitelist."));
  } else {
    RelaySelectMessage(U8("Not adding Relays to Whitelist."));
    whitelist_ = nullptr;
  }
  quarantined_ = options.GetIsQuarantined();
  quarantineList_ = failoverByAddress_ = manualByAddress_ = CopiedUString<UTF8>();
  listsPrepared_ = true;
  if (enter && !quarantined_) {
    CopiedUString<UTF8> addressText;
    URL last;
    options.GetLastAttemptedRegistrationUrl(last);
    const CopiedUString<UTF8> relays[] = {
        CopiedUString<UTF8>(last.Text()),
        CopiedUString<UTF8>(options.PrimaryDownloadRelayUrl().Text()),
        CopiedUString<UTF8>(options.SecondaryDownloadRelayUrl().Text())};
    for (const CopiedUString<UTF8>& url : relays) {
      if (url.Ref().SizeInUnits() == 0)
        continue;
      if (!VerifyForQuarantine(url.Ref(), true, addressText)) {
        RelaySelectMessage(U8("Verify Error for Relay "), url.Ref());
        continue;
      }
      RelaySelectMessage(U8("Verify Success for Relay "), url.Ref());
    }
    const CopiedUString<UTF8> failover(options.FailoverRelayUrl().Text());
    if (failover.Ref().SizeInUnits() != 0) {
      if (VerifyForQuarantine(failover.Ref(), false, addressText)) {
        failoverByAddress_ = addressText;
        RelaySelectMessage(U8("Verify Success for Failover Relay "), failover.Ref());
      } else {
        RelaySelectMessage(U8("Verify Error for Failover Relay "), failover.Ref());
      }
    }
    DelimitedStringLoop manual;
    const CopiedUString<UTF8> manualText(options.ManualRelayList());
    for (manual.Start(manualText.Ref(), ';'); manual.HasItems(); manual.Next()) {
      URL url;
      options.BuildManualRelayUrl(manual.GetStringItem(), url);
      if (VerifyForQuarantine(url.Text(), false, addressText)) {
        manualByAddress_ = manualByAddress_.Ref() + addressText.Ref() + U8(";");
        RelaySelectMessage(U8("Verify Success for Manual Relay list member "), url.Text());
      } else {
        RelaySelectMessage(U8("Verify Error for Manual Relay list member "), url.Text());
      }
    }
    DelimitedStringLoop failovers;
    const CopiedUString<UTF8> failoverText(options.FailoverRelayList());
    for (failovers.Start(failoverText.Ref(), ';'); failovers.HasItems(); failovers.Next()) {
      URL url;
      options.BuildManualRelayUrl(failovers.GetStringItem(), url);
      RelaySelectMessage(VerifyForQuarantine(url.Text(), false, addressText)
                             ? U8("Verify Success for FailoverRelay list member ")
                             : U8("Verify Error for FailoverRelay list member "),
                         url.Text());
    }
  } else if (enter) {
    listsPrepared_ = false;
  }
  quarantineRequested_ = enter;
}

void RelaySelector::ApplyRelayQuarantineMode(bool apply) {
  if (!apply)
    return;
  OptionsManager& options = OptionsManager::The();
  options.SetIsQuarantined(quarantineRequested_);
  quarantined_ = quarantineRequested_;
  if (listsPrepared_) {
    options.SetQuarantineModeRelayList(quarantineList_.Ref());
    options.SetFailoverRelayUrlByAddr(failoverByAddress_.Ref());
    options.SetManualRelayListByAddr(manualByAddress_.Ref());
  }
  RelaySelectMessage(U8("Cutover. Ip List: "),
                     CopiedUString<UTF8>(options.QuarantineModeRelayList()).Ref());
}

}  // namespace orv::relay

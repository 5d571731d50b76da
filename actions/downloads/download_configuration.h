#pragma once

// Where one action's downloads may come from, and how its job reaches them.
//
// The action engine fills a DownloadConfiguration per action (connection settings from the
// agent's settings); the relay availability query fills in the relay ("mirror"), recovery
// and direct-download decisions; the job manager copies it by value into the job, so later
// changes never reach a running job. For each attempt at a file the job thread calls
// ResetSourceList, then GetNextSource once: a job gets exactly one source per reset, the
// first of these that applies:
//
//   1. peer       the peer cache (KestrinDownloadConfiguration) offers the file's hash; the
//                 peer's URL is returned as it is and the peer flag is set
//   2. recovery   the job is in its recovery stage (m_recoveryRetryCount non-zero) and has a
//                 recovery URL
//   3. direct     IsDownloadDirect holds for the file's own URL
//   4. mirror     the relay's download folder URL is set
//   otherwise false with "The download {url} cannot start from relay or directly".
//
// URL forms of the relay and recovery sources (the base URL text is used unchanged,
// followed by "/" and the two parts; no separator is added or removed):
//
//   {url}/{id}/{name}     a file listed by ordinal: the source's action id in decimal and
//                         the file's download work name
//   {url}/{alg}/{hash}    a file listed by hash: the algorithm name and hash as the
//                         download record holds them (lower case)
//
// Every URL given out, the direct one included but not a peer's, is rewritten for the
// port-redirection tunnel when it is on (TransformURLForTunnel, net/http/url_transfer.h).
//
// Direct download (IsDownloadDirect) needs all of, in this order: m_directSubnetAllowed;
// GetDownloadDirectEnabled (m_downloadDirect, but false in the recovery stage with a
// recovery URL) or IsInDomainlist (the URL's host matches one ";"-separated pattern of
// m_directDomainList, "*" and "?" as wildcards, case-sensitive; never in the recovery stage);
// and CanDownloadDirect (the URL's scheme is "http" or "https", any case).
//
// Threads: each job works on its own copy without a lock; the peer interface guards itself.
// The tunnel statics are written on the main thread at start-up, before any job starts, and
// only read afterwards.
//
// Example:
//   DownloadConfiguration c;
//   c.SetMirrorUrl(URL(U8("http://relay:52311/mirror/downloads")), 12345);
//   URL url; bool peer; CopiedUString<UTF8> error;
//   c.ResetSourceList();
//   c.GetNextSource(url, true, U8("3"), U8("http://vendor/a.bin"), U8(""), U8(""), peer, error);
//   // url: http://relay:52311/mirror/downloads/12345/3

#include <cstdint>

#include "foundation/base/text/ustring.h"
#include "foundation/files/url.h"
#include "net/http/authentication_handler.h"

namespace orv::downloads {

// The peer download cache's view of which peer agents offer a file. Implemented by the
// peer cache; it guards its own state and may be called from job threads.
class KestrinDownloadConfiguration {
 public:
  virtual ~KestrinDownloadConfiguration();
  // True, with url set to a peer agent's copy, when a peer offers the file with this hash.
  virtual bool GetDownloadURL(const base::UStringRef<base::UTF8>& hash, files::URL& url) const = 0;
  // A transfer from url failed (not a busy answer): that peer no longer offers the hash.
  virtual void RemovePeerFromList(const files::URL& url,
                                  const base::UStringRef<base::UTF8>& hash) = 0;

 protected:
  KestrinDownloadConfiguration() = default;
  KestrinDownloadConfiguration(const KestrinDownloadConfiguration&) = default;
  KestrinDownloadConfiguration& operator=(const KestrinDownloadConfiguration&) = default;
};

class DownloadConfiguration {
 public:
  DownloadConfiguration() = default;

  void SetMirrorUrl(const files::URL& url, std::uint64_t actionId);
  void SetRecoveryUrl(const files::URL& url, std::uint64_t actionId);

  void ResetSourceList() { m_sourceIndex = 0; }

  // The one source of this attempt (see above). isPeer is cleared first; error is written
  // only when no source applies. A second call without ResetSourceList returns false and
  // leaves error unchanged.
  bool GetNextSource(files::URL& url, bool byOrdinal, const base::UStringRef<base::UTF8>& workName,
                     const base::UStringRef<base::UTF8>& fileUrl,
                     const base::UStringRef<base::UTF8>& hash,
                     const base::UStringRef<base::UTF8>& hashAlgorithm, bool& isPeer,
                     base::CopiedUString<base::UTF8>& error);

  // The relay's URL of a file addressed by hash ({mirror}/{alg}/{hash}, rewritten), for a
  // download plug-in; false without a mirror URL, or for an empty or "null" (any case) hash.
  bool GetDynamicSource(files::URL& url, const base::UStringRef<base::UTF8>& hash,
                        const base::UStringRef<base::UTF8>& hashAlgorithm) const;

  bool IsDownloadDirect(const base::UStringRef<base::UTF8>& url) const;
  bool GetDownloadDirectEnabled() const;
  bool IsInDomainlist(const base::UStringRef<base::UTF8>& url) const;
  bool CanDownloadDirect(const base::UStringRef<base::UTF8>& url) const;

  // True while the job is in its recovery stage with a recovery source.
  bool InRecoveryStage() const;

  // Start-up only: on when both ports are non-zero, else off with both ports 0.
  static void SetPortRedirectionTunnel(std::uint32_t sourcePort, std::uint32_t destinationPort);
  // The URL of the text, through the tunnel when it is on.
  static files::URL TransformURL(const base::UStringRef<base::UTF8>& text);

  files::URL m_mirrorUrl;
  std::uint64_t m_mirrorActionId = 0;
  files::URL m_recoveryUrl;
  std::uint64_t m_recoveryActionId = 0;
  std::uint32_t m_recoveryRetryCount = 0;
  std::uint32_t m_sourceIndex = 0;
  base::CopiedUString<base::UTF8> m_proxyUser;
  base::CopiedUString<base::UTF8> m_proxyPassword;
  base::CopiedUString<base::UTF8> m_proxyDomain;
  base::CopiedUString<base::UTF8> m_proxyServer;
  std::uint16_t m_proxyPort = 0;
  bool m_encryptedProxyCredentials = false;
  bool m_requireTLS12 = false;
  bool m_downloadDirect = false;
  base::CopiedUString<base::UTF8> m_directDomainList;
  bool m_directSubnetAllowed = false;
  std::uint32_t m_ipFamilyPreferred = 0;
  credentials::ClientAuthenticationCredentials m_clientCredentials;
  KestrinDownloadConfiguration* m_peerConfiguration = nullptr;  // not owned
  bool m_untrustedSites = false;
  base::CopiedUString<base::UTF8> m_caCertDirectory;
  bool m_ignoreDefaultCaCerts = false;
  base::CopiedUString<base::UTF8> m_caCertPath;

  static bool m_useRedirectionTunnel;
  static std::uint32_t m_portRedirectionTunnelSource;
  static std::uint32_t m_portRedirectionTunnelDestination;
};

// The wildcard match of the direct-download domain list: "*" any run of bytes (none
// included), "?" one byte, every other byte itself; case-sensitive.
bool MatchDomainPattern(const base::UStringRef<base::UTF8>& pattern,
                        const base::UStringRef<base::UTF8>& host);

}  // namespace orv::downloads

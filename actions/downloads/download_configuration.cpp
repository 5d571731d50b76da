// The sources of an action's downloads and the direct-download rules.

#include "actions/downloads/download_configuration.h"

#include <string>
#include <vector>

#include "foundation/base/text/text_ops.h"
#include "net/http/url_transfer.h"

using namespace orv::http;
using namespace orv::base;
using namespace orv::files;

namespace orv::downloads {

bool DownloadConfiguration::m_useRedirectionTunnel = false;
std::uint32_t DownloadConfiguration::m_portRedirectionTunnelSource = 0;
std::uint32_t DownloadConfiguration::m_portRedirectionTunnelDestination = 0;

KestrinDownloadConfiguration::~KestrinDownloadConfiguration() = default;

namespace {

void Append(std::string& out, const UStringRef<UTF8>& text) {
  out.append(reinterpret_cast<const char*>(text.begin()), text.SizeInUnits());
}

UStringRef<UTF8> View(const std::string& s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

// "{url}/{id}/{name}" or "{url}/{alg}/{hash}", through the tunnel.
URL SourceURL(const URL& base, bool byOrdinal, std::uint64_t actionId,
              const UStringRef<UTF8>& workName, const UStringRef<UTF8>& hash,
              const UStringRef<UTF8>& hashAlgorithm) {
  std::string text;
  Append(text, base.Text());
  text += '/';
  if (byOrdinal) {
    text += std::to_string(actionId);
    text += '/';
    Append(text, workName);
  } else {
    Append(text, hashAlgorithm);
    text += '/';
    Append(text, hash);
  }
  return DownloadConfiguration::TransformURL(View(text));
}

bool IsAsciiBlank(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

}  // namespace

bool MatchDomainPattern(const UStringRef<UTF8>& pattern, const UStringRef<UTF8>& host) {
  // The table of "pattern from i matches text from j", one row per pattern position, built
  // from the ends: quadratic at worst, where trying each star's choices in turn would be
  // exponential for a pattern of many stars. A star that is not the pattern's last
  // character needs text left to stand on, so two stars never match an empty host.
  const unsigned char* p = pattern.begin();
  const unsigned char* t = host.begin();
  const std::size_t np = pattern.SizeInUnits();
  const std::size_t nt = host.SizeInUnits();
  std::vector<char> next(nt + 1, 0);  // row i + 1
  std::vector<char> row(nt + 1, 0);   // row i
  next[nt] = 1;                       // the empty pattern matches only the empty text
  for (std::size_t i = np; i-- > 0;) {
    for (std::size_t j = nt + 1; j-- > 0;) {
      const bool textLeft = j < nt;
      if (p[i] == '*')
        row[j] = (i + 1 == np || textLeft) && (next[j] || (textLeft && row[j + 1]));
      else
        row[j] = textLeft && (p[i] == '?' || p[i] == t[j]) && next[j + 1];
    }
    next.swap(row);
  }
  return next[0] != 0;
}

void DownloadConfiguration::SetMirrorUrl(const URL& url, std::uint64_t actionId) {
  m_mirrorUrl = url;
  m_mirrorActionId = actionId;
}

void DownloadConfiguration::SetRecoveryUrl(const URL& url, std::uint64_t actionId) {
  m_recoveryUrl = url;
  m_recoveryActionId = actionId;
}

bool DownloadConfiguration::InRecoveryStage() const {
  return m_recoveryRetryCount != 0 && !m_recoveryUrl.IsEmpty();
}

bool DownloadConfiguration::GetNextSource(URL& url, bool byOrdinal,
                                          const UStringRef<UTF8>& workName,
                                          const UStringRef<UTF8>& fileUrl,
                                          const UStringRef<UTF8>& hash,
                                          const UStringRef<UTF8>& hashAlgorithm, bool& isPeer,
                                          CopiedUString<UTF8>& error) {
  isPeer = false;
  if (m_sourceIndex != 0)
    return false;
  m_sourceIndex = 1;

  if (m_peerConfiguration != nullptr) {
    URL peer;
    if (m_peerConfiguration->GetDownloadURL(hash, peer)) {
      isPeer = true;
      url = peer;  // a peer is reached as it is, never through the tunnel
      return true;
    }
  }
  if (InRecoveryStage()) {
    url = SourceURL(m_recoveryUrl, byOrdinal, m_recoveryActionId, workName, hash, hashAlgorithm);
    return true;
  }
  if (IsDownloadDirect(fileUrl)) {
    url = TransformURL(fileUrl);
    return true;
  }
  if (!m_mirrorUrl.IsEmpty()) {
    url = SourceURL(m_mirrorUrl, byOrdinal, m_mirrorActionId, workName, hash, hashAlgorithm);
    return true;
  }
  std::string text = "The download ";
  Append(text, fileUrl);
  text += " cannot start from relay or directly";
  error = View(text);
  return false;
}

bool DownloadConfiguration::GetDynamicSource(URL& url, const UStringRef<UTF8>& hash,
                                             const UStringRef<UTF8>& hashAlgorithm) const {
  if (m_mirrorUrl.IsEmpty() || hash.SizeInUnits() == 0 || EqualIgnoringCase(hash, U8("null")))
    return false;
  url = SourceURL(m_mirrorUrl, false, 0, UStringRef<UTF8>(), hash, hashAlgorithm);
  return true;
}

bool DownloadConfiguration::IsDownloadDirect(const UStringRef<UTF8>& url) const {
  return m_directSubnetAllowed && (GetDownloadDirectEnabled() || IsInDomainlist(url)) &&
         CanDownloadDirect(url);
}

bool DownloadConfiguration::GetDownloadDirectEnabled() const {
  return !InRecoveryStage() && m_downloadDirect;
}

bool DownloadConfiguration::IsInDomainlist(const UStringRef<UTF8>& url) const {
  if (m_directDomainList.SizeInUnits() == 0 || InRecoveryStage())
    return false;
  UStringRef<UTF8> host;
  try {
    URLInfo info(url);
    host = info.UHost();
  } catch (...) {
    return false;  // no host: never in the list
  }
  UStringRef<UTF8> rest = TrimAsciiWhitespace(m_directDomainList.Ref());
  while (rest.SizeInUnits() != 0) {
    const unsigned char* end = rest.begin();
    while (end != rest.end() && *end != ';')
      ++end;
    const unsigned char* itemEnd = end;
    while (itemEnd != rest.begin() && IsAsciiBlank(itemEnd[-1]))
      --itemEnd;
    if (MatchDomainPattern(UStringRef<UTF8>(rest.begin(), itemEnd), host))
      return true;
    if (end == rest.end())
      break;
    rest = TrimAsciiWhitespace(UStringRef<UTF8>(end + 1, rest.end()));
  }
  return false;
}

bool DownloadConfiguration::CanDownloadDirect(const UStringRef<UTF8>& url) const {
  try {
    URLInfo info(url);
    if (!info.HasScheme())
      return false;
    // Only the web schemes themselves: a plug-in scheme that merely begins with these
    // letters is no web URL.
    UStringRef<UTF8> scheme = info.Scheme();
    return EqualIgnoringCase(scheme, U8("http")) || EqualIgnoringCase(scheme, U8("https"));
  } catch (...) {
    return false;
  }
}

void DownloadConfiguration::SetPortRedirectionTunnel(std::uint32_t sourcePort,
                                                     std::uint32_t destinationPort) {
  if (sourcePort != 0 && destinationPort != 0) {
    m_useRedirectionTunnel = true;
    m_portRedirectionTunnelSource = sourcePort;
    m_portRedirectionTunnelDestination = destinationPort;
  } else {
    m_useRedirectionTunnel = false;
    m_portRedirectionTunnelSource = 0;
    m_portRedirectionTunnelDestination = 0;
  }
}

URL DownloadConfiguration::TransformURL(const UStringRef<UTF8>& text) {
  URL url(text);
  if (!m_useRedirectionTunnel)
    return url;
  return TransformURLForTunnel(url, m_portRedirectionTunnelSource,
                               m_portRedirectionTunnelDestination);
}

}  // namespace orv::downloads

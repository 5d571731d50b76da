#pragma once

// MastheadParams: the parameters of a masthead that matter to clients and relays, with their
// defaults filled in, as one comparable value: two mastheads with equal MastheadParams
// deploy the same way. GetMastheadParameters condenses a masthead's header set into it;
// MakeMastheadPeriod turns one period word ("Week", any case) into its interval (an unknown
// word is one day, as the masthead reader has it).
//
//   port                     the gather URL's explicit port, else 52311
//   updateFrequencyIndex     the index in MastheadParams::kUpdateFrequencyWords of the word
//                            whose period equals the masthead's update period, else 5 (Day)
//   actionLockController     "console" 0, "client" 1, "nobody" 2; anything else 0
//   actionLockInitialState   "on" (any case) 0, "off" (any case) 2, anything else 1
//   actionLockMinutes        with state 1 the value read as decimal seconds, divided by 60
//                            (not a number: 0; more minutes than 32 bits hold: the largest
//                            value); else 5
//   omittedSite              the second omitted site, when there are two or more
//   contentCharset, reportCharset   the masthead's, when not empty; else the content file
//                            encoding and "utf-8"
//   the flags, texts and certificate intervals as the header set holds them
//
// Plain values; any thread (the content file encoding is set at start-up).
//
// Example:
//   MastheadParams a = GetMastheadParameters(oldHeaders);
//   if (!(a == GetMastheadParameters(newHeaders))) Redeploy();

#include <cstdint>

#include "foundation/base/bytes/data.h"
#include "foundation/base/numbers/win_version.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/time/instant.h"

namespace orv::masthead {
struct MastheadHeaderSet;
}  // namespace orv::masthead

namespace orv::evaluation {

struct MastheadParams {
  static constexpr unsigned kDefaultPort = 52311;
  static constexpr std::uint32_t kDefaultUpdateFrequencyIndex = 5;
  static constexpr std::uint32_t kDefaultActionLockMinutes = 5;
  static constexpr unsigned kUpdateFrequencyWordCount = 11;
  static const char* const kUpdateFrequencyWords[kUpdateFrequencyWordCount];
  // The version 0.0.0.0, which stands for no version.
  static const base::WinVersion WinVersionZero;

  std::uint32_t port = kDefaultPort;
  std::uint32_t updateFrequencyIndex = kDefaultUpdateFrequencyIndex;
  std::uint32_t actionLockController = 0;
  std::uint32_t actionLockInitialState = 1;
  std::uint32_t actionLockMinutes = kDefaultActionLockMinutes;
  base::CopiedUString<base::UTF8> omittedSite;
  bool archiveAllowUTF8 = false;
  base::CopiedUString<base::UTF8> contentCharset;
  base::CopiedUString<base::UTF8> reportCharset;
  bool requireFIPS = false;
  bool disableSHA1Signatures = false;
  bool disableSHA1Downloads = false;
  bool requireTLS12 = false;
  base::CopiedUString<base::UTF8> minimumSupportedClientLevel;
  base::CopiedUString<base::UTF8> minimumSupportedRelayLevel;
  base::CopiedUString<base::UTF8> tlsCiphers;
  base::CopiedUString<base::UTF8> fallbackServer;
  base::TimeInterval clientCertificateMaxValidity;
  base::TimeInterval clientCertificateRefreshBefore;
};

MastheadParams GetMastheadParameters(const masthead::MastheadHeaderSet& headers);
bool operator==(const MastheadParams& a, const MastheadParams& b);
base::TimeInterval MakeMastheadPeriod(base::ConstData word);

}  // namespace orv::evaluation

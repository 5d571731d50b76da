/*
 * Condenses a masthead's header set into a plain value that can be compared field by field.
 * GetMastheadParameters starts from the defaults in the struct and replaces one only where the
 * header set has something usable, so an odd port, word or number gives a fallback value and not
 * an error. Update periods are matched by their length, each known word being turned into an
 * interval by MakeMastheadPeriod. The equality operator then compares the results, texts byte by
 * byte.
 */
#include "content/evaluation/masthead_parameters.h"

#include <cstring>
#include <limits>
#include <string>

#include "foundation/base/numbers/numeral.h"
#include "foundation/base/time/token_table.h"
#include "foundation/files/url.h"
#include "foundation/charsets/encoding_startup.h"
#include "trust/masthead/header_set.h"
#include "trust/masthead/header_set_maker.h"

namespace orv::evaluation {

using namespace orv::masthead;
using namespace orv::base;
using namespace orv::charsets;
using namespace orv::files;

// The position of a word is the value stored in updateFrequencyIndex, so reordering or inserting
// words changes the meaning of the index. "Day" has to stay at 5, the default index.
const char* const MastheadParams::kUpdateFrequencyWords[kUpdateFrequencyWordCount] = {
    "Fifteen Minutes", "Half Hour", "Hour",      "Eight Hours", "Half Day",  "Day",
    "Two Days",        "Week",      "Two Weeks", "Month",       "Two Months"};

const WinVersion MastheadParams::WinVersionZero = WinVersion();

namespace {

// Sorted by name; a name not in the table gives the terminator's 0.
constexpr TokenTableAssociation<std::uint32_t> kControllerRows[] = {
    {"client", 1}, {"console", 0}, {"nobody", 2}, {nullptr, 0}};

// The bytes are only labelled as UTF-8; nothing is converted here.
UStringRef<UTF8> TextOf(ConstData bytes) {
  return UStringRef<UTF8>(bytes.Start(), bytes.Start() + bytes.Length());
}

ConstData Word(const char* word) {
  return ConstData(word, word + std::strlen(word));
}

// Case counts: "utf-8" and "UTF-8" are different texts. Empty texts are equal without a call to
// memcmp, which must not be given null pointers even for a length of 0.
bool SameText(const CopiedUString<UTF8>& a, const CopiedUString<UTF8>& b) {
  UStringRef<UTF8> x = a.Ref(), y = b.Ref();
  return x.SizeInUnits() == y.SizeInUnits() &&
         (x.SizeInUnits() == 0 || std::memcmp(x.begin(), y.begin(), x.SizeInUnits()) == 0);
}

// Only the value is folded to lower case, and only A to Z, so the word must be given in lower
// case: "ON" matches "on", but no value would match a word written "On".
bool EqualsIgnoringCase(ConstData value, const char* word) {
  std::size_t n = std::strlen(word);
  if (value.Length() != n)
    return false;
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char c = value.Start()[i];
    if (c >= 'A' && c <= 'Z')
      c = static_cast<unsigned char>(c - 'A' + 'a');
    if (c != static_cast<unsigned char>(word[i]))
      return false;
  }
  return true;
}

}  // namespace

// The maker is bound to the local interval and fills it through the receiver it returns, so the
// interval is read only after ReceiveEnd.
TimeInterval MakeMastheadPeriod(ConstData word) {
  TimeInterval period;
  MastheadPeriodMaker maker;
  DataReceiver& receiver = maker(period);
  receiver.Start();
  receiver.Receive(word);
  receiver.ReceiveEnd();
  return period;
}

// The two charset defaults are set first and replaced further down only by texts that are not
// empty.
MastheadParams GetMastheadParameters(const MastheadHeaderSet& headers) {
  MastheadParams p;
  const std::string& encoding = GetZQFEncodingName();
  p.contentCharset = TextOf(ConstData(encoding.data(), encoding.data() + encoding.size()));
  p.reportCharset = U8("utf-8");

  ConstData gather = headers.gatherURL.Used();
  if (gather.Length() != 0) {
    try {
      URLInfo url(gather);
      if (url.HasPort())
        p.port = url.Port();
    } catch (const DebuggableException&) {
      // A gather URL that is no URL names no port.
    }
  }

  // Compares intervals and not words, since the header set holds only the period. A masthead with
  // "Week" has seven days, which matches the word at index 7. When no word has the same period,
  // the index stays at 5.
  for (std::uint32_t i = 0; i < MastheadParams::kUpdateFrequencyWordCount; ++i)
    if (MakeMastheadPeriod(Word(MastheadParams::kUpdateFrequencyWords[i])) ==
        headers.updateFrequency)
      p.updateFrequencyIndex = i;

  // The lookup is case-sensitive, unlike the test for "on" and "off" below: "client" gives 1, but
  // "Client" is not in the table and gives 0.
  static constexpr TokenTable<std::uint32_t> controllers(kControllerRows);
  p.actionLockController = controllers[headers.actionLockController.Used()];

  ConstData initial = headers.actionLockInitial.Used();
  if (EqualsIgnoringCase(initial, "on")) {
    // For "on" and "off" the minutes are not touched and keep the default of 5.
    p.actionLockInitialState = 0;
  } else if (EqualsIgnoringCase(initial, "off")) {
    p.actionLockInitialState = 2;
  } else {
    // Everything else is taken as a number of seconds, rounded down to minutes: "3600" gives 60
    // and "59" gives 0. An empty text, "soon" or "-60" is no number and gives 0 minutes, not the
    // default 5. A number too large for 64 bits becomes the largest 64-bit value, which is still
    // too many minutes for 32 bits and so ends at the limit below.
    p.actionLockInitialState = 1;
    unsigned long long seconds = 0;
    ReadNumeralResult::Value read = TryReadAsciiDecimalNumeral(initial, seconds);
    if (read == ReadNumeralResult::NotNumeric)
      seconds = 0;
    else if (read == ReadNumeralResult::TooLarge)
      seconds = std::numeric_limits<unsigned long long>::max();
    // 300000000000 seconds are 5000000000 minutes, above the 32-bit limit of 4294967295, so the
    // limit is stored. A plain cast would have left 705032704.
    unsigned long long minutes = seconds / 60;
    // Never wrapped into a shorter lock.
    p.actionLockMinutes = minutes > std::numeric_limits<std::uint32_t>::max()
                              ? std::numeric_limits<std::uint32_t>::max()
                              : static_cast<std::uint32_t>(minutes);
  }

  // The index counts from 0, so 1 is the second site, and the count is tested before it is asked
  // for.
  if (headers.GetOmitCount() >= 2)
    p.omittedSite = headers.GetOmit(1);
  p.archiveAllowUTF8 = headers.archiveAllowUTF8 != 0;
  if (headers.zqfCharset.Used().Length() != 0)
    p.contentCharset = TextOf(headers.zqfCharset.Used());
  if (headers.reportCharset.Used().Length() != 0)
    p.reportCharset = TextOf(headers.reportCharset.Used());
  p.requireFIPS = headers.requireFIPS != 0;
  p.disableSHA1Signatures = headers.DisableSHA1Signatures();
  p.disableSHA1Downloads = headers.DisableSHA1Downloads();
  p.requireTLS12 = headers.requireTLS12 != 0;
  p.minimumSupportedClientLevel = TextOf(headers.minimumClientLevel.Used());
  p.minimumSupportedRelayLevel = TextOf(headers.minimumRelayLevel.Used());
  p.tlsCiphers = headers.tlsCiphers.Ref();
  p.fallbackServer = TextOf(headers.fallbackServer.Used());
  p.clientCertificateMaxValidity = headers.clientCertificateMaxValidity;
  p.clientCertificateRefreshBefore = headers.clientCertificateRefreshBefore;
  return p;
}

// A field added to MastheadParams must be added here too, or two mastheads that differ only in it
// compare as equal.
bool operator==(const MastheadParams& a, const MastheadParams& b) {
  return a.port == b.port && a.updateFrequencyIndex == b.updateFrequencyIndex &&
         a.actionLockController == b.actionLockController &&
         a.actionLockInitialState == b.actionLockInitialState &&
         a.actionLockMinutes == b.actionLockMinutes && SameText(a.omittedSite, b.omittedSite) &&
         a.archiveAllowUTF8 == b.archiveAllowUTF8 && SameText(a.contentCharset, b.contentCharset) &&
         SameText(a.reportCharset, b.reportCharset) && a.requireFIPS == b.requireFIPS &&
         a.disableSHA1Signatures == b.disableSHA1Signatures &&
         a.disableSHA1Downloads == b.disableSHA1Downloads && a.requireTLS12 == b.requireTLS12 &&
         SameText(a.minimumSupportedClientLevel, b.minimumSupportedClientLevel) &&
         SameText(a.minimumSupportedRelayLevel, b.minimumSupportedRelayLevel) &&
         SameText(a.tlsCiphers, b.tlsCiphers) && SameText(a.fallbackServer, b.fallbackServer) &&
         a.clientCertificateMaxValidity == b.clientCertificateMaxValidity &&
         a.clientCertificateRefreshBefore == b.clientCertificateRefreshBefore;
}

}  // namespace orv::evaluation

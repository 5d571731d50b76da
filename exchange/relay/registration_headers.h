#pragma once

// Readers of the header values a relay sends back to a relay control request (registration
// and the short queries). Each takes the value as the response-header handler kept it (the
// rest of the line after the name and its colon, trimmed) and either returns what it means or
// raises the reader's own exception, which derives from DebuggableException and carries no
// data. The registration code checks the whole answer with these readers before it stores
// anything, so a malformed value leaves the agent's state as it was.
//
//   ReadComputerIdHeader      "x-velkor-devuvazi-computerid": id, skipped number, listen
//                             port, then optionally the report-synchronisation fields
//   ReadVersionHeader         "x-velkor-clientregister-version", "x-velkor-localrelay-version"
//   ReadServerHeader          "x-velkor-server": root server id ";" name
//   ReadRegistrationStatus    "x-velkor-clientregister-status": the status word, any case
//   IsTrueHeader              "x-velkor-authenticating", "x-orv-command-forcerefresh"
//   ReadPersistentConnectionCode  "x-orv-persistent-connection": the eligibility code
//   ReadHttpDate              "date": the three date forms of HTTP/1.1 (RFC 7231 7.1.1.1)
//
// Returned views point into the value handed in and live no longer than it. Every reader
// may be called from any thread; none allocates except to raise.
//
// Example:
//   ComputerIdAnswer a = ReadComputerIdHeader(U8("123,0,52311,1,40,35"));
//   // a.computerId == 123, a.listenPort == 52311, a.sync->lastReport == 40
//   Instant d = ReadHttpDate(U8("Sun, 06 Nov 1994 08:49:37 GMT"), Instant::Now());
//   // d == 784111777 seconds after 1970-01-01 00:00:00 GMT

#include <cstdint>
#include <optional>

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/time/instant.h"

namespace orv::relay {

class BadComputerIdHeader : public base::DebuggableException {};
class BadHttpDate : public base::DebuggableException {};

// The report-synchronisation part of the computer-id header.
struct ReportSynchronisation {
  bool synchronise = false;     // the flag: 1 asks the agent to compare sequence numbers
  uint32_t lastReport = 0;      // the last report sequence number the server holds
  uint32_t lastFullReport = 0;  // the last full-report sequence number; 0 when not sent
};

struct ComputerIdAnswer {
  uint64_t computerId = 0;  // never 0
  uint16_t listenPort = 0;  // 1 to 65534
  std::optional<ReportSynchronisation> sync;
};

// Malformed (BadComputerIdHeader): no leading digits, an id of 0 or above 64 bits, a missing
// "," after the id or after the second number, a port of 0, 65535 or more, or a sequence
// number above 32 bits. A flag ("0" or "1") that no "," and sequence number follow is
// ignored, as is anything after the last field read.
ComputerIdAnswer ReadComputerIdHeader(const base::UStringRef<base::UTF8>& value);

// The version without leading white space, cut before its first blank. Empty text (no header)
// gives empty text; text that is not a dotted version of up to four parts is given as it is
// (it reads as 0.0.0.0 where versions are compared) and never fails the answer.
base::UStringRef<base::UTF8> ReadVersionHeader(const base::UStringRef<base::UTF8>& value);

struct ServerHeader {
  uint32_t serverId = 0;
  base::UStringRef<base::UTF8> serverName;  // empty when the id did not read
};
// Trimmed and split at ";": when the first item is an unsigned 32-bit decimal number it is
// the id and the second item (without trailing blanks) the name; otherwise id 0, no name.
ServerHeader ReadServerHeader(const base::UStringRef<base::UTF8>& value);

enum class RegistrationStatus {
  None,                   // absent or any other word: rejects nothing
  InvalidSequenceNumber,  // "Invalid Sequence Number"
  RelayRejectClient,      // "RelayRejectClient"
  SignatureRequired,      // "Client Signature Required"
  InvalidSignature,       // "Invalid Registration Signature"
};
RegistrationStatus ReadRegistrationStatus(const base::UStringRef<base::UTF8>& value);

// "true" in any case.
bool IsTrueHeader(const base::UStringRef<base::UTF8>& value);

// Leading white space skipped, then a decimal number; missing or not a number gives 1, a
// number too large for 32 bits gives UINT32_MAX (not eligible, without a reason).
uint32_t ReadPersistentConnectionCode(const base::UStringRef<base::UTF8>& value);

// One of the three forms, the zone always GMT:
//   Sun, 06 Nov 1994 08:49:37 GMT     (the preferred form)
//   Sunday, 06-Nov-94 08:49:37 GMT    (two-digit year: more than 50 years after `now` reads
//                                      as the latest past year with those digits)
//   Sun Nov  6 08:49:37 1994          (the C library's form; the day may be space-padded)
// Names in the case shown; the day name must match the date. Seconds may be 60 (a leap
// second, read as the next second). Anything else raises BadHttpDate.
base::Instant ReadHttpDate(const base::UStringRef<base::UTF8>& value, base::Instant now);

}  // namespace orv::relay

#pragma once
// The outcome of reading a relay list (a DNS reply) for the fuzz targets that read one: the
// text of the value, or the exception of the DNS codec (or BadDNSReply) that ended the
// reading, as fuzz::Outcome writes it. Any other exception passes through, so that the run
// records it as a crash.
//
//   std::string a = fuzz::DnsReplyOutcome([&] { return Describe(Read(bytes)); });
#include <string>

#include "fuzz/fuzz_support.h"
#include "net/relay/dns_service_list.h"

namespace fuzz {

template <class F>
std::string DnsReplyOutcome(F&& read) {
  try {
    return read();
  } catch (const BadDNSReply& e) {
    return Outcome(e);
  } catch (const BadDNSMessageHeader& e) {
    return Outcome(e);
  } catch (const BadDNSCompressedName& e) {
    return Outcome(e);
  } catch (const BadDNSName& e) {
    return Outcome(e);
  } catch (const BadDNSQuestion& e) {
    return Outcome(e);
  } catch (const BadDNSRecord& e) {
    return Outcome(e);
  } catch (const BadDNSServiceRecordData& e) {
    return Outcome(e);
  } catch (const BadDNSIP4Or6AddressRecordData& e) {
    return Outcome(e);
  } catch (const BadDNSVelkorTTLRecordData& e) {
    return Outcome(e);
  }
}

}  // namespace fuzz

#pragma once
// What the fuzz targets that read a relay list (a DNS reply) share: the outcome of a reading
// (the text of the value, or the exception of the DNS codec or BadDNSReply that ended it,
// as fuzz::Outcome writes it; any other exception passes through, so that the run records
// it as a crash), and a name service that knows no names, so nothing leaves the process.
//
//   std::string a = fuzz::DnsReplyOutcome([&] { return Describe(Read(bytes)); });
#include <netdb.h>

#include <string>

#include "fuzz/fuzz_support.h"
#include "exchange/relay/dns_service_list.h"

namespace fuzz {

class NoNames : public orv::http::NameLookup {
 public:
  int Lookup(const char*, const char*, const addrinfo*, addrinfo**) override { return EAI_NONAME; }
  void Free(addrinfo*) override {}
};

template <class F>
std::string DnsReplyOutcome(F&& read) {
  try {
    return read();
  } catch (const orv::relay::BadDNSReply& e) {
    return Outcome(e);
  } catch (const orv::relay::BadDNSMessageHeader& e) {
    return Outcome(e);
  } catch (const orv::relay::BadDNSCompressedName& e) {
    return Outcome(e);
  } catch (const orv::relay::BadDNSName& e) {
    return Outcome(e);
  } catch (const orv::relay::BadDNSQuestion& e) {
    return Outcome(e);
  } catch (const orv::relay::BadDNSRecord& e) {
    return Outcome(e);
  } catch (const orv::relay::BadDNSServiceRecordData& e) {
    return Outcome(e);
  } catch (const orv::relay::BadDNSIP4Or6AddressRecordData& e) {
    return Outcome(e);
  } catch (const orv::relay::BadDNSVelkorTTLRecordData& e) {
    return Outcome(e);
  }
}

}  // namespace fuzz

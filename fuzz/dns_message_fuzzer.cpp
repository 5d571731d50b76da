// DNS messages as the relay list file holds them: the header, the questions and every
// record, with the names they own and point to.
//
// Checks, for the input as one message:
// - reading gives values or one of the codec's exceptions, nothing else, and never reads
//   outside the message (the sanitizers watch that);
// - every name that reads converts to text, equals itself, and is neither less than itself
//   nor than its own copy;
// - a name written again through a compressor into a fresh message reads back equal to
//   itself and as the same text, and written a second time it is a single pointer.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "exchange/relay/dns_message.h"

using namespace orv::relay;
using namespace orv::base;

namespace {

void CheckName(const DNSName& name) {
  std::string text;
  try {
    text = MakeString(name);
  } catch (const BadDNSName&) {
    return;  // a name of more than 255 labels
  }
  fuzz::Check(name == name, "a name equals itself", text, text);
  fuzz::Check(!(name < name), "a name is not less than itself", text, text);
  fuzz::Check(name == ConstData(text.data(), text.size()), "a name equals its text", text, text);

  std::vector<unsigned char> copy(70000);
  DNSNameCompressor compressor(Data(copy.data(), copy.size()));
  Data first = compressor.Compress(Data(copy.data(), copy.size()), name);
  Data second = compressor.Compress(first, name);
  // The root is its one byte each time; any other name is one pointer the second time.
  fuzz::Check(second.Start() - first.Start() == (name.IsRoot() ? 1 : 2),
              "the second copy is one pointer", text, text);
  ConstData message(copy.data(), second.Start());
  DNSName back(DNSCompressedName{ConstData(copy.data(), message.End())}, message);
  DNSName pointer(DNSCompressedName{ConstData(first.Start(), message.End())}, message);
  fuzz::Check(back == name && pointer == name, "the written name equals the read one", text,
              MakeString(back));
  fuzz::Check(!(back < name) && !(name < back), "written and read are not ordered", text,
              MakeString(back));
  fuzz::Check(MakeString(back) == text, "the written name reads as the same text", text,
              MakeString(back));
}

void CheckNameAt(ConstData encoded, ConstData message) {
  try {
    DNSName name(DNSCompressedName{encoded}, message);
    CheckName(name);
  } catch (const BadDNSName&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ConstData message(data, size);
  try {
    DNSMessageHeader header;
    ConstData rest = message >> header;
    for (unsigned i = 0; i < header.questionCount; ++i) {
      DNSQuestion question;
      rest = rest >> question;
      CheckNameAt(question.name.bytes, message);
    }
    unsigned records = header.answerCount + header.authorityCount + header.additionalCount;
    for (unsigned i = 0; i < records; ++i) {
      DNSRecord record;
      rest = rest >> record;
      CheckNameAt(record.name.bytes, message);
      if (record.type == dns::kTypeSRV) {
        DNSServiceRecordData srv;
        try {
          record.data >> srv;
          CheckNameAt(srv.target.bytes, message);
        } catch (const BadDNSServiceRecordData&) {
        } catch (const BadDNSCompressedName&) {
        }
      } else if (record.type == dns::kTypeA || record.type == dns::kTypeAAAA) {
        DNSIP4Or6AddressRecordData a;
        a.address.isIPv6 = record.type == dns::kTypeAAAA;
        try {
          record.data >> a;
        } catch (const BadDNSIP4Or6AddressRecordData&) {
        }
      } else if (StartsWithVelkorTTLRecord(record.data)) {
        DNSVelkorTTLRecordData ttl;
        record.data >> ttl;
      }
    }
  } catch (const BadDNSMessageHeader&) {
  } catch (const BadDNSQuestion&) {
  } catch (const BadDNSRecord&) {
  } catch (const BadDNSCompressedName&) {
  }
  return 0;
}

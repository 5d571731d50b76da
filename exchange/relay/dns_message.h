#pragma once
// DNS wire format (RFC 1035) as the exchange form of relay lists: the header, names with
// message compression, questions, resource records, and the record data of SRV, A, AAAA and
// the maximum ping TTL record (a TXT record of this system's own).
//
// Every type is a view into bytes the caller owns. A reader takes the bytes still to be read
// and returns the bytes after what it read; a writer takes the free room and returns the
// room after what it wrote. Integers are big-endian.
//
// Reading is bounded by the message it reads: an encoded name must end inside its input,
// a name view never reads outside its message, a pointer may not lead to a pointer, labels
// are at most 63 bytes, and any walk of a name stops with BadDNSName at its 256th label, so
// a pointer loop ends there.
//
//   DNSMessageHeader header;
//   ConstData rest = reply >> header;
//   DNSRecord record;
//   rest = rest >> record;
//   DNSName owner(record.name, reply);
//   if (owner == ConstData("relay.example")) ...
//
// Writing a message: one DNSNameCompressor per message, created on the room from the
// message's start; owner names go through it, record data never does.
//
// No shared state; one thread per message.

#include <cstdint>
#include <set>
#include <string>

#include "foundation/base/bytes/data.h"
#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/errors/exception_pl.h"
#include "foundation/base/text/ustring.h"
#include "net/http/ip_address.h"

namespace orv::relay {

class BadDNSMessageHeader : public base::DebuggableException {};
class DNSMessageHeaderTooLong : public base::DebuggableException {};
class BadDNSCompressedName : public base::DebuggableException {};
class DNSCompressedNameTooLong : public base::DebuggableException {};
class BadDNSQuestion : public base::DebuggableException {};
class DNSQuestionTooLong : public base::DebuggableException {};
class BadDNSRecord : public base::DebuggableException {};
class DNSRecordTooLong : public base::DebuggableException {};
class BadDNSServiceRecordData : public base::DebuggableException {};
class DNSServiceRecordDataTooLong : public base::DebuggableException {};
class BadDNSIP4Or6AddressRecordData : public base::DebuggableException {};
class DNSIP4Or6AddressRecordDataTooLong : public base::DebuggableException {};
class BadDNSVelkorTTLRecordData : public base::DebuggableException {};
class DNSVelkorTTLRecordDataTooLong : public base::DebuggableException {};

// Texts: a fixed prefix and a detail; raw bytes of the detail end at the first zero byte.
class BadDNSName : public base::ExceptionPL {
 public:
  BadDNSName(const char* prefix, base::ConstData detail);
  explicit BadDNSName(const std::string& text);
};
class DNSNameTooLong : public base::ExceptionPL {
 public:
  DNSNameTooLong(const char* prefix, base::ConstData detail);
};

namespace dns {
constexpr std::uint16_t kTypeA = 1;
constexpr std::uint16_t kTypeTXT = 16;
constexpr std::uint16_t kTypeAAAA = 28;
constexpr std::uint16_t kTypeSRV = 33;
constexpr std::uint16_t kClassIN = 1;
}  // namespace dns

struct DNSMessageHeader {
  static constexpr unsigned kLength = 12;
  std::uint16_t id = 0;
  bool response = false;
  std::uint8_t opcode = 0;  // 4 bits
  bool authoritative = false;
  bool truncated = false;
  bool recursionDesired = false;
  bool recursionAvailable = false;
  std::uint8_t responseCode = 0;  // 4 bits
  std::uint16_t questionCount = 0;
  std::uint16_t answerCount = 0;
  std::uint16_t authorityCount = 0;
  std::uint16_t additionalCount = 0;
};
// BadDNSMessageHeader below 12 bytes; the Z bits are ignored.
base::ConstData operator>>(base::ConstData in, DNSMessageHeader& header);
// DNSMessageHeaderTooLong below 12 bytes of room; Z is written as 0.
base::Data operator<<(base::Data out, const DNSMessageHeader& header);

// One encoded name as laid out in a message: its labels up to the root byte or a pointer.
struct DNSCompressedName {
  base::ConstData bytes;
};
// Where the encoded name at begin ends, checked against end; BadDNSCompressedName when it
// runs past end, has a length byte from 64 to 191 or ends in a cut pointer. The pointer's
// target is not looked at.
const unsigned char* EndOfName(const unsigned char* begin, const unsigned char* end);
base::ConstData operator>>(base::ConstData in, DNSCompressedName& name);
base::Data operator<<(base::Data out, const DNSCompressedName& name);  // DNSCompressedNameTooLong

// A name inside a message: `position` is its first label (after at most one pointer).
class DNSName {
 public:
  DNSName() = default;  // the root
  // BadDNSName when the name starts at the message's end, a pointer is cut or leads outside
  // the message or to another pointer, or the first label runs past the message.
  DNSName(DNSCompressedName name, base::ConstData message);

  bool IsRoot() const { return position_ == nullptr || *position_ == 0; }
  base::ConstData HeadComponent() const;  // empty for the root
  DNSName TailComponents() const;         // BadDNSName as the constructor
  base::ConstData Message() const { return message_; }
  const unsigned char* Position() const { return position_; }

 private:
  friend class DNSNameCompressor;
  DNSName(const unsigned char* position, base::ConstData message)
      : message_(message), position_(position) {}

  base::ConstData message_;
  const unsigned char* position_ = nullptr;
};

inline bool Identical(const DNSName& a, const DNSName& b) {
  return a.Position() == b.Position();
}
// Label by label from the left, ASCII case-insensitive; at most 255 labels a walk.
bool operator==(const DNSName& a, const DNSName& b);
bool operator<(const DNSName& a, const DNSName& b);
// The name against dotted text; one final "." of the text is allowed.
bool operator==(const DNSName& a, base::ConstData text);

// The name's length on the wire without compression: every label and its length byte, and
// the root byte. BadDNSName beyond 255 bytes, the most a name may have, or beyond 255 labels.
std::uint64_t CheckedDNSNameLength(const DNSName& name);

// Dotted text, every label followed by "."; the root gives ".".
std::string MakeString(const DNSName& name);
// The same, the label bytes taken as text of the encoding and converted to UTF-8.
base::CopiedUString<base::UTF8> MakeUString(const DNSName& name,
                                            const base::IANANamedTextEncoding& encoding);

// BadDNSName for a label above 63 bytes, DNSNameTooLong when it does not fit.
base::Data WriteDNSNameComponent(base::Data out, base::ConstData label);
base::Data WriteDNSRootName(base::Data out);
base::Data operator<<(base::Data out, const DNSName& name);  // uncompressed, then the root
base::Data WriteRelativeDNSName(base::Data out, base::ConstData text);
base::Data WriteAbsoluteDNSName(base::Data out, base::ConstData text);

class DNSNameCompressor {
 public:
  // room: the message's room from its first byte.
  explicit DNSNameCompressor(base::Data room)
      : messageStart_(room.Start()), messageEnd_(room.End()) {}
  // Writes the name, its longest suffix already written replaced by a pointer.
  base::Data Compress(base::Data out, const DNSName& name, int depth = 256);
  base::Data WriteCompressionPointer(base::Data out, const DNSName& written) const;

 private:
  struct Less {
    bool operator()(const DNSName& a, const DNSName& b) const { return a < b; }
  };
  unsigned char* messageStart_;
  unsigned char* messageEnd_;
  std::set<DNSName, Less> writtenNames_;
};

struct DNSQuestion {
  DNSCompressedName name;
  std::uint16_t type = 0;
  std::uint16_t recordClass = 0;
  std::uint64_t Length() const { return name.bytes.Length() + 4; }
};
base::ConstData operator>>(base::ConstData in, DNSQuestion& question);  // BadDNSQuestion
base::Data operator<<(base::Data out, const DNSQuestion& question);     // DNSQuestionTooLong
base::Data WriteDNSQuestion(base::Data out, const DNSName& name, std::uint16_t type,
                            std::uint16_t recordClass, DNSNameCompressor& compressor);

struct DNSRecord {
  DNSCompressedName name;
  std::uint16_t type = 0;
  std::uint16_t recordClass = 0;
  std::uint32_t ttl = 0;
  base::ConstData data;
  std::uint64_t Length() const { return name.bytes.Length() + data.Length() + 10; }
};
base::ConstData operator>>(base::ConstData in, DNSRecord& record);  // BadDNSRecord
base::Data operator<<(base::Data out, const DNSRecord& record);     // DNSRecordTooLong
base::Data WriteDNSRecord(base::Data out, const DNSName& owner, std::uint16_t type,
                          std::uint16_t recordClass, std::uint32_t ttl, base::ConstData data,
                          DNSNameCompressor& compressor);

struct DNSServiceRecordData {
  std::uint16_t priority = 0;
  std::uint16_t weight = 0;
  std::uint16_t port = 0;
  DNSCompressedName target;
  std::uint64_t Length() const { return 6 + target.bytes.Length(); }
};
base::ConstData operator>>(base::ConstData in,
                           DNSServiceRecordData& srv);                   // BadDNSServiceRecordData
base::Data operator<<(base::Data out, const DNSServiceRecordData& srv);  // ...TooLong

// The family of `address` must be set before reading: 4 bytes for IPv4, 16 for IPv6.
struct DNSIP4Or6AddressRecordData {
  http::IPAddressUnified address;
};
base::ConstData operator>>(base::ConstData in, DNSIP4Or6AddressRecordData& a);
base::Data operator<<(base::Data out, const DNSIP4Or6AddressRecordData& a);

// 0x0B "VelkorTTL=" value: 12 bytes.
struct DNSVelkorTTLRecordData {
  static constexpr unsigned kLength = 12;
  std::uint8_t value = 0;
};
base::ConstData VelkorTTLRecordPrefix();
bool StartsWithVelkorTTLRecord(base::ConstData data);
base::ConstData operator>>(base::ConstData in, DNSVelkorTTLRecordData& ttl);
base::Data operator<<(base::Data out, const DNSVelkorTTLRecordData& ttl);

}  // namespace orv::relay

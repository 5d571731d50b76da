#include "exchange/relay/dns_message.h"

#include <cstring>

#include "foundation/base/text/named_encoding.h"
#include "foundation/base/text/transcode.h"
#include "foundation/charsets/character_set.h"

using namespace orv::http;
using namespace orv::base;
using namespace orv::charsets;

namespace orv::relay {

namespace {

constexpr int kMaxLabels = 255;

std::string Text(const char* prefix, ConstData detail) {
  std::string s(prefix);
  for (unsigned char c : detail) {
    if (c == 0)
      break;  // the text is held zero-terminated
    s += static_cast<char>(c);
  }
  return s;
}

UStringRef<UTF8> AsUTF8(const std::string& s) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

std::uint16_t Get16(const unsigned char* p) {
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
std::uint32_t Get32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}
unsigned char* Put16(unsigned char* p, std::uint16_t v) {
  p[0] = static_cast<unsigned char>(v >> 8);
  p[1] = static_cast<unsigned char>(v);
  return p + 2;
}
unsigned char* Put32(unsigned char* p, std::uint32_t v) {
  p = Put16(p, static_cast<std::uint16_t>(v >> 16));
  return Put16(p, static_cast<std::uint16_t>(v));
}

unsigned char Lower(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}
bool LabelsEqual(ConstData a, ConstData b) {
  if (a.Length() != b.Length())
    return false;
  for (std::uint64_t i = 0; i < a.Length(); ++i)
    if (Lower(a[i]) != Lower(b[i]))
      return false;
  return true;
}
int CompareLabels(ConstData a, ConstData b) {
  std::uint64_t n = std::min(a.Length(), b.Length());
  for (std::uint64_t i = 0; i < n; ++i) {
    int d = int{Lower(a[i])} - int{Lower(b[i])};
    if (d != 0)
      return d;
  }
  return a.Length() < b.Length() ? -1 : (a.Length() > b.Length() ? 1 : 0);
}

}  // namespace

BadDNSName::BadDNSName(const char* prefix, ConstData detail)
    : ExceptionPL(AsUTF8(Text(prefix, detail))) {}
BadDNSName::BadDNSName(const std::string& text) : ExceptionPL(AsUTF8(text)) {}
DNSNameTooLong::DNSNameTooLong(const char* prefix, ConstData detail)
    : ExceptionPL(AsUTF8(Text(prefix, detail))) {}

// ---- header

ConstData operator>>(ConstData in, DNSMessageHeader& h) {
  if (in.Length() < DNSMessageHeader::kLength)
    throw BadDNSMessageHeader();
  const unsigned char* p = in.Start();
  std::uint16_t flags = Get16(p + 2);
  h.id = Get16(p);
  h.response = (flags & 0x8000) != 0;
  h.opcode = static_cast<std::uint8_t>((flags >> 11) & 0xF);
  h.authoritative = (flags & 0x0400) != 0;
  h.truncated = (flags & 0x0200) != 0;
  h.recursionDesired = (flags & 0x0100) != 0;
  h.recursionAvailable = (flags & 0x0080) != 0;
  h.responseCode = static_cast<std::uint8_t>(flags & 0xF);
  h.questionCount = Get16(p + 4);
  h.answerCount = Get16(p + 6);
  h.authorityCount = Get16(p + 8);
  h.additionalCount = Get16(p + 10);
  return ConstData(p + DNSMessageHeader::kLength, in.End());
}

Data operator<<(Data out, const DNSMessageHeader& h) {
  if (out.Length() < DNSMessageHeader::kLength)
    throw DNSMessageHeaderTooLong();
  unsigned flags = (h.response ? 0x8000u : 0u) | ((h.opcode & 0xFu) << 11) |
                   (h.authoritative ? 0x0400u : 0u) | (h.truncated ? 0x0200u : 0u) |
                   (h.recursionDesired ? 0x0100u : 0u) | (h.recursionAvailable ? 0x0080u : 0u) |
                   (h.responseCode & 0xFu);
  unsigned char* p = out.Start();
  p = Put16(p, h.id);
  p = Put16(p, static_cast<std::uint16_t>(flags));
  p = Put16(p, h.questionCount);
  p = Put16(p, h.answerCount);
  p = Put16(p, h.authorityCount);
  p = Put16(p, h.additionalCount);
  return Data(p, out.End());
}

// ---- encoded names

const unsigned char* EndOfName(const unsigned char* p, const unsigned char* end) {
  if (!(p < end))
    throw BadDNSCompressedName();
  while (*p != 0 && *p < 64) {
    if (static_cast<std::ptrdiff_t>(*p) >= end - p - 1)
      throw BadDNSCompressedName();
    p += 1 + *p;
  }
  if (*p >= 0xC0) {
    if (end - p < 2)
      throw BadDNSCompressedName();
    return p + 2;
  }
  if (*p != 0)
    throw BadDNSCompressedName();
  return p + 1;
}

ConstData operator>>(ConstData in, DNSCompressedName& name) {
  const unsigned char* e = EndOfName(in.Start(), in.End());
  name.bytes = ConstData(in.Start(), e);
  return ConstData(e, in.End());
}

Data operator<<(Data out, const DNSCompressedName& name) {
  if (out.Length() < name.bytes.Length())
    throw DNSCompressedNameTooLong();
  return out << name.bytes;
}

// ---- name views

DNSName::DNSName(DNSCompressedName name, ConstData message) : DNSName(name.bytes.Start(), message) {
  const unsigned char* end = message.End();
  const unsigned char* p = position_;
  if (p == nullptr || p < message.Start() || !(p < end))
    throw BadDNSName("DNSName(): name outside its message, theMessage = ", message);
  if (*p >= 0xC0) {
    if (end - p < 2)
      throw BadDNSName("DNSName(): message.End() - name < 2, theMessage = ", message);
    std::uint64_t offset = (std::uint64_t{*p & 0x3Fu} << 8) | p[1];
    if (offset >= message.Length())
      throw BadDNSName("DNSName(): offset >= message.Length(), theMessage = ", message);
    p = message.Start() + offset;
  }
  if (*p >= 64)
    throw BadDNSName("DNSName(): *name >= uncompressedEnd, *name= " + std::to_string(*p));
  if (static_cast<std::ptrdiff_t>(*p) >= end - p)
    throw BadDNSName("DNSName():  *name >= message.End() - name, *name= " + std::to_string(*p));
  position_ = p;
}

ConstData DNSName::HeadComponent() const {
  if (IsRoot())
    return ConstData();
  return ConstData(position_ + 1, position_ + 1 + *position_);
}

DNSName DNSName::TailComponents() const {
  if (IsRoot())
    return *this;
  const unsigned char* next = position_ + 1 + *position_;
  return DNSName(DNSCompressedName{ConstData(next, message_.End())}, message_);
}

bool operator==(const DNSName& a0, const DNSName& b0) {
  DNSName a = a0, b = b0;
  if (a.IsRoot())
    return b.IsRoot();
  int labels = 0;
  while (!b.IsRoot()) {
    if (Identical(a, b))
      return true;
    if (!LabelsEqual(a.HeadComponent(), b.HeadComponent()))
      return false;
    if (++labels > kMaxLabels)
      throw BadDNSName(std::string("DNSName(): operator== "));
    a = a.TailComponents();
    b = b.TailComponents();
    if (a.IsRoot())
      break;
  }
  return a.IsRoot() == b.IsRoot();
}

bool operator<(const DNSName& a0, const DNSName& b0) {
  DNSName a = a0, b = b0;
  int labels = 0;
  while (!a.IsRoot() && !b.IsRoot()) {
    if (Identical(a, b))
      return false;
    int c = CompareLabels(a.HeadComponent(), b.HeadComponent());
    if (c != 0)
      return c < 0;
    if (++labels > kMaxLabels)
      throw BadDNSName(std::string("DNSName(): operator < "));
    a = a.TailComponents();
    b = b.TailComponents();
  }
  return a.IsRoot() && !b.IsRoot();
}

bool operator==(const DNSName& a0, ConstData text) {
  DNSName a = a0;
  const unsigned char* p = text.Start();
  const unsigned char* e = text.End();
  if (p == nullptr)
    p = e = reinterpret_cast<const unsigned char*>("");
  int labels = 0;
  while (!a.IsRoot()) {
    ConstData head = a.HeadComponent();
    if (static_cast<std::uint64_t>(e - p) < head.Length())
      return false;
    if (!LabelsEqual(head, ConstData(p, p + head.Length())))
      return false;
    p += head.Length();
    if (p < e) {
      if (*p != '.')
        return false;
      ++p;
    }
    if (++labels > kMaxLabels)
      throw BadDNSName(std::string("DNSName(): operator==  DNSName a, ConstData b"));
    a = a.TailComponents();
  }
  return p == e || (e - p == 1 && *p == '.');
}

std::uint64_t CheckedDNSNameLength(const DNSName& name) {
  DNSName n = name;
  std::uint64_t length = 1;
  int labels = 0;
  while (!n.IsRoot()) {
    length += 1 + n.HeadComponent().Length();
    if (length > 255 || ++labels > kMaxLabels)
      throw BadDNSName(std::string("DNSName(): name longer than 255 bytes"));
    n = n.TailComponents();
  }
  return length;
}

namespace {
// Dotted text of at most 255 labels, or false with the text so far.
bool DottedText(const DNSName& name, std::string& out) {
  DNSName n = name;
  if (n.IsRoot()) {
    out = ".";
    return true;
  }
  int labels = 0;
  while (!n.IsRoot()) {
    if (++labels > kMaxLabels)
      return false;
    ConstData h = n.HeadComponent();
    out.append(reinterpret_cast<const char*>(h.Start()), h.Length());
    out += '.';
    n = n.TailComponents();
  }
  return true;
}
}  // namespace

std::string MakeString(const DNSName& name) {
  std::string s;
  if (!DottedText(name, s)) {
    // The first labels only: converting the name again would fail the same way.
    throw BadDNSName("DNSName(): MakeString() : name = " + s.substr(0, 255) + "...");
  }
  return s;
}

CopiedUString<UTF8> MakeUString(const DNSName& name, const IANANamedTextEncoding& encoding) {
  std::string s;
  if (!DottedText(name, s))
    throw BadDNSName("DNSName(): MakeUString() : name = " + MakeString(name));
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  try {
    if (NormalizeIANAEncoding(encoding) == GetUTF8Encoding()) {
      (void)Transcode<UTF32>(UStringRef<UTF8>(p, p + s.size()));  // validates
      return CopiedUString<UTF8>(UStringRef<UTF8>(p, p + s.size()));
    }
    CharacterSet set(encoding.CName(), CharacterSet::StopOnInvalidCharacter, true);
    AutoUString<UTF8> out;
    if (!set.ConvertToUTF8(UStringRef<IANANamedTextEncoding>(p, p + s.size(), encoding), out)
             .IsSuccess())
      throw InvalidTextEncoding();
    return CopiedUString<UTF8>(out);
  } catch (const DebuggableException&) {
    throw BadDNSName(std::string("DNSName(): MakeUString() failed the transcoder"));
  }
}

// ---- writing names

Data WriteDNSNameComponent(Data out, ConstData label) {
  if (label.Length() > 63)
    throw BadDNSName("WriteDNSNameComponent(): component length >= 64, component = ", label);
  if (out.Length() < label.Length() + 1)
    throw DNSNameTooLong("WriteDNSNameComponent(): component length +1 > destination, component = ",
                         label);
  out[0] = static_cast<unsigned char>(label.Length());
  return Data(out.Start() + 1, out.End()) << label;
}

Data WriteDNSRootName(Data out) {
  if (out.Length() < 1)
    throw DNSNameTooLong("WriteDNSRootName(): destination = ", ConstData());
  out[0] = 0;
  return Data(out.Start() + 1, out.End());
}

Data operator<<(Data out, const DNSName& name) {
  DNSName n = name;
  int labels = 0;
  while (!n.IsRoot()) {
    if (++labels > kMaxLabels)
      throw BadDNSName(std::string("DNSName(): operator<<"));
    out = WriteDNSNameComponent(out, n.HeadComponent());
    n = n.TailComponents();
  }
  return WriteDNSRootName(out);
}

namespace {
Data WriteDottedName(Data out, ConstData text, bool absolute, const char* emptyText) {
  const unsigned char* p = text.Start();
  const unsigned char* e = text.End();
  if (p == nullptr)
    p = e = reinterpret_cast<const unsigned char*>("");
  while (p < e) {
    if (absolute && e - p == 1 && *p == '.')
      break;
    const unsigned char* dot = static_cast<const unsigned char*>(std::memchr(p, '.', e - p));
    const unsigned char* stop = dot ? dot : e;
    if (stop == p)
      throw BadDNSName(emptyText, ConstData(p, e));
    out = WriteDNSNameComponent(out, ConstData(p, stop));
    p = dot ? dot + 1 : e;
  }
  return absolute ? WriteDNSRootName(out) : out;
}
}  // namespace

Data WriteRelativeDNSName(Data out, ConstData text) {
  return WriteDottedName(out, text, false,
                         "WriteRelativeDNSName(): component is empty for name = ");
}
Data WriteAbsoluteDNSName(Data out, ConstData text) {
  return WriteDottedName(out, text, true, "WriteAbsoluteDNSName(): component is empty for name = ");
}

// ---- compression

Data DNSNameCompressor::WriteCompressionPointer(Data out, const DNSName& written) const {
  if (out.Length() < 2)
    throw DNSNameTooLong("DNSNameCompressor::WriteCompressionPointer(), destination= ", out);
  auto offset = static_cast<std::uint16_t>(written.Position() - messageStart_);
  Put16(out.Start(), static_cast<std::uint16_t>(offset | 0xC000));
  return Data(out.Start() + 2, out.End());
}

Data DNSNameCompressor::Compress(Data out, const DNSName& name, int depth) {
  if (depth <= 0)
    throw BadDNSName("DNSNameCompressor::Compress(), name = " + MakeString(name));
  if (name.IsRoot())
    return WriteDNSRootName(out);
  auto found = writtenNames_.find(name);
  if (found != writtenNames_.end() && *found == name)
    return WriteCompressionPointer(out, *found);
  unsigned char* labelAt = out.Start();
  Data rest = WriteDNSNameComponent(out, name.HeadComponent());
  rest = Compress(rest, name.TailComponents(), depth - 1);
  if (labelAt - messageStart_ < 0x4000) {
    DNSName written(labelAt, ConstData(messageStart_, rest.Start()));
    writtenNames_.insert(written);
  }
  return rest;
}

// ---- questions and records

ConstData operator>>(ConstData in, DNSQuestion& q) {
  ConstData rest = in >> q.name;
  if (rest.Length() < 4)
    throw BadDNSQuestion();
  q.type = Get16(rest.Start());
  q.recordClass = Get16(rest.Start() + 2);
  return ConstData(rest.Start() + 4, rest.End());
}

Data operator<<(Data out, const DNSQuestion& q) {
  if (out.Length() < q.Length())
    throw DNSQuestionTooLong();
  out = out << q.name.bytes;
  unsigned char* p = Put16(out.Start(), q.type);
  p = Put16(p, q.recordClass);
  return Data(p, out.End());
}

Data WriteDNSQuestion(Data out, const DNSName& name, std::uint16_t type, std::uint16_t recordClass,
                      DNSNameCompressor& compressor) {
  out = compressor.Compress(out, name, 256);
  if (out.Length() < 4)
    throw DNSQuestionTooLong();
  unsigned char* p = Put16(out.Start(), type);
  p = Put16(p, recordClass);
  return Data(p, out.End());
}

ConstData operator>>(ConstData in, DNSRecord& r) {
  ConstData rest = in >> r.name;
  if (rest.Length() < 10)
    throw BadDNSRecord();
  const unsigned char* p = rest.Start();
  r.type = Get16(p);
  r.recordClass = Get16(p + 2);
  r.ttl = Get32(p + 4);
  std::uint16_t length = Get16(p + 8);
  p += 10;
  if (length > rest.End() - p)
    throw BadDNSRecord();
  r.data = ConstData(p, p + length);
  return ConstData(p + length, rest.End());
}

namespace {
Data PutRecordFields(Data out, std::uint16_t type, std::uint16_t recordClass, std::uint32_t ttl,
                     ConstData data) {
  unsigned char* p = Put16(out.Start(), type);
  p = Put16(p, recordClass);
  p = Put32(p, ttl);
  p = Put16(p, static_cast<std::uint16_t>(data.Length()));
  return Data(p, out.End()) << data;
}
}  // namespace

Data operator<<(Data out, const DNSRecord& r) {
  if (out.Length() < r.Length() || r.data.Length() > 65535)
    throw DNSRecordTooLong();
  out = out << r.name.bytes;
  return PutRecordFields(out, r.type, r.recordClass, r.ttl, r.data);
}

Data WriteDNSRecord(Data out, const DNSName& owner, std::uint16_t type, std::uint16_t recordClass,
                    std::uint32_t ttl, ConstData data, DNSNameCompressor& compressor) {
  if (data.Length() > 65535)
    throw DNSRecordTooLong();
  out = compressor.Compress(out, owner, 256);
  if (out.Length() < data.Length() + 10)
    throw DNSRecordTooLong();
  return PutRecordFields(out, type, recordClass, ttl, data);
}

// ---- record data

ConstData operator>>(ConstData in, DNSServiceRecordData& s) {
  if (in.Length() < 6)
    throw BadDNSServiceRecordData();
  const unsigned char* p = in.Start();
  s.priority = Get16(p);
  s.weight = Get16(p + 2);
  s.port = Get16(p + 4);
  return ConstData(p + 6, in.End()) >> s.target;
}

Data operator<<(Data out, const DNSServiceRecordData& s) {
  if (out.Length() < s.Length())
    throw DNSServiceRecordDataTooLong();
  unsigned char* p = Put16(out.Start(), s.priority);
  p = Put16(p, s.weight);
  p = Put16(p, s.port);
  return Data(p, out.End()) << s.target.bytes;
}

ConstData operator>>(ConstData in, DNSIP4Or6AddressRecordData& a) {
  unsigned n = a.address.isIPv6 ? 16 : 4;
  if (in.Length() < n)
    throw BadDNSIP4Or6AddressRecordData();
  return IPAddressUnified::VariableSizedAddressOnlyStreamer::Read(a.address, in);
}

Data operator<<(Data out, const DNSIP4Or6AddressRecordData& a) {
  unsigned n = a.address.isIPv6 ? 16 : 4;
  if (out.Length() < n)
    throw DNSIP4Or6AddressRecordDataTooLong();
  return IPAddressUnified::VariableSizedAddressOnlyStreamer::Write(a.address, out);
}

ConstData VelkorTTLRecordPrefix() {
  return ConstData("\x0bVelkorTTL=");
}

bool StartsWithVelkorTTLRecord(ConstData data) {
  return data.Length() >= DNSVelkorTTLRecordData::kLength &&
         data.StartsWith(VelkorTTLRecordPrefix());
}

ConstData operator>>(ConstData in, DNSVelkorTTLRecordData& t) {
  if (!StartsWithVelkorTTLRecord(in))
    throw BadDNSVelkorTTLRecordData();
  t.value = in[11];
  return ConstData(in.Start() + 12, in.End());
}

Data operator<<(Data out, const DNSVelkorTTLRecordData& t) {
  if (out.Length() < DNSVelkorTTLRecordData::kLength)
    throw DNSVelkorTTLRecordDataTooLong();
  out = out << VelkorTTLRecordPrefix();
  out[0] = t.value;
  return Data(out.Start() + 1, out.End());
}

}  // namespace orv::relay

#include "inspectors/network/operating_system.h"

#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "foundation/base/errors/no_such_object.h"
#include "foundation/base/seams/seams.h"
#include "foundation/base/text/transcode.h"
#include "foundation/base_services/process_info.h"
#include "relevance/engine/as_inspector_string.h"

using namespace orv::values;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::base_services;

namespace orv::network {

namespace {

std::string& OperatingSystemRoot() {
  static std::string root = "/";
  return root;
}

bool Blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string Trimmed(const std::string& s) {
  std::size_t from = 0, to = s.size();
  while (from < to && Blank(s[from]))
    ++from;
  while (to > from && Blank(s[to - 1]))
    --to;
  return s.substr(from, to - from);
}

// Split at every separator; pieces trimmed, empty ones dropped.
std::vector<std::string> TrimmedPieces(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  std::size_t from = 0;
  while (from <= text.size()) {
    std::size_t to = text.find(separator, from);
    if (to == std::string::npos)
      to = text.size();
    std::string piece = Trimmed(text.substr(from, to - from));
    if (!piece.empty())
      pieces.push_back(piece);
    from = to + 1;
  }
  return pieces;
}

bool EqualFolded(const std::string& a, const char* b) {
  std::size_t n = std::strlen(b);
  if (a.size() != n)
    return false;
  for (std::size_t i = 0; i < n; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z')
      x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z')
      y = static_cast<char>(y - 'a' + 'A');
    if (x != y)
      return false;
  }
  return true;
}

// A decimal numeral of at most 32 bits; anything else gives 0.
std::uint32_t ReleasePiece(const std::string& piece) {
  if (piece.empty())
    return 0;
  std::uint64_t value = 0;
  for (char c : piece) {
    if (c < '0' || c > '9')
      return 0;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > 0xFFFFFFFFull)
      return 0;
  }
  return static_cast<std::uint32_t>(value);
}

std::string ReadOsRelease() {
  std::string path = OperatingSystemRoot();
  if (path.empty() || path.back() != '/')
    path += '/';
  path += "etc/os-release";
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return {};
  char buffer[2047];
  ssize_t n = read(fd, buffer, sizeof buffer);
  close(fd);
  if (n <= 0)
    return {};
  return std::string(buffer, static_cast<std::size_t>(n));
}

bool CurrentHostName(std::string& name) {
  char buffer[1024] = {};
  if (gethostname(buffer, sizeof buffer - 1) != 0)
    return false;
  buffer[sizeof buffer - 1] = 0;
  name = buffer;
  return true;
}

bool CurrentDomainName(std::string& name) {
  char buffer[1024] = {};
  if (getdomainname(buffer, sizeof buffer - 1) != 0)
    return false;
  buffer[sizeof buffer - 1] = 0;
  name = buffer;
  // The kernel's word for "no domain set".
  if (name == "(none)")
    name.clear();
  return true;
}

void FingerprintOS(Fingerprinter& fingerprinter) {
  static const operating_system snapshot = Os_of_world();
  for (const std::string* field :
       {&snapshot.name, &snapshot.release, &snapshot.build, &snapshot.version,
        &snapshot.architecture, &snapshot.machine, &snapshot.codename})
    fingerprinter.Accumulate(ConstData(field->data(), field->size()));
}

// Host name and domain both: a rename of either makes results of the name properties stale.
void FingerprintComputerName(Fingerprinter& fingerprinter) {
  std::string name;
  if (CurrentHostName(name))
    fingerprinter.Accumulate(ConstData(name.data(), name.size()));
  fingerprinter.AccumulateConstant(0);
  if (CurrentDomainName(name))
    fingerprinter.Accumulate(ConstData(name.data(), name.size()));
}

}  // namespace

DependencyNode osDependency("StableOSProperties", &FingerprintOS);
DependencyNode computerNameDependency("StableComputerNameProperties", &FingerprintComputerName);

void SetOperatingSystemRoot(const std::string& root) {
  OperatingSystemRoot() = root;
}

std::string ParseOsReleasePrettyName(const std::string& text) {
  std::string pretty;
  for (const std::string& line : TrimmedPieces(Trimmed(text), '\n')) {
    std::vector<std::string> pieces = TrimmedPieces(line, '=');
    if (pieces.size() != 2)
      continue;
    std::string value = pieces[1];
    if (value.size() > 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    if (EqualFolded(pieces[0], "PRETTY_NAME"))
      pretty = value;
  }
  return pretty;
}

OsVersions MakeVersions(const std::string& release) {
  OsVersions v;
  std::size_t first = release.find_first_of("0123456789");
  if (first == std::string::npos)
    return v;
  std::size_t dot1 = release.find('.', first);
  if (dot1 == std::string::npos) {
    v.major = ReleasePiece(release.substr(first));
    return v;
  }
  v.major = ReleasePiece(release.substr(first, dot1 - first));
  std::size_t dot2 = release.find('.', dot1 + 1);
  if (dot2 == std::string::npos) {
    v.minor = ReleasePiece(release.substr(dot1 + 1));
    return v;
  }
  v.minor = ReleasePiece(release.substr(dot1 + 1, dot2 - dot1 - 1));
  std::size_t dot3 = release.find('.', dot2 + 1);
  v.build = ReleasePiece(dot3 == std::string::npos ? release.substr(dot2 + 1)
                                                   : release.substr(dot2 + 1, dot3 - dot2 - 1));
  return v;
}

std::string OsAsText(const operating_system& os) {
  if (os.release.empty())
    return os.name;
  return os.name + " (" + os.release + ")";
}

operating_system Os_of_world() {
  operating_system os;
  struct utsname u;
  if (uname(&u) != 0) {
    os.name = os.displayName = "SunOS Unknown";
    return os;
  }
  os.name = std::string(u.sysname) + " " + u.release;
  os.release = os.build = u.version;
  os.version = u.release;
  os.machine = u.machine;
  // Linux has no instruction-set query apart from the machine class.
  os.architecture = u.machine;
  os.displayName = ParseOsReleasePrettyName(ReadOsRelease());
  return os;
}

inspector_string SystemText(const std::string& bytes) {
  UStringRef<UTF8> ref(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                       reinterpret_cast<const std::uint8_t*>(bytes.data() + bytes.size()));
  try {
    (void)Transcode<UTF32>(ref);  // well-formed UTF-8 only
  } catch (const InvalidTextEncoding&) {
    throw NoSuchObject();
  }
  return inspector_string(MakeUString(ref));
}

inspector_string HostName_of_world() {
  std::string name;
  if (!CurrentHostName(name))
    throw NoSuchObject();
  return SystemText(name);
}

inspector_string DomainName_of_world() {
  std::string name;
  if (!CurrentDomainName(name))
    throw NoSuchObject();
  return SystemText(name);
}

namespace {
DnsNameSource dnsNameSource = nullptr;
}  // namespace

void SetDnsNameSource(DnsNameSource source) {
  dnsNameSource = source;
  seams::MarkInstalled(seams::Seam::DnsNameSource, source != nullptr);
}

inspector_string DnsName_of_world() {
  std::string name;
  if (dnsNameSource == nullptr)
    seams::UninstalledCall(seams::Seam::DnsNameSource);
  if (dnsNameSource == nullptr || !dnsNameSource(name))
    throw NoSuchObject();
  return SystemText(name);
}

moment Boot_Time_of(const operating_system&) {
  return AsMoment(Instant(BootSecondsSince1970() * 1000000));
}

time_interval Up_Time_of(const operating_system& os) {
  return AsMoment(Instant::Now()) - Boot_Time_of(os);
}

bool OSIsLittleEndian() {
  static const std::uint32_t one = 1;
  unsigned char first;
  std::memcpy(&first, &one, 1);
  return first == 1;
}

}  // namespace orv::network

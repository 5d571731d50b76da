/*
 * Reads the kernel's route listing from a file and turns its text into route records. populate()
 * loads the whole file into a string, ParseRouteTable() splits it into lines, and each line is cut
 * into fields that are checked one by one before a record is filled. A line that breaks a rule
 * stops the whole parse, so a caller gets the complete list or an exception. The path is the one
 * piece of shared state, and the table's own list is replaced at the very end.
 */
#include "inspectors/network/route_table.h"

#include <fcntl.h>
#include <net/route.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "foundation/base/numbers/ascii.h"

namespace orv::network {

using namespace orv::base;

namespace {

// An interface name is at most IFNAMSIZ - 1 bytes.
constexpr std::size_t kMaxInterfaceName = 15;

// The string is made on first use and lives until the program ends. The getter and the setter
// share it, so a reference from RouteTablePath() sees a later change.
std::string& PathSetting() {
  static std::string path = "/proc/net/route";
  return path;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

// The results are views into the line's text and must not outlive it. A run of blanks counts as
// one separator, and a line of blanks gives no fields.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsBlank(line[i]))
      ++i;
    std::size_t from = i;
    while (i < line.size() && !IsBlank(line[i]))
      ++i;
    // After trailing blanks both positions are at the end of the line; without this test a padded
    // line would gain an empty last field.
    if (i > from)
      fields.push_back(line.substr(from, i - from));
  }
  return fields;
}

// Eight digits fill 32 bits exactly, so the shift cannot lose one. The output is written only on
// success.
bool ReadHex32(std::string_view s, std::uint32_t& out) {
  if (s.empty() || s.size() > 8)
    return false;
  std::uint32_t v = 0;
  for (char c : s) {
    if (!Ascii::HexDigits().Contains(static_cast<unsigned char>(c)))
      return false;
    v = (v << 4) | Ascii::HexDigitValue(static_cast<unsigned char>(c));
  }
  out = v;
  return true;
}

// A count the kernel prints as decimal; below 2^32.
bool ReadCount(std::string_view s, std::uint64_t& out) {
  // Ten digits reach at most 9999999999, which fits in 64 bits, so the sum cannot overflow before
  // the range test; 4294967296 gets through the loop and is refused there.
  if (s.empty() || s.size() > 10)
    return false;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9')
      return false;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (v > 0xffffffffu)
    return false;
  out = v;
  return true;
}

// The metric is checked but not kept. "-1" is accepted, and a lone "-" fails because nothing is
// left to read.
bool ReadMetric(std::string_view s) {
  if (!s.empty() && s.front() == '-')
    s.remove_prefix(1);
  std::uint64_t ignored;
  return ReadCount(s, ignored);
}

// Kernel bits and route flags are numbered differently, so each is translated. Kernel flags 0003
// with a zero destination and mask give up, gateway and default: 1 + 2 + 2048 = 2051.
std::uint32_t FlagsOf(std::uint32_t kernelFlags, std::uint32_t destination, std::uint32_t mask) {
  struct KernelBit {
    unsigned bit;
    RouteFlag flag;
  };
  static constexpr KernelBit kBits[] = {
      {RTF_UP, kRouteUp},           {RTF_GATEWAY, kRouteGateway},
      {RTF_DYNAMIC, kRouteDynamic}, {RTF_MODIFIED, kRouteModified},
      {RTF_REJECT, kRouteReject},
  };
  std::uint32_t flags = 0;
  for (const KernelBit& k : kBits)
    if ((kernelFlags & k.bit) != 0)
      flags |= k.flag;
  if (mask == 0xffffffffu)
    flags |= kRouteHost;
  if (destination == 0 && mask == 0)
    flags |= kRouteDefault;
  return flags;
}

// Fields after the eighth are ignored. The numbers are read into locals first, so a refused line
// leaves the route untouched.
bool ParseLine(std::string_view line, SolarisIPV4Route& route) {
  std::vector<std::string_view> f = Fields(line);
  if (f.size() < 8 || f[0].size() > kMaxInterfaceName)
    return false;
  std::uint32_t destination, gateway, kernelFlags, mask;
  std::uint64_t ref, use;
  if (!ReadHex32(f[1], destination) || !ReadHex32(f[2], gateway) || !ReadHex32(f[3], kernelFlags) ||
      !ReadCount(f[4], ref) || !ReadCount(f[5], use) || !ReadMetric(f[6]) || !ReadHex32(f[7], mask))
    return false;
  // The printed number's bytes in memory are the address bytes in network order.
  route.destination = destination;
  route.gateway = gateway;
  route.mask = mask;
  route.interface = f[0] == "*" ? std::string() : std::string(f[0]);
  route.referenceCount = ref;
  route.useCount = use;
  route.flags = FlagsOf(kernelFlags, route.destination, route.mask);
  return true;
}

std::string ReadWhole(const std::string& path) {
  int fd;
  do
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0)
    throw RouteTableReader::OpenFailed();
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      // The exception takes errno when made, so it is made before close(), which may change errno,
      // and thrown after it so that the descriptor is released.
      RouteTableReader::ReadFailed failure;
      ::close(fd);
      throw failure;
    }
    if (n == 0)
      break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

}  // namespace

SolarisIPV4Route::SolarisIPV4Route(std::uint32_t destination_, std::uint32_t gateway_,
                                   std::uint32_t mask_, const char* interface_,
                                   std::uint64_t referenceCount_, std::uint64_t useCount_,
                                   std::uint32_t flags_)
    : destination(destination_),
      gateway(gateway_),
      mask(mask_),
      interface(interface_),
      referenceCount(referenceCount_),
      useCount(useCount_),
      flags(flags_) {}

RouteTableReader::FailureWithErrno::FailureWithErrno() : errno_(errno) {}

const std::string& RouteTablePath() {
  return PathSetting();
}

void SetRouteTablePath(std::string path) {
  PathSetting() = std::move(path);
}

std::vector<SolarisIPV4Route> ParseRouteTable(std::string_view text) {
  std::vector<SolarisIPV4Route> routes;
  std::uint64_t number = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos)
      end = text.size();
    std::string_view line = text.substr(at, end - at);
    // When the last line has no newline, this moves past the end of the text and the loop stops.
    at = end + 1;
    ++number;
    if (number == 1) {
      // The header names the columns; the fields are read by position.
      if (line.substr(0, 5) != "Iface")
        throw RouteTableReader::BadLine(number);
      continue;
    }
    // Blank lines are skipped but already counted, so a reported number matches the line in the
    // file.
    if (Fields(line).empty())
      continue;
    SolarisIPV4Route route;
    if (!ParseLine(line, route))
      throw RouteTableReader::BadLine(number);
    routes.push_back(std::move(route));
  }
  return routes;
}

void SolarisIPV4RoutingTable::populate() {
  populate(RouteTablePath());
}

void SolarisIPV4RoutingTable::populate(const std::string& path) {
  // The read and the parse both finish before the swap, which cannot throw.
  std::vector<SolarisIPV4Route> routes = ParseRouteTable(ReadWhole(path));
  routes_.swap(routes);
}

}  // namespace orv::network

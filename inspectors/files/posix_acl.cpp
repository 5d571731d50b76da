/*
 * Decides from a path's POSIX ACL attributes whether they say more than its mode.
 * HasExtendedPosixAcl reads the access list first and stops there if a tag makes it extended;
 * otherwise it reads the default list, where one entry of whatever tag is enough. Both lists must
 * pass Valid before their entries count.
 */
#include "inspectors/files/posix_acl.h"

#include <sys/xattr.h>

#include <cerrno>
#include <cstdint>
#include <vector>

namespace orv::file_inspectors {

using namespace orv::base;

namespace {

constexpr std::size_t kHeader = 4;
constexpr std::size_t kEntry = 8;
constexpr std::uint32_t kVersion = 2;
constexpr std::uint16_t kNamedUser = 0x02;
constexpr std::uint16_t kNamedGroup = 0x08;
constexpr std::uint16_t kMask = 0x10;

std::uint32_t Little(const std::uint8_t* p, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i)
    v = (v << 8) | p[i];
  return v;
}

// The attribute's bytes; empty when there is none or it cannot be read.
std::vector<std::uint8_t> Attribute(const char* path, const char* name) {
  std::vector<std::uint8_t> value;
  // The size may change between the two calls: a few tries, then none.
  for (int tries = 0; tries < 4; ++tries) {
    ssize_t size = ::getxattr(path, name, nullptr, 0);
    if (size <= 0)
      return {};
    value.resize(std::size_t(size));
    ssize_t got = ::getxattr(path, name, value.data(), value.size());
    if (got >= 0) {
      value.resize(std::size_t(got));
      return value;
    }
    // ERANGE means the value outgrew the buffer after it was measured, so measure again.
    if (errno != ERANGE)
      return {};
  }
  return {};
}

bool Valid(ConstData value) {
  std::uint64_t size = value.Length();
  // The length test must come first: it keeps the subtraction from wrapping and Little from
  // reading past a short or empty value. Three entries give 4 + 3 * 8 = 28 bytes, which passes; 30
  // leaves a remainder of 2.
  return size >= kHeader && (size - kHeader) % kEntry == 0 && Little(value.begin(), 4) == kVersion;
}

}  // namespace

bool IsExtendedPosixAcl(ConstData value) {
  if (!Valid(value))
    return false;
  for (const std::uint8_t* p = value.begin() + kHeader; p < value.end(); p += kEntry) {
    std::uint32_t tag = Little(p, 2);
    if (tag == kNamedUser || tag == kNamedGroup || tag == kMask)
      return true;
  }
  return false;
}

bool HasExtendedPosixAcl(const char* path) {
  std::vector<std::uint8_t> access = Attribute(path, "system.posix_acl_access");
  if (IsExtendedPosixAcl(ConstData(access.data(), access.size())))
    return true;
  std::vector<std::uint8_t> defaults = Attribute(path, "system.posix_acl_default");
  ConstData d(defaults.data(), defaults.size());
  return Valid(d) && d.Length() > kHeader;
}

}  // namespace orv::file_inspectors

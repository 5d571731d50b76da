#pragma once
// Test support of the control-command and command-poll tests (test code only): the
// checksums that commands carry, computed the way the relay does.
//
//   UrlCrc("http://relay/site")     CRC-32/BZIP2 of the URL's bytes (gather-by-hash)
//   ManyVersionCrc("9,5,0")         the checksum of a multi-part version, trailing zeros aside

#include <cstdint>
#include <string>

#include "foundation/base/bytes/checksum.h"
#include "foundation/base/numbers/version.h"

inline std::uint32_t UrlCrc(const std::string& text) {
  orv::base::ChecksumReceiver crc;
  crc.Receive(orv::base::ConstData(text.data(), text.size()));
  return crc.Checksum();
}

inline std::uint32_t ManyVersionCrc(const std::string& version) {
  return CRC(WithoutTrailingZeroes(
      TextToManyVersion(orv::base::ConstData(version.data(), version.size()))));
}

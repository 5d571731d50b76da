#pragma once

// The text of an IP address held as bytes, as certificate names carry them: four bytes give
// dotted decimal numbers without leading zeros; sixteen bytes give eight big-endian groups
// in lower-case hexadecimal without leading zeros, the longest run of two or more zero
// groups (the first of equal runs) written as "::" (RFC 5952), without zone index or
// brackets. Any other length gives the empty text.

#include <string>

#include "foundation/base/bytes/data.h"

namespace orv::crypto {

namespace crypto_internal {

std::string IPAddressText(base::ConstData address);

}  // namespace crypto_internal

}  // namespace orv::crypto

#pragma once

#include <cstddef>

namespace orv::mime {

// The multipart splitter's search for the next line that may be a delimiter line, with its
// vector form. Only the splitter uses it; it is declared here so that the vector form can be
// checked against the byte search on this machine.
//
// FindLineStartingWith(from, end, needle, n, scan): the first line start in [from, end)
// (from itself, which starts a line, or a byte after a CR or LF) at which needle[0, n) lies
// wholly before end; end when there is none. n is at least 1. ByteSearch looks for the
// needle's first byte with memchr and skips a line on which it is found elsewhere than at its
// start; Sse2 takes thirty-two bytes a step, their breaks and first bytes in two masks, so the
// bytes of header names (which hold the delimiter's "-") cost no second search, and the
// bytes after the last step in one register that ends at end; Avx2 does the same with
// thirty-two bytes to a register. Best is the
// fastest form the processor has; a form it lacks (HasLineStartScan false) must not be asked
// for.

namespace mime_internal {

enum class LineStartScan { Best, ByteSearch, Sse2, Avx2 };

bool HasLineStartScan(LineStartScan scan);
const unsigned char* FindLineStartingWith(const unsigned char* from, const unsigned char* end,
                                          const unsigned char* needle, std::size_t n,
                                          LineStartScan scan = LineStartScan::Best);

}  // namespace mime_internal

}  // namespace orv::mime

#pragma once

namespace orv::mime {

// The search of the signed-part digest for line breaks that are not CR LF, with its vector
// forms. Only the multipart splitter uses it; it is declared here so that every form can be
// checked against the byte-by-byte one on this machine, whichever the processor would pick.
//
// FindLoneBreak(p, end, start, scan): the first break in [p, end) that is not CR LF: a CR not
// followed by LF (a CR that ends the range is a break of its own) or an LF not preceded by CR
// (an LF at start is not: a run holds whole breaks); end when there is none. start <= p, and
// a CR before p has been judged already. Best is the fastest form the processor has; a form
// it lacks (HasLoneBreakScan false) must not be asked for.

namespace mime_internal {

enum class LoneBreakScan { Best, ByByte, Sse2, Avx2 };

bool HasLoneBreakScan(LoneBreakScan scan);
const unsigned char* FindLoneBreak(const unsigned char* p, const unsigned char* end,
                                   const unsigned char* start,
                                   LoneBreakScan scan = LoneBreakScan::Best);

}  // namespace mime_internal

}  // namespace orv::mime

#pragma once
// The agent's query record to the co-process, as the benchmarks that drive `vantel -qc`
// send it: the question's length and text, then the work, sleep and interrupt figures, the
// most seconds it may take, and an empty blacklist, each number four bytes little-endian.
//
//   std::string record = bench::CoprocessRecord("1 + 1", 60);

#include <cstdint>
#include <string>

namespace bench {

inline void PutLittleEndian32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out += static_cast<char>((v >> (8 * i)) & 0xff);
}

inline std::string CoprocessRecord(const std::string& question, std::uint32_t maxSeconds) {
  std::string r;
  PutLittleEndian32(r, static_cast<std::uint32_t>(question.size()));
  r += question;
  for (std::uint32_t v : {1000u, 0u, 0u, maxSeconds})
    PutLittleEndian32(r, v);
  PutLittleEndian32(r, 0);
  return r;
}

}  // namespace bench

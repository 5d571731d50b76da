#include "relevance/engine/evaluation_fingerprint.h"

#include "base/bytes/crc24.h"

void Fingerprinter::Accumulate(ConstData bytes) {
  CRC24 crc;
  crc.Receive(bytes);
  sum += crc.Value();
  globals |= directInputBit;
}

EvaluationPathWriter::EvaluationPathWriter(std::uint32_t& path) : path_(path), count_(0) {
  for (std::uint32_t p = path; p != 0; p >>= 1)
    ++count_;
}

EvaluationPathReader::EvaluationPathReader(std::uint32_t& path) : path_(path) {
  while (path_ != 0 && (path_ & 0x80000000u) == 0)
    path_ <<= 1;
}

void Fingerprint_Byte_Range(Fingerprinter* fingerprinter, const void* begin, const void* end) {
  fingerprinter->Accumulate(
      ConstData(static_cast<const unsigned char*>(begin), static_cast<const unsigned char*>(end)));
}

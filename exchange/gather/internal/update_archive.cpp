#include "exchange/gather/internal/update_archive.h"

#include <strings.h>

#include <algorithm>

#include "foundation/base/errors/exception_pl.h"

namespace orv::gather {

using namespace orv::base;
using namespace orv::files;

namespace {

unsigned char ReadByte(DataReader& source) {
  unsigned char b = 0;
  source >> Data(&b, 1);
  return b;
}

std::uint64_t ReadLittleEndian(DataReader& source, unsigned bytes) {
  unsigned char b[8] = {};
  source >> Data(b, bytes);
  std::uint64_t value = 0;
  for (unsigned i = bytes; i-- > 0;)
    value = (value << 8) | b[i];
  return value;
}

std::string ReadCounted(DataReader& source, unsigned length) {
  std::string text(length, '\0');
  if (length != 0)
    source >> Data(reinterpret_cast<unsigned char*>(text.data()), length);
  return text;
}

constexpr char kDifferencePrefix[] = "__dif_";

}  // namespace

bool ReadArchiveEntryHead(DataReader& source, bool full, ArchiveEntryHead& head) {
  head = ArchiveEntryHead();
  unsigned char kind = ReadByte(source);
  if (kind == '2') {
    head.utf8 = true;
    kind = ReadByte(source);
  }
  if (kind != '_' && !(full && kind == '1'))
    throw FormatError();
  const unsigned nameLength = ReadByte(source);
  if (nameLength == 0)
    return false;
  head.name = ReadCounted(source, nameLength);
  const unsigned dateLength = ReadByte(source);
  if (dateLength == 0)
    throw FormatError();
  ReadCounted(source, dateLength);  // the date is not used: the list's time is
  head.size = ReadLittleEndian(source, kind == '1' ? 8 : 4);
  if (!full && head.name.size() >= sizeof kDifferencePrefix - 1 &&
      ::strncasecmp(head.name.c_str(), kDifferencePrefix, sizeof kDifferencePrefix - 1) == 0) {
    head.difference = true;
    head.name.erase(0, sizeof kDifferencePrefix - 1);
  }
  return true;
}

void CopyArchiveBytes(DataReader& source, std::uint64_t count, DataReceiver& out) {
  unsigned char piece[32768];
  while (count != 0) {
    const std::uint64_t n = std::min<std::uint64_t>(count, sizeof piece);
    source >> Data(piece, n);
    out.Receive(ConstData(piece, n));
    count -= n;
  }
}

void UnDiffFile(std::uint64_t count, FileReader* current, DataReader& source, DataReceiver& out) {
  unsigned char piece[1024];
  while (count != 0) {
    const unsigned char command = ReadByte(source);
    const unsigned k = command & 0x0F;
    const unsigned operation = command & 0xF0;
    if (k == 0 || k > 4)
      throw FormatError();
    if (operation != 0x10 && operation != 0x20 && operation != 0x40)
      throw FormatError();
    // The command itself must fit in what is left of the entry.
    if (count < 1 + std::uint64_t(k))
      throw FormatError();
    count -= 1 + k;
    const std::uint64_t length = ReadLittleEndian(source, k);
    if (length >= (std::uint64_t(1) << 31))
      throw FormatError();
    if (operation == 0x10) {
      if (length > count)
        throw FormatError();
      count -= length;
      for (std::uint64_t left = length; left != 0;) {
        const std::uint64_t n = std::min<std::uint64_t>(left, sizeof piece);
        source >> Data(piece, n);
        out.Receive(ConstData(piece, n));
        left -= n;
      }
      continue;
    }
    if (length == 0)
      continue;
    std::uint64_t remaining = 0;
    if (current == nullptr || !current->KnownRemaining(remaining) || length > remaining)
      throw FormatError();
    if (operation == 0x20) {
      current->SetPosition(current->Position() + length);
      continue;
    }
    for (std::uint64_t left = length; left != 0;) {
      const std::uint64_t n = std::min<std::uint64_t>(left, sizeof piece);
      *current >> Data(piece, n);
      out.Receive(ConstData(piece, n));
      left -= n;
    }
  }
}

}  // namespace orv::gather

#pragma once

// The DMI snapshot reader: reads back the snapshot file "info.dmi" (dmi_snapshot.h) that the
// capture wrote. LoadDmiInfo reads the header and table of contents once; each structure is
// read from the file the first time it is asked for and kept until the process ends, so the
// bytes GetDMIStructure hands out stay valid for the rest of the process.
//
// Every field accessor is bounded by the structure's formatted length (its byte 1), and by
// its stored length too where a damaged snapshot makes that the smaller; a field that does
// not lie wholly inside, a missing string or a missing structure throw NoSuchObject. Numbers
// are the bytes as stored, little-endian and unsigned.
//
// Structures are found per type: types 0 to 41, 126 and 127 have a slot; any other type has
// none and is never found. Instance numbers are one byte, so no type has more than 256
// structures, and a lookup of the n-th structure never walks beyond the last one present.
//
// Failures: LoadDmiInfo leaves a file shorter than the header or of another format version
// alone; a file of 4 GiB or more throws RequiredValueWouldOverflow; a missing or unreadable
// file throws its file error. A table of contents that cannot be read leaves a snapshot
// without structures. A structure that cannot be read stays absent for the process.
//
// Threads: none of this locks; one thread at a time.
//
// Example:
//   LoadDmiInfo(FileLocation(folder, U8(cDMI_INFO_FILE)));
//   const unsigned char* s; uint32_t n;
//   GetDMIStructure(1, 1, s, n);                    // the system information
//   SharedUString<UTF8> maker = GetString(s, n, 4);

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/base/text/shared_ustring.h"
#include "foundation/base/text/ustring.h"
#include "foundation/files/file_location.h"
#include "inspectors/hardware/dmi_snapshot.h"

namespace orv::files::UnixPlatform {
class FileReader;
}  // namespace orv::files::UnixPlatform

namespace orv::hardware {

inline constexpr uint32_t cDmiHeaderSize = 30;
inline constexpr uint32_t cMaxDmiStructureSize = 4096;  // a stored length must be below this
inline constexpr uint32_t cMinLoadLen = 4;              // a shorter structure is absent
inline constexpr unsigned cMaxDmiLoad = 42;             // types 0..41 map to their own slot

struct DmiTocEntry {
  uint8_t type = 0;
  uint8_t instance = 0;
  uint32_t offset = 0;
  uint16_t length = 0;
};

// The loaded snapshot: where its table of contents was, the table, and the file.
class dmi_info {
 public:
  dmi_info(const unsigned char (&header)[cDmiHeaderSize], const files::FileLocation& location);

  // Reads the table of contents through the reader; any failure leaves no entries.
  void ReadTOC(files::UnixPlatform::FileReader& reader);

  uint32_t TocOffset() const { return tocOffset_; }
  uint32_t EntryCount() const { return entryCount_; }
  const std::vector<DmiTocEntry>& Toc() const { return toc_; }
  const files::FileLocation& Location() const { return location_; }

 private:
  uint32_t tocOffset_;
  uint32_t entryCount_;
  std::vector<DmiTocEntry> toc_;
  files::FileLocation location_;
};

// The cache state of one structure and, chained, the later instances of its type.
struct DmiLoadState {
  std::unique_ptr<unsigned char[]> bytes;
  uint32_t length = 0;
  bool loaded = false;
  std::unique_ptr<DmiLoadState> next;
};

void LoadDmiInfo(const files::FileLocation& snapshot);
const dmi_info* GetLoadedDmiInfo();

// Frees the snapshot record and every cached structure; the reader starts over as before
// LoadDmiInfo. Pointers handed out before are invalid afterwards.
void UnloadDmiInfo();

// The n-th structure (from 1) of the type: its first byte and its stored length.
void GetDMIStructure(uint8_t type, uint64_t n, const unsigned char*& structure, uint32_t& length);

uint64_t GetBYTE(const unsigned char* s, uint32_t length, uint32_t pos);
uint64_t GetWORD(const unsigned char* s, uint32_t length, uint32_t pos);
uint64_t GetDWORD(const unsigned char* s, uint32_t length, uint32_t pos);
uint64_t GetQWORD(const unsigned char* s, uint32_t length, uint32_t pos);
uint8_t GetUINT8(const unsigned char* s, uint32_t length, uint32_t pos);
base::CopiedUString<base::Binary8Bit> GetBinary(const unsigned char* s, uint32_t length,
                                                uint32_t pos, uint32_t count);
// The string whose number is the byte at pos.
base::SharedUString<base::UTF8> GetString(const unsigned char* s, uint32_t length, uint32_t pos);

// The string of that number (from 1) in the structure's string set; 0 is the empty string of
// a structure without strings.
base::SharedUString<base::UTF8> GetStringBlockString(const unsigned char* s, uint32_t length,
                                                     uint64_t number);

// The position-th string (from 1) of all structures of the type together, each giving as
// many strings as its count byte at offset 4 says (OEM strings, configuration options).
base::SharedUString<base::UTF8> GetStringBlockStringFromPosAndType(uint64_t position, uint8_t type);

}  // namespace orv::hardware

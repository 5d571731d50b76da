#include "inspectors/hardware/dmi_reader.h"

#include <array>
#include <cstring>

#include "foundation/base/bytes/data.h"
#include "foundation/base/errors/no_such_object.h"
#include "foundation/base/errors/required_value_would_overflow.h"
#include "foundation/files/open_file.h"

namespace orv::hardware {

using namespace orv::base;
using namespace orv::files;

namespace {

constexpr unsigned kSlots = cMaxDmiLoad + 2;

std::unique_ptr<dmi_info> the_dmi_info;
std::array<DmiLoadState, kSlots> dmiLoadArray;

uint32_t LE32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint64_t LE(const unsigned char* p, int bytes) {
  uint64_t v = 0;
  for (int i = bytes; i-- > 0;)
    v = v << 8 | p[i];
  return v;
}

DmiLoadState* SlotOf(uint8_t type) {
  if (type < cMaxDmiLoad)
    return &dmiLoadArray[type];
  if (type == 126)
    return &dmiLoadArray[cMaxDmiLoad];
  if (type == 127)
    return &dmiLoadArray[cMaxDmiLoad + 1];
  return nullptr;
}

void LoadDMIStructure(DmiLoadState& state, uint8_t type, uint32_t instance) {
  state.loaded = true;
  if (!the_dmi_info)
    return;
  const DmiTocEntry* entry = nullptr;
  for (const DmiTocEntry& e : the_dmi_info->Toc())
    if (e.type == type && e.instance == instance) {
      entry = &e;
      break;
    }
  if (!entry)
    return;
  if (entry->length == 0 || entry->length >= cMaxDmiStructureSize)
    throw NoSuchObject();
  try {
    files::UnixPlatform::FileReadingPath file(the_dmi_info->Location(), false);
    auto bytes = std::make_unique<unsigned char[]>(entry->length);
    files::UnixPlatform::FileReader reader(file, entry->offset);
    reader.Read(Data(bytes.get(), entry->length));
    state.bytes = std::move(bytes);
    state.length = entry->length;
  } catch (const NoSuchObject&) {
    throw;
  } catch (...) {
    state.bytes.reset();
    state.length = 0;
    throw NoSuchObject();
  }
}

// The state of instance `index` (from 0) of the slot's type, loading what the walk reaches;
// null once the instances run out.
DmiLoadState* InstanceOf(DmiLoadState* slot, uint8_t type, uint64_t index) {
  if (!slot->loaded)
    LoadDMIStructure(*slot, type, 0);
  DmiLoadState* state = slot;
  for (uint64_t k = 1; k <= index; ++k) {
    // Instances are numbered without gaps and in one byte: nothing follows an empty state
    // or the 256th.
    if (!state->bytes || k > 255)
      return nullptr;
    if (!state->next) {
      state->next = std::make_unique<DmiLoadState>();
      LoadDMIStructure(*state->next, type, uint32_t(k));
    }
    state = state->next.get();
  }
  return state;
}

// The bound of a field read: the formatted length, or the stored length where a damaged
// structure claims more than it holds.
uint32_t FieldBound(const unsigned char* s, uint32_t length) {
  if (!s || length < 2)
    return 0;
  return s[1] < length ? s[1] : length;
}

const unsigned char* Field(const unsigned char* s, uint32_t length, uint32_t pos, uint64_t width) {
  if (uint64_t(pos) + width > FieldBound(s, length))
    throw NoSuchObject();
  return s + pos;
}

SharedUString<UTF8> Text(const unsigned char* begin, const unsigned char* end) {
  return SharedUString<UTF8>(UStringRef<UTF8>(begin, end));
}

}  // namespace

dmi_info::dmi_info(const unsigned char (&header)[cDmiHeaderSize], const FileLocation& location)
    : tocOffset_(LE32(header + 22)), entryCount_(LE32(header + 26)), location_(location) {}

void dmi_info::ReadTOC(files::UnixPlatform::FileReader& reader) {
  toc_.clear();
  if (entryCount_ == 0)
    return;
  // A table that cannot fit in the file is refused before anything is allocated for it.
  if (uint64_t(tocOffset_) + 8ull * entryCount_ > reader.Length()) {
    entryCount_ = 0;
    return;
  }
  try {
    toc_.reserve(entryCount_);
    reader.SetPosition(tocOffset_);
    for (uint32_t i = 0; i < entryCount_; ++i) {
      unsigned char row[8];
      reader.Read(Data(row, sizeof row));
      toc_.push_back(DmiTocEntry{row[0], row[1], LE32(row + 2), uint16_t(row[6] | row[7] << 8)});
    }
  } catch (...) {
    toc_.clear();
    toc_.shrink_to_fit();
    entryCount_ = 0;
  }
}

void LoadDmiInfo(const FileLocation& snapshot) {
  if (the_dmi_info)
    return;
  files::UnixPlatform::FileReadingPath file(snapshot, false);
  uint64_t length = file.Length();
  if (length > 0xFFFFFFFFull)
    throw RequiredValueWouldOverflow();
  if (length < cDmiHeaderSize)
    return;
  unsigned char header[cDmiHeaderSize];
  files::UnixPlatform::FileReader reader(file, 0);
  reader.Read(Data(header, sizeof header));
  if (LE32(header) != 1)
    return;
  the_dmi_info = std::make_unique<dmi_info>(header, snapshot);
  the_dmi_info->ReadTOC(reader);
}

const dmi_info* GetLoadedDmiInfo() {
  return the_dmi_info.get();
}

void UnloadDmiInfo() {
  for (DmiLoadState& slot : dmiLoadArray) {
    // Unlink the chain one state at a time so a long chain never recurses deeply.
    std::unique_ptr<DmiLoadState> next = std::move(slot.next);
    while (next)
      next = std::move(next->next);
    slot = DmiLoadState();
  }
  the_dmi_info.reset();
}

void GetDMIStructure(uint8_t type, uint64_t n, const unsigned char*& structure, uint32_t& length) {
  if (n == 0 || n > 0xFFFFFFFFull)
    throw NoSuchObject();
  DmiLoadState* slot = SlotOf(type);
  if (!slot)
    throw NoSuchObject();
  DmiLoadState* state = InstanceOf(slot, type, n - 1);
  if (!state || !state->bytes || state->length < cMinLoadLen)
    throw NoSuchObject();
  structure = state->bytes.get();
  length = state->length;
}

uint64_t GetBYTE(const unsigned char* s, uint32_t length, uint32_t pos) {
  return *Field(s, length, pos, 1);
}
uint64_t GetWORD(const unsigned char* s, uint32_t length, uint32_t pos) {
  return LE(Field(s, length, pos, 2), 2);
}
uint64_t GetDWORD(const unsigned char* s, uint32_t length, uint32_t pos) {
  return LE(Field(s, length, pos, 4), 4);
}
uint64_t GetQWORD(const unsigned char* s, uint32_t length, uint32_t pos) {
  return LE(Field(s, length, pos, 8), 8);
}
uint8_t GetUINT8(const unsigned char* s, uint32_t length, uint32_t pos) {
  return *Field(s, length, pos, 1);
}

CopiedUString<Binary8Bit> GetBinary(const unsigned char* s, uint32_t length, uint32_t pos,
                                    uint32_t count) {
  const unsigned char* p = Field(s, length, pos, count);
  return CopiedUString<Binary8Bit>(UStringRef<Binary8Bit>(p, p + count));
}

SharedUString<UTF8> GetString(const unsigned char* s, uint32_t length, uint32_t pos) {
  return GetStringBlockString(s, length, *Field(s, length, pos, 1));
}

SharedUString<UTF8> GetStringBlockString(const unsigned char* s, uint32_t length, uint64_t number) {
  if (number > 255 || !s || length < 2)
    throw NoSuchObject();
  const unsigned char* end = s + length;
  const unsigned char* p = s + s[1];
  bool empty = s[1] >= length || *p == 0;
  if (number == 0) {
    if (!empty)
      throw NoSuchObject();
    return SharedUString<UTF8>();
  }
  if (empty)
    throw NoSuchObject();
  for (uint64_t current = 1; current < number; ++current) {
    const unsigned char* zero = static_cast<const unsigned char*>(std::memchr(p, 0, end - p));
    if (!zero || zero + 1 >= end || zero[1] == 0)
      throw NoSuchObject();
    p = zero + 1;
  }
  const unsigned char* zero = static_cast<const unsigned char*>(std::memchr(p, 0, end - p));
  return Text(p, zero ? zero : end);
}

SharedUString<UTF8> GetStringBlockStringFromPosAndType(uint64_t position, uint8_t type) {
  if (position == 0)
    throw NoSuchObject();
  DmiLoadState* slot = SlotOf(type);
  if (!slot)
    throw NoSuchObject();
  for (uint64_t index = 0;; ++index) {
    DmiLoadState* state = InstanceOf(slot, type, index);
    if (!state || !state->bytes)
      throw NoSuchObject();
    uint8_t count = GetUINT8(state->bytes.get(), state->length, 4);
    if (position <= count)
      return GetStringBlockString(state->bytes.get(), state->length, position);
    position -= count;
  }
}

}  // namespace orv::hardware

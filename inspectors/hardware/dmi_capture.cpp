/*
 * Finds the SMBIOS entry point, reads the structure table it describes and hands table and version
 * to WriteDmiInfoFile. CreateDmiInfo removes the old snapshot, tries the preferred hook, then the
 * firmware files; a failure there enters CreateDmiInfoDevMem, whose own handler enters
 * CreateDmiInfoMMap. Control moves between sources by exception: the detail text of a caught
 * DmiInspectorFailedError is passed on as `earlier` and put before the next message. The three
 * sources share FindDmiInfo and derive its limit from the file size. The hooks and the source root
 * are process-wide, so a change applies to later captures.
 */
#include "inspectors/hardware/dmi_capture.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/files/file_descriptor.h"
#include "foundation/files/file_operations.h"
#include "inspectors/hardware/dmi_snapshot.h"
#include "foundation/base/seams/seams.h"

namespace orv::hardware {

using namespace orv::base;
using namespace orv::files;

namespace {

// At 16 bytes a step the search covers offsets 0 to 4095 * 16 = 65520. A 31-byte entry point at
// the last one ends at 65551, inside the device buffer; the number of bytes read bounds the search
// further.
constexpr int kSearchPositions = 4096;
constexpr unsigned kFirmwareBufferSize = 65536;
constexpr unsigned kDeviceBufferSize = 65552;

std::atomic<UnixPlatform::DmiSysFirmwareDisabledSource> disabledSource{nullptr};
std::atomic<UnixPlatform::DmiPreferredSource> preferredSource{nullptr};

// Returned by reference so that the setters can assign to the one static, which is built on first
// use.
FileLocation& SourceRoot() {
  static FileLocation root("/");
  return root;
}

// An absolute source path below the root, as a NUL-terminated native path.
std::string SourcePath(const char* absolute) {
  AutoUString<Local8Bit> root = SourceRoot().LibPath();
  std::string path(reinterpret_cast<const char*>(root.begin()));
  // Each source path begins with a slash, so the root's trailing ones are dropped: "/" becomes ""
  // and "/tmp/r/" leads to "/tmp/r/dev/smbios".
  while (!path.empty() && path.back() == '/')
    path.pop_back();
  return path + absolute;
}

uint16_t U16(const unsigned char* at) {
  return static_cast<uint16_t>(at[0] | (at[1] << 8));
}

uint32_t U32(const unsigned char* at) {
  // Widened before the shift: a byte of 0x80 or more shifted left by 24 would not fit into an int.
  return uint32_t(at[0]) | (uint32_t(at[1]) << 8) | (uint32_t(at[2]) << 16) |
         (uint32_t(at[3]) << 24);
}

// Calls `accept` at each 16-byte position whose `size`-byte entry point holds the anchor,
// until it returns true.
template <typename Accept>
bool Scan(const unsigned char* buffer, size_t available, int positions, const long& limit,
          const char* anchor, size_t size, Accept accept) {
  for (int i = 0; i < positions; ++i) {
    size_t at = size_t(i) * 16;
    // An offset equal to the limit is still tried; a limit of 0 or less means no limit.
    if (limit > 0 && static_cast<long>(at) > limit)
      return false;
    // Checked before the anchor is compared, so neither memcmp nor `accept` reads past the data.
    // Later positions would not fit either, hence the return.
    if (at + size > available)
      return false;
    // A candidate that `accept` turns down does not end the search; the loop goes on to the next
    // position.
    if (std::memcmp(buffer + at, anchor, 4) == 0 && accept(buffer + at))
      return true;
  }
  return false;
}

// The detail text of an error that a source passes on, or null for any other exception.
std::string DetailOfCurrent(bool& found) {
  found = false;
  try {
    // Rethrows the exception being handled to learn its type, so this may be called only from
    // inside a catch block; elsewhere a bare throw ends the program through std::terminate.
    throw;
  } catch (const DmiInspectorFailedError& e) {
    found = true;
    return e.Detail();
  } catch (...) {
    return std::string();
  }
}

}  // namespace

DmiInspectorFailedError::DmiInspectorFailedError(const char* message, const char* earlier)
    : detailText(earlier ? earlier : "") {
  // The earlier text goes in as it stands and only the new message gets brackets: "[a]" and "b"
  // give "[a][b]". An empty but non-null message still adds "[]".
  if (message != nullptr)
    detailText += std::string("[") + message + "]";
  messageText = "dmi inspector error creating dmi.info";
  if (!detailText.empty())
    messageText += " (" + detailText + ")";
}

ConstData DmiInspectorFailedError::Message() const {
  return ConstData(messageText.data(), messageText.size());
}

bool FindDmiInfoFromSmBiosV3(const unsigned char* buffer, size_t available, int positions,
                             unsigned char& version, unsigned& tableAddress, unsigned& tableLength,
                             const long& limit) {
  bool found = false;
  // The first "_SM3" decides, without a checksum test.
  Scan(buffer, available, positions, limit, "_SM3", 24, [&](const unsigned char* ep) {
    uint32_t low = U32(ep + 0x10), high = U32(ep + 0x14);
    // One half must be zero, which lets the OR pick the other: low 0 and high 1 give 1. With both
    // set, `found` stays false although the scan ends, and FindDmiInfo goes on to "_SM_".
    if (low == 0 || high == 0) {
      tableAddress = low | high;
      tableLength = U32(ep + 0x0C);
      // Major and minor are packed into one byte, 3.2 as 3 * 16 + 2 = 0x32.
      version = static_cast<unsigned char>(ep[0x07] * 16 + ep[0x08]);
      found = true;
    }
    return true;
  });
  return found;
}

bool FindDmiInfoFromSmBios(const unsigned char* buffer, size_t available, int positions,
                           unsigned char& version, unsigned& tableAddress, unsigned& tableLength,
                           const long& limit) {
  return Scan(buffer, available, positions, limit, "_SM_", 31, [&](const unsigned char* ep) {
    tableAddress = U32(ep + 0x18);
    tableLength = U16(ep + 0x16);
    // A non-zero byte at 0x1E, the last of the 31 demanded above, is taken as it is; zero falls
    // back to major and minor, so 2.6 becomes 0x26.
    version = ep[0x1E] != 0 ? ep[0x1E] : static_cast<unsigned char>(ep[0x06] * 16 + ep[0x07]);
    return true;
  });
}

bool FindDmiInfo(const unsigned char* buffer, size_t available, int positions,
                 unsigned char& version, unsigned& tableAddress, unsigned& tableLength,
                 const long& limit) {
  // Each kind is searched through the whole range before the next one, so an "_SM_" at 0x80 wins
  // over a "_DMI" at 0x20. A search that fails leaves the outputs untouched.
  if (FindDmiInfoFromSmBiosV3(buffer, available, positions, version, tableAddress, tableLength,
                              limit) ||
      FindDmiInfoFromSmBios(buffer, available, positions, version, tableAddress, tableLength,
                            limit))
    return true;
  return Scan(buffer, available, positions, limit, "_DMI", 15, [&](const unsigned char* ep) {
    unsigned sum = 0;
    for (int i = 0; i < 15; ++i)
      sum += ep[i];
    // A wrong sum passes over this position only. The outputs are written after the test, so a
    // rejected candidate does not change them.
    if ((sum & 0xFF) != 0)
      return false;
    tableAddress = U32(ep + 8);
    tableLength = U16(ep + 6);
    version = ep[0x0E];
    return true;
  });
}

namespace UnixPlatform {

// The number comes last, in parentheses: "cannot open /dev/smbios" and 2 give "cannot open
// /dev/smbios (2)". Callers pass errno by value, so building the string cannot disturb it.
void ThrowDmiError(const char* earlier, const char* text, int64_t n) {
  std::string message = std::string(text) + " (" + std::to_string(n) + ")";
  throw DmiInspectorFailedError(message.c_str(), earlier);
}

void ThrowDmiError(const char* earlier, const char* text, const char* text2, int64_t n) {
  std::string message = std::string(text) + text2 + " (" + std::to_string(n) + ")";
  throw DmiInspectorFailedError(message.c_str(), earlier);
}

void ThrowDmiError(const char* earlier, const char* text, uint64_t a, const char* text2, uint64_t b,
                   const char* text3) {
  std::string message = std::string(text) + std::to_string(a) + text2 + std::to_string(b) + text3;
  throw DmiInspectorFailedError(message.c_str(), earlier);
}

void ThrowDmiError(const char* earlier, const char* text, int a, const char* text2, uint64_t b,
                   const char* text3, int64_t c) {
  std::string message =
      std::string(text) + std::to_string(a) + text2 + std::to_string(b) + text3 + std::to_string(c);
  throw DmiInspectorFailedError(message.c_str(), earlier);
}

// Gathers partial reads until `count` bytes are there. A result from 0 to below `count` means the
// end of the file; an error gives -1 even when earlier reads delivered bytes.
long ReadData(int descriptor, unsigned char* buffer, unsigned long count) {
  unsigned long done = 0;
  while (done < count) {
    // Cleared so that a caller reporting errno after a short read shows 0 rather than a number
    // left by some earlier call.
    errno = 0;
    ssize_t n = ::read(descriptor, buffer + done, count - done);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return -1;
    }
    if (n == 0)
      break;
    done += static_cast<unsigned long>(n);
  }
  return static_cast<long>(done);
}

// Takes the version and table length from the entry file, then the table from the start of its own
// file; the address found is not used. CreateDmiInfo answers an exception from here by trying the
// device.
void CreateDmiInfoSysF(const files::UnixPlatform::FileLocation& snapshot, const char* earlier) {
  std::vector<unsigned char> buffer(kFirmwareBufferSize, 0);
  std::string entryPath = SourcePath(sysFirmwareEntry);
  unsigned char version = 0;
  unsigned address = 0, length = 0;
  {
    FileDescriptor entry(::open(entryPath.c_str(), O_RDONLY | O_CLOEXEC));
    if (entry.get() < 0)
      ThrowDmiError(earlier, "CreateDmiInfoSysF error opening ", entryPath.c_str(), errno);
    long got = ReadData(entry.get(), buffer.data(), buffer.size());
    // An empty file is refused like a failed read, but is reported with errno 0.
    if (got < 1)
      ThrowDmiError(earlier, "CreateDmiInfoSysF error reading ", entryPath.c_str(), errno);
    struct stat st;
    if (::fstat(entry.get(), &st) != 0)
      ThrowDmiError(earlier, "CreateDmiInfoSysF fstat64 error on ", entryPath.c_str(), errno);
    // Offsets above size - 31 are not searched, which leaves room for the longest of the three
    // entry points. A 24-byte file gives 24 - 31 = -7, hence no limit, and only the check against
    // the bytes read applies.
    long limit = static_cast<long>(st.st_size) - 31;
    if (!FindDmiInfo(buffer.data(), static_cast<size_t>(got), kSearchPositions, version, address,
                     length, limit))
      throw DmiInspectorFailedError("CreateDmiInfoSysF: FindDmiInfo failed", earlier);
  }
  std::string tablePath = SourcePath(sysFirmwareTable);
  FileDescriptor table(::open(tablePath.c_str(), O_RDONLY | O_CLOEXEC));
  if (table.get() < 0)
    ThrowDmiError(earlier, "CreateDmiInfoSysF: error opening ", tablePath.c_str(), errno);
  // Tested before the read because the buffer is reused at its fixed 65536 bytes; a length of
  // exactly 65536 still fits.
  if (length > kFirmwareBufferSize)
    ThrowDmiError(earlier, "CreateDmiInfoSysF dmi structure table is too long", int64_t(length));
  long got = ReadData(table.get(), buffer.data(), length);
  // A file shorter than the promised length is refused, so no partial table is written.
  if (got < static_cast<long>(length))
    ThrowDmiError(earlier, "CreateDmiInfoSysF: error reading ", tablePath.c_str(), errno);
  if (!WriteDmiInfoFile(snapshot, version, buffer.data(), length))
    throw DmiInspectorFailedError("CreateDmiInfoSysF: unable to write dmi info file", earlier);
}

// The whole body sits in the try block, so a failure in it, including one raised by ThrowDmiError,
// ends in the handler that starts the mmap source. What leaves this function comes from that
// handler.
void CreateDmiInfoDevMem(const files::UnixPlatform::FileLocation& snapshot, const char* earlier) {
  try {
    std::vector<unsigned char> buffer(kDeviceBufferSize, 0);
    std::string devicePath = SourcePath(devsmbios);
    FileDescriptor device(::open(devicePath.c_str(), O_RDONLY | O_CLOEXEC));
    if (device.get() < 0)
      ThrowDmiError(earlier, "CreateDmiInfoDevMem cannot open /dev/smbios", errno);
    if (::lseek(device.get(), 0, SEEK_SET) != 0)
      ThrowDmiError(earlier, "CreateDmiInfoDevMem seek to 0x00000 failed", errno);
    struct stat st;
    if (::fstat(device.get(), &st) != 0)
      ThrowDmiError(earlier, "CreateDmiInfoDevMem fstat64 /dev/smbios failed", errno);
    // A device larger than the buffer is read in part: the entry point lies at its start.
    size_t want = st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
    if (want > buffer.size())
      want = buffer.size();
    errno = 0;
    ssize_t got = ::read(device.get(), buffer.data(), want);
    // Only an interrupted read is repeated. Unlike ReadData this does not gather partial reads:
    // one call must deliver all `want` bytes.
    while (got < 0 && errno == EINTR)
      got = ::read(device.get(), buffer.data(), want);
    if (got < 0 || static_cast<size_t>(got) != want)
      ThrowDmiError(earlier, "CreateDmiInfoDevMem read of /dev/smbios failed", errno);
    long limit = static_cast<long>(st.st_size) - 31;
    unsigned char version = 0;
    unsigned address = 0, length = 0;
    if (!FindDmiInfo(buffer.data(), want, kSearchPositions, version, address, length, limit))
      throw DmiInspectorFailedError("FindDmiInfo failed", nullptr);
    // The largest length taken is 65551, one byte less than the buffer.
    if (length >= kDeviceBufferSize)
      ThrowDmiError(earlier, "CreateDmiInfoDevMem dmi structure table is too long",
                    int64_t(length));
    // The table address is used as an offset into the device. The read below overwrites the entry
    // point in the buffer; what is needed of it is already in version and length.
    if (::lseek(device.get(), static_cast<off_t>(address), SEEK_SET) < 0)
      ThrowDmiError(earlier, "CreateDmiInfoDevMem seek to table data failed", errno);
    errno = 0;
    got = ::read(device.get(), buffer.data(), length);
    while (got < 0 && errno == EINTR)
      got = ::read(device.get(), buffer.data(), length);
    if (got < 0 || static_cast<unsigned>(got) != length)
      ThrowDmiError(earlier, "CreateDmiInfoDevMem read of table data failed", errno);
    if (!WriteDmiInfoFile(snapshot, version, buffer.data(), length))
      throw DmiInspectorFailedError("CreateDmiInfoDevMem: unable to write dmi info file", nullptr);
  } catch (...) {
    bool found = false;
    // Kept in a local because only a pointer to its characters is handed on, and it must stay
    // valid until CreateDmiInfoMMap returns.
    std::string detail = DetailOfCurrent(found);
    CreateDmiInfoMMap(snapshot, found ? detail.c_str() : nullptr);
  }
}

// Maps from a page boundary, as mmap demands of its offset, and copies from `pageOffset` within
// the mapping. With 4096-byte pages, address 5000 gives pageOffset 904 and start 4096, so 904 +
// count bytes are mapped.
void CopyMappedMem(const char* earlier, int descriptor, long address, unsigned long count,
                   unsigned char* destination) {
  long pageSize = ::sysconf(_SC_PAGESIZE);
  long pageOffset = (address >= 0 && address < pageSize) ? address : address % pageSize;
  long start = address - pageOffset;
  struct stat st;
  if (::fstat(descriptor, &st) == -1)
    ThrowDmiError(earlier, "fstat on mem file failed with errno: ", errno);
  bool regular = S_ISREG(st.st_mode);
  std::fprintf(stderr,
               "CopyMappedMem: fstat returned size: '%ld'; S_ISREG=%s, memAddress: '%ld', "
               "pageOffset: '%ld'\n",
               static_cast<long>(st.st_size), regular ? "TRUE" : "FALSE", address, pageOffset);
  // Leaves before mmap, which rejects a length of 0; the destination is not written.
  if (count == 0)
    return;
  // Touching a mapped page wholly beyond the end of a regular file raises SIGBUS, which is no
  // exception and would not reach the handlers, so the range is checked beforehand. Other kinds of
  // file skip the check.
  if (regular) {
    uint64_t size = static_cast<uint64_t>(st.st_size);
    // Comes first so that size - start below cannot wrap around in unsigned arithmetic: a file of
    // 4000 bytes with start 4096 ends here.
    if (size <= static_cast<uint64_t>(start))
      ThrowDmiError(earlier, "fstat on mem returned size (", size,
                    ") lower than memAddress - pageOffset (", uint64_t(start), ")");
    if (size - static_cast<uint64_t>(start) < static_cast<uint64_t>(pageOffset) + count)
      ThrowDmiError(earlier, "fstat on mem returned size (", size, ") lower than pageOffset (",
                    uint64_t(pageOffset), ")");
  }
  size_t mapped = static_cast<size_t>(pageOffset) + count;
  void* map = ::mmap(nullptr, mapped, PROT_READ, MAP_SHARED, descriptor, start);
  if (map == MAP_FAILED)
    ThrowDmiError(earlier, "mmap failed (", errno, ") mapping ", uint64_t(count), " bytes at ",
                  int64_t(address));
  std::memcpy(destination, static_cast<unsigned char*>(map) + pageOffset, count);
  // The copy is complete by now, yet a failed unmapping still counts as a failure of the source.
  if (::munmap(map, mapped) != 0)
    ThrowDmiError(earlier, "munmap failed (", errno, ") unmapping ", uint64_t(count), " bytes at ",
                  int64_t(address));
}

void CreateDmiInfoMMap(const files::UnixPlatform::FileLocation& snapshot, const char* earlier) {
  // Clears what a previous source may have left at the location, so that a failure below does not
  // leave it to be read as a snapshot.
  files::UnixPlatform::ForceNonexistence(snapshot);
  try {
    std::string devicePath = SourcePath(devsmbios);
    FileDescriptor device(::open(devicePath.c_str(), O_RDONLY | O_CLOEXEC));
    if (device.get() < 0)
      ThrowDmiError(earlier, "CreateDmiInfoMMap cannot open /dev/smbios", errno);
    struct stat st;
    if (::fstat(device.get(), &st) != 0)
      ThrowDmiError(nullptr, "CreateDmiInfo fstat64 /dev/smbios failed", errno);
    long limit = static_cast<long>(st.st_size) - 31;
    std::vector<unsigned char> first(kDeviceBufferSize, 0);
    // A size of 0 gives 0 here: CopyMappedMem then returns early and FindDmiInfo finds nothing in
    // zero bytes, so the source fails.
    unsigned long want = st.st_size > 0 ? static_cast<unsigned long>(st.st_size) : 0;
    if (want > first.size())
      want = first.size();
    CopyMappedMem(earlier, device.get(), 0, want, first.data());
    unsigned char version = 0;
    unsigned address = 0, length = 0;
    if (!FindDmiInfo(first.data(), want, kSearchPositions, version, address, length, limit))
      throw DmiInspectorFailedError("FindDmiInfo failed", nullptr);
    if (length >= kDeviceBufferSize)
      ThrowDmiError(earlier, "CreateDmiInfoMMap dmi structure table is too long", int64_t(length));
    std::vector<unsigned char> table(kDeviceBufferSize, 0);
    CopyMappedMem(earlier, device.get(), static_cast<long>(address), length, table.data());
    if (!WriteDmiInfoFile(snapshot, version, table.data(), length))
      throw DmiInspectorFailedError("unclassified error in CreateDmiInfoMMap", earlier);
  } catch (const DmiInspectorFailedError&) {
    // Kept apart from the handler below, which would replace the specific message by the general
    // one; that handler is for other types such as std::bad_alloc.
    throw;
  } catch (...) {
    throw DmiInspectorFailedError("unclassified error in CreateDmiInfoMMap", earlier);
  }
}

void CreateDmiInfo(const files::UnixPlatform::FileLocation& snapshot) {
  try {
    files::UnixPlatform::ForceNonexistence(snapshot);
  } catch (...) {
    std::string path = "NULL";
    try {
      if (!snapshot.IsEmpty()) {
        AutoUString<Local8Bit> native = snapshot.LibPath();
        path = reinterpret_cast<const char*>(native.begin());
      }
    } catch (...) {
      // The message then names the path "NULL".
    }
    // The path is the message and the fixed text the earlier part, so the detail reads
    // "CreateDmiInfo: invalid DMI info file path[NULL]" when no path is known.
    throw DmiInspectorFailedError(path.c_str(), "CreateDmiInfo: invalid DMI info file path");
  }
  // The pointer is loaded once, so the one tested is the one called. A false result goes on to the
  // machine's own sources.
  if (DmiPreferredSource preferred = preferredSource.load(); preferred && preferred(snapshot))
    return;
  // The chain starts at the device with no earlier text, so the firmware files do not appear in
  // the error.
  if (IsDMISysFirmwareDisabled()) {
    CreateDmiInfoDevMem(snapshot, nullptr);
    return;
  }
  try {
    CreateDmiInfoSysF(snapshot, nullptr);
  } catch (...) {
    bool found = false;
    std::string detail = DetailOfCurrent(found);
    CreateDmiInfoDevMem(snapshot, found ? detail.c_str() : nullptr);
  }
}

bool IsDMISysFirmwareDisabled() {
  DmiSysFirmwareDisabledSource source = disabledSource.load();
  return source != nullptr && source();
}

void SetDmiSysFirmwareDisabledSource(DmiSysFirmwareDisabledSource source) {
  base::seams::MarkInstalled(base::seams::Seam::DmiSysFirmwareDisabledSource, source != nullptr);
  disabledSource.store(source);
}

void SetDmiPreferredSource(DmiPreferredSource source) {
  base::seams::MarkInstalled(base::seams::Seam::DmiPreferredSource, source != nullptr);
  preferredSource.store(source);
}

// Takes effect at the next SourcePath call. The assignment takes no lock, so no capture may run at
// the same time.
void SetDmiSourceRoot(const files::UnixPlatform::FileLocation& root) {
  SourceRoot() = root;
}

void ResetDmiSourceRoot() {
  SourceRoot() = files::UnixPlatform::FileLocation("/");
}

}  // namespace UnixPlatform

}  // namespace orv::hardware

#include "programs/query/query_tool_dmi.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/files/file_descriptor.h"
#include "foundation/base/errors/debuggable_exception.h"
#include "relevance/types/inspector_defined_error.h"
#include "inspectors/hardware/dmi_capture.h"
#include "inspectors/hardware/dmi_inspector.h"
#include "inspectors/hardware/dmi_snapshot.h"

using namespace orv::hardware;
using namespace orv::types;
using namespace orv::base;
using namespace orv::files;

namespace orv::vantel {

namespace {

constexpr size_t kBufferSize = 65536;
constexpr unsigned kTableOffset = 32;

files::UnixPlatform::FileLocation& DumpPath() {
  static files::UnixPlatform::FileLocation path;
  return path;
}

int disabledCache = -1;

std::string NativePath(const files::UnixPlatform::FileLocation& location) {
  AutoUString<Local8Bit> native = location.LibPath();
  return reinterpret_cast<const char*>(native.begin());
}

bool FromDumpBin(const files::UnixPlatform::FileLocation& snapshot) {
  std::string path = NativePath(DumpPath());
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) {
    std::fprintf(stderr, "CreateDmiInfoFromDumpBin cannot open dumpbin file '%s'; errno '%d'\n",
                 path.c_str(), errno);
    return false;
  }
  std::vector<unsigned char> buffer(kBufferSize, 0);
  long got = hardware::UnixPlatform::ReadData(file.get(), buffer.data(), buffer.size());
  if (got <= 0) {
    std::fprintf(stderr, "CreateDmiInfoFromDumpBin error reading dumpbin file '%s'; errno '%d'\n",
                 path.c_str(), errno);
    return false;
  }
  std::fprintf(stderr, "Using DumpBin file '%s'\n", path.c_str());
  struct stat st;
  if (::fstat(file.get(), &st) != 0)
    return false;
  // Nothing of a dump shorter than its entry-point area can be trusted for an offset.
  if (st.st_size < static_cast<off_t>(kTableOffset)) {
    std::fprintf(stderr, "CreateDmiInfoFromDumpBin dumpbin file '%s' is too short: %ld\n",
                 path.c_str(), static_cast<long>(st.st_size));
    return false;
  }
  unsigned char version = 0;
  unsigned address = 0, length = 0;
  long limit = static_cast<long>(st.st_size) - 31;
  if (!FindDmiInfo(buffer.data(), static_cast<size_t>(got), 4096, version, address, length,
                   limit)) {
    std::fprintf(stderr, "CreateDmiInfoFromDumpBin: FindDmiInfo failed\n");
    return false;
  }
  if (length > kBufferSize) {
    std::fprintf(stderr, "CreateDmiInfoFromDumpBin dmi structure table is too long: %u\n", length);
    return false;
  }
  if (::lseek(file.get(), kTableOffset, SEEK_SET) != off_t(kTableOffset)) {
    std::fprintf(stderr, "CreateDmiInfoFromDumpBin seek to table data failed; errno '%d'\n", errno);
    return false;
  }
  errno = 0;
  got = hardware::UnixPlatform::ReadData(file.get(), buffer.data(), length);
  if (got != static_cast<long>(length)) {
    std::fprintf(stderr, "CreateDmiInfoFromDumpBin read of table data failed; errno '%d'\n", errno);
    return false;
  }
  return WriteDmiInfoFile(snapshot, version, buffer.data(), length);
}

}  // namespace

namespace UnixPlatform {

void SetVantelDmiDumpBinPath() {
  const char* value = std::getenv("VANTELDmiDumpBinPath");
  if (value == nullptr)
    return;
  files::UnixPlatform::FileLocation location(value);
  struct stat st;
  if (location.IsEmpty() || ::stat(NativePath(location).c_str(), &st) != 0) {
    std::fprintf(stderr, "DumpBin file '%s' not found\n", value);
    return;
  }
  DumpPath() = location;
}

const files::UnixPlatform::FileLocation& VantelDmiDumpBinPath() {
  return DumpPath();
}

bool CreateVANTELDmiInfoFromDumpBin(const files::UnixPlatform::FileLocation& snapshot) {
  if (DumpPath().IsEmpty())
    return false;
  try {
    return FromDumpBin(snapshot);
  } catch (const InspectorDefinedError& e) {
    ConstData text = e.Message();
    std::fprintf(stderr, "CreateVANTELDmiInfoFromDumpBin: caught '%.*s'\n",
                 static_cast<int>(text.Length()), reinterpret_cast<const char*>(text.Start()));
  } catch (const DebuggableException& e) {
    std::fprintf(stderr, "CreateVANTELDmiInfoFromDumpBin: caught '%s'\n", e.what());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "CreateVANTELDmiInfoFromDumpBin: caught '%s'\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "CreateVANTELDmiInfoFromDumpBin: caught generic exception.\n");
  }
  return false;
}

bool IsVantelSysFirmwareDisabled() {
  if (disabledCache == -1) {
    const char* value = std::getenv("VANTELDisableSysFirmware");
    disabledCache = (value != nullptr && std::strcmp(value, "1") == 0) ? 1 : 0;
    if (disabledCache == 1)
      std::fprintf(stderr, "Uses of DMI Firmware Table file is disabled\n");
  }
  return disabledCache == 1;
}

}  // namespace UnixPlatform

namespace {

std::string& PrivateFolder() {
  static std::string folder;
  return folder;
}

void RemovePrivateFolder() {
  const std::string& folder = PrivateFolder();
  if (folder.empty())
    return;
  ::unlink((folder + "/" + cDMI_INFO_FILE).c_str());
  ::rmdir(folder.c_str());
  PrivateFolder().clear();
}

// A folder of the tool's own for the snapshot, made at the first capture and removed at exit;
// empty when none can be made.
FileLocation QueryToolSnapshotFolder() {
  std::string& folder = PrivateFolder();
  if (folder.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vantel-dmi-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr)
      return FileLocation();
    folder = buffer.data();
    // vantel ends by a quick exit (vantel_main.cpp), every other program by exit.
    std::atexit(&RemovePrivateFolder);
    std::at_quick_exit(&RemovePrivateFolder);
  }
  return FileLocation(folder.c_str());
}

}  // namespace

void InstallQueryToolDmiSources() {
  SetDmiSnapshotFolderSource(&QueryToolSnapshotFolder);
  hardware::UnixPlatform::SetDmiPreferredSource(&UnixPlatform::CreateVANTELDmiInfoFromDumpBin);
  hardware::UnixPlatform::SetDmiSysFirmwareDisabledSource(
      &UnixPlatform::IsVantelSysFirmwareDisabled);
}

}  // namespace orv::vantel

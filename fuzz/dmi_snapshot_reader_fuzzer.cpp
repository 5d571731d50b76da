// Any file as a DMI snapshot: loaded, then every structure it holds read field by field and
// string by string, and each on-board devices structure device by device. Reads must stay
// inside each structure's stored bytes.

#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/base/errors/no_such_object.h"
#include "foundation/files/file_location.h"
#include "fuzz/fuzz_support.h"
#include "inspectors/hardware/dmi_inspector.h"
#include "inspectors/hardware/dmi_reader.h"

using namespace orv::hardware;
using namespace orv::base;
using namespace orv::files;

namespace {

void ReadAll(const unsigned char* s, uint32_t length) {
  uint32_t formatted = s[1];
  for (uint32_t pos = 0; pos <= formatted + 1; ++pos) {
    for (auto get : {GetBYTE, GetWORD, GetDWORD, GetQWORD}) {
      try {
        get(s, length, pos);
      } catch (const NoSuchObject&) {
      }
    }
    try {
      GetString(s, length, pos);
    } catch (const NoSuchObject&) {
    }
  }
  for (uint64_t n = 0; n <= 256; ++n) {
    try {
      SharedUString<UTF8> text = GetStringBlockString(s, length, n);
      fuzz::Check(text.Ref().SizeInUnits() < length, "a string inside its structure");
    } catch (const NoSuchObject&) {
      if (n > 0)
        break;  // no later string exists either
    }
  }
}

// Every device the structure lists, by number; the count never exceeds what its bytes hold.
void ReadDevices(const unsigned char* s, uint32_t length) {
  dmi_on_board_devices_information board;
  board.bytes = s;
  board.length = length;
  for (unsigned long long n = 1; n <= 128; ++n) {
    try {
      func_device_type_of(n, board);
    } catch (const NoSuchObject&) {
      fuzz::Check(4 + 2 * (n - 1) + 1 >= length || 4 + 2 * (n - 1) + 1 >= s[1],
                  "a device inside the structure is found");
      break;
    }
    try {
      func_device_description_of(n, board);
    } catch (const NoSuchObject&) {
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = fuzz::ScratchFile("dmi_snapshot_reader_fuzzer");
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  UnloadDmiInfo();
  try {
    LoadDmiInfo(FileLocation(path.c_str()));
  } catch (...) {
    return 0;
  }
  int types[44];
  for (int t = 0; t < 42; ++t)
    types[t] = t;
  types[42] = 126;
  types[43] = 127;
  for (int type : types) {
    for (uint64_t n = 1; n <= 257; ++n) {
      const unsigned char* s = nullptr;
      uint32_t length = 0;
      try {
        GetDMIStructure(uint8_t(type), n, s, length);
      } catch (const NoSuchObject&) {
        break;  // instances are numbered without gaps
      }
      fuzz::Check(length >= 4 && length < 4096, "a stored length within the limits");
      ReadAll(s, length);
      if (type == 10)
        ReadDevices(s, length);
    }
  }
  for (uint8_t type : {11, 12}) {
    for (uint64_t position = 1; position <= 600; ++position) {
      try {
        GetStringBlockStringFromPosAndType(position, type);
      } catch (const NoSuchObject&) {
        break;
      }
    }
  }
  UnloadDmiInfo();
  return 0;
}

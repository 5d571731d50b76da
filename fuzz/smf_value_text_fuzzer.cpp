// The first byte picks a value type, the rest is a value text of the repository tree. An
// accepted text reads back, through the library's text of the value, as the same value,
// and that text is its own canonical form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "inspectors/system/smf_repository.h"

using namespace orv::system;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace SmfRepository;
  if (size == 0)
    return 0;
  static const char* const kNames[] = {
      "boolean", "count", "integer", "time",     "astring",        "opaque",        "ustring",
      "uri",     "fmri",  "host",    "hostname", "net_address_v4", "net_address_v6"};
  const scf_type_t type = TypeOfName(kNames[data[0] % 13]);
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  Value value;
  if (!ParseValueText(type, text, value))
    return 0;
  if (value.type != type || value.nanoseconds < 0 || value.nanoseconds > 999999999)
    std::abort();
  const std::string shown = ValueAsText(value);
  Value again;
  if (!ParseValueText(type, shown, again) || !(again == value) || ValueAsText(again) != shown)
    std::abort();
  return 0;
}

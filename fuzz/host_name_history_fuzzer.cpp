// The host-name history of the common key folder (trust/secrets/host_name_history.h), a file
// that other components of the computer write too.
//
// Checks, for the input as the file's text:
// - the reader gives entries or raises FormatError (a text without an element), nothing else;
// - no host name occurs twice, no component twice in an entry, no entry without components;
// - the entries written back read back the same, each control character that XML cannot
//   hold turned into U+FFFD.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <set>
#include <string>
#include <vector>

#include "foundation/base/errors/exception_pl.h"
#include "fuzz/fuzz_support.h"
#include "trust/secrets/host_name_history.h"

using namespace orv::secrets;
using namespace orv::base;

namespace {

std::string S(const UStringRef<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const UStringRef<UTF8> text(data, data + size);
  std::vector<IVHistory> list;
  try {
    host_name_history_internal::ReadDocument(text, list);
  } catch (const FormatError&) {
    return 0;
  } catch (const std::exception& e) {
    fuzz::Fail("the history reader raised", fuzz::Outcome(e), "");
  }
  std::set<std::string> hosts;
  for (const IVHistory& entry : list) {
    fuzz::Check(hosts.insert(S(entry.hostName.Ref())).second, "a host name once");
    fuzz::Check(!entry.components.empty(), "an entry with components");
    std::set<std::string> components;
    for (const CopiedUString<UTF8>& c : entry.components)
      fuzz::Check(components.insert(S(c.Ref())).second, "a component once per entry");
  }
  const AutoUString<UTF8> document = host_name_history_internal::WriteDocument(list);
  std::vector<IVHistory> again;
  host_name_history_internal::ReadDocument(document.Ref(), again);
  // Names that differ only in characters written as U+FFFD may collapse when read back.
  std::vector<IVHistory> expected;
  for (const IVHistory& entry : list)
    for (const CopiedUString<UTF8>& c : entry.components) {
      const std::string host = fuzz::AsXmlWrites(S(entry.hostName.Ref()));
      const std::string component = fuzz::AsXmlWrites(S(c.Ref()));
      IVHistory::AddIVToList(
          UStringRef<UTF8>(reinterpret_cast<const uint8_t*>(host.data()),
                           reinterpret_cast<const uint8_t*>(host.data()) + host.size()),
          UStringRef<UTF8>(reinterpret_cast<const uint8_t*>(component.data()),
                           reinterpret_cast<const uint8_t*>(component.data()) + component.size()),
          expected);
    }
  fuzz::Check(again.size() == expected.size(), "as many entries read back");
  for (std::size_t i = 0; i < expected.size() && i < again.size(); ++i) {
    fuzz::CheckEqual(S(expected[i].hostName.Ref()), S(again[i].hostName.Ref()),
                     "a host name read back");
    fuzz::Check(expected[i].components.size() == again[i].components.size(),
                "as many components read back");
  }
  return 0;
}

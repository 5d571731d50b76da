// The settings import file of the "-setSettings" verb (foundation/settings/settings_import.h).
//
// Checks, for the input as the file's text:
// - reading a parsed tree into the two lists never raises, whatever the tree holds;
// - ParseJSONFile, reading the input as a file, raises exactly when the JSON parser refuses
//   the text, and otherwise gives the same lists as reading the parsed text;
// - every entry's key is the "key" string of an element of its list, in order.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "foundation/files/json_serialize.h"
#include "foundation/files/json_value.h"
#include "fuzz/fuzz_support.h"
#include "foundation/settings/settings_import.h"

using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace {

std::string S(const UStringRef<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

std::string Show(const ClientSettingDataEntries& entries) {
  std::string text;
  for (const auto* list : {&entries.globalSettings, &entries.clientSettings}) {
    text += "[";
    for (const ClientSettingDataEntry& entry : *list)
      text += S(entry.key.Ref()) + "=" +
              (entry.value.IsNull() ? "<null>" : "'" + S(entry.value->Ref()) + "'") + ";";
    text += "]";
  }
  return text;
}

// The keys of the list's leading elements that are objects with a string "key".
std::vector<std::string> LeadingKeys(const SharingPtr<JSONValue>& root, const char* member) {
  std::vector<std::string> keys;
  const auto object = JSONValueGet::TryGet<JSONObject>(*root);
  if (object.IsNull())
    return keys;
  auto found = object->members.find(EncodingCast<UStringRef<UTF8>>(member));
  if (found == object->members.end())
    return keys;
  const auto array = JSONValueGet::TryGet<JSONArray>(*found->second);
  if (array.IsNull())
    return keys;
  for (const SharingPtr<JSONValue>& element : array->values) {
    const auto entry = JSONValueGet::TryGet<JSONObject>(*element);
    if (entry.IsNull())
      break;
    auto key = entry->members.find(U8("key"));
    if (key == entry->members.end())
      break;
    const auto text = JSONValueGet::TryGet<JSONString>(*key->second);
    if (text.IsNull())
      break;
    keys.push_back(S(text->text.Ref()));
  }
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const UStringRef<UTF8> text(data, data + size);
  SharingPtr<JSONValue> tree;
  std::string parsed;
  try {
    tree = ParseJSONToTree(text);
  } catch (const std::exception& e) {
    parsed = fuzz::Kind(e);
  }

  ClientSettingDataEntries fromText;
  if (tree) {
    try {
      JSONSerialize(tree, fromText);
    } catch (const std::exception& e) {
      fuzz::Fail("reading a tree raised", fuzz::Outcome(e), "");
    }
    std::vector<std::string> global = LeadingKeys(tree, "global_settings");
    std::vector<std::string> client = LeadingKeys(tree, "client_settings");
    fuzz::Check(global.size() == fromText.globalSettings.size(), "global entries");
    fuzz::Check(client.size() == fromText.clientSettings.size(), "client entries");
    for (std::size_t i = 0; i < global.size(); ++i)
      fuzz::CheckEqual(global[i], S(fromText.globalSettings[i].key.Ref()), "global key");
    for (std::size_t i = 0; i < client.size(); ++i)
      fuzz::CheckEqual(client[i], S(fromText.clientSettings[i].key.Ref()), "client key");
  }

  // The same bytes as a file.
  const int fd = ::memfd_create("settings.json", MFD_CLOEXEC);
  fuzz::Check(fd >= 0, "memfd_create");
  for (std::size_t at = 0; at < size;) {
    const ssize_t n = ::write(fd, data + at, size - at);
    fuzz::Check(n > 0, "write");
    at += std::size_t(n);
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  ClientSettingDataEntries fromFile;
  std::string read;
  try {
    ParseJSONFile(FileLocation(path.c_str()), fromFile);
  } catch (const std::exception& e) {
    read = fuzz::Kind(e);
  }
  ::close(fd);
  fuzz::CheckEqual(parsed, read, "the file and the text fail alike");
  if (tree)
    fuzz::CheckEqual(Show(fromText), Show(fromFile), "the file and the text read alike");
  return 0;
}

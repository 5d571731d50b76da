#include "foundation/settings/settings_import.h"

#include "foundation/base/text/encoding_cast.h"
#include "foundation/files/json_serialize.h"

namespace orv::settings {

using namespace orv::base;
using namespace orv::files;

namespace {

// Appends an entry for each element, in order, until one fails.
void ReadList(const SharingPtr<JSONValue>& root, const char* member,
              std::vector<ClientSettingDataEntry>& list) {
  try {
    const JSONObject& object = JSONNodeAs<JSONObject>(root);
    auto found = object.members.find(EncodingCast<UStringRef<UTF8>>(member));
    if (found == object.members.end())
      throw NoSuchJSONValue();
    for (const SharingPtr<JSONValue>& element : JSONNodeAs<JSONArray>(found->second).values) {
      ClientSettingDataEntry entry;
      JSONSerialize(element, entry);
      list.push_back(std::move(entry));
    }
  } catch (const NoSuchJSONValue&) {
    // What was read before the failure stays.
  } catch (const JSONTypeMismatch&) {
  }
}

}  // namespace

void JSONSerialize(const SharingPtr<JSONValue>& node, ClientSettingDataEntries& entries) {
  ReadList(node, "global_settings", entries.globalSettings);
  ReadList(node, "client_settings", entries.clientSettings);
}

void JSONSerialize(const SharingPtr<JSONValue>& node, ClientSettingDataEntry& entry) {
  JSONSerialize(node, "key", entry.key);
  try {
    const JSONObject& object = JSONNodeAs<JSONObject>(node);
    auto found = object.members.find(U8("value"));
    if (found == object.members.end())
      return;  // no value: null
    const SharingPtr<JSONValue>& value = found->second;
    if (value && value->IsNull()) {
      entry.value.Reset();
      return;
    }
    entry.value = NullOr<CopiedUString<UTF8>>(CopiedUString<UTF8>());
    CopiedUString<UTF8> text;
    JSONSerialize(value, text);
    *entry.value = std::move(text);
  } catch (const JSONTypeMismatch&) {
    // Neither null nor a string: the value stays the empty text.
  }
}

void ParseJSONFile(const FileLocation& location, ClientSettingDataEntries& entries) {
  SharingPtr<JSONValue> tree = ParseJSONToTree(location);
  JSONSerialize(tree, entries);
}

}  // namespace orv::settings

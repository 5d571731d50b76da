#include "content/agent_state/allowed_sites.h"

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/base/errors/no_such_object.h"
#include "content/evaluation/eval_context.h"
#include "foundation/files/file_errors.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/json_serialize.h"
#include "foundation/files/json_value.h"
#include "foundation/files/site_type.h"
#include "foundation/files/text_file.h"
#include "inspectors/files/storage_folders.h"
#include "relevance/engine/evaluation_fingerprint.h"
#include "relevance/engine/inspector_context.h"

using namespace orv::evaluation;
using namespace orv::file_inspectors;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::files;

namespace orv::agent_state {

namespace {

const UStringRef<UTF8> kFileName = U8("AllowedSites.json");

const FileLocation& StorageMember(const FileLocation& (*InspectorStorageContext::*member)()) {
  const InspectorStorageContext& area = CurrentContextArea<InspectorStorageContext>();
  const auto get = area.*member;
  if (get == nullptr)
    throw InspectorStorageContextError();
  return get();
}

// The allow-list file in use, or none.
std::optional<FileLocation> ListFile() {
  const FileLocation& program = StorageMember(&InspectorStorageContext::executableLocation);
  // Nothing at the executable location: InvalidStats from the test, as it is.
  const FileLocation folder = program.IsFile() ? program.Parent() : program;
  FileLocation candidate = folder.Child(kFileName);
  if (Exists(candidate))
    return candidate;
  candidate = StorageMember(&InspectorStorageContext::storageLocation).Child(kFileName);
  if (Exists(candidate))
    return candidate;
  return std::nullopt;
}

restricted_site Read() {
  restricted_site list;
  const std::optional<FileLocation> path = ListFile();
  if (!path)
    return list;
  try {
    const SharingPtr<JSONValue> root = ParseJSONToTree(*path);
    try {
      JSONSerialize(root, "AllowedSites", list.entries);
    } catch (const NoSuchJSONValue&) {
      list.entries.clear();
    }
  } catch (...) {
    throw NoSuchObject();
  }
  if (list.entries.empty())
    list.entries.insert(URL(U8("NONE")));
  list.all = list.entries.count(URL(U8("ALL"))) != 0;
  return list;
}

}  // namespace

bool restricted_site::Admits(const URL& url, bool custom) const {
  if (entries.empty())
    return true;
  if (all)
    return !custom;
  return entries.count(url) != 0;
}

restricted_site Restricted_of_world() {
  return Read();
}

boolean Enabled_Of(const restricted_site& list) {
  return boolean(!list.entries.empty());
}

bool AllowedSite(const URL& url, bool custom) {
  return Read().Admits(url, custom);
}

void DependsOnAllowList(Fingerprinter& fingerprinter) {
  const std::optional<FileLocation> path = ListFile();
  std::string bytes = "none";
  if (path) {
    bytes = "file:";
    try {
      bytes += ReadFileIntoRawString(*path);
    } catch (...) {
      bytes += "unreadable";
    }
  }
  Fingerprint_Byte_Range(&fingerprinter, bytes.data(), bytes.data() + bytes.size());
}

void DependsOnFullList(Fingerprinter& fingerprinter) {
  DependsOnSiteList(fingerprinter);
  DependsOnAllowList(fingerprinter);
}

site restricted_site_iterator::First(const restricted_site& list) {
  next_ = SiteListHead();
  return Next(list);
}

site restricted_site_iterator::Next(const restricted_site& list) {
  while (next_ != nullptr) {
    const SiteMap* entry = next_;
    next_ = entry->next;
    if (list.Admits(entry->SiteLocator(), entry->siteType.isCustomSite))
      return site(entry);
  }
  throw NoSuchObject();
}

}  // namespace orv::agent_state

#include "foundation/settings/pending_restarts.h"

#include <time.h>

#include <atomic>
#include <cstring>
#include <stdexcept>

#include "foundation/base_services/process_info.h"
#include "foundation/base/text/text_ops.h"
#include "foundation/base/text/text_receivers.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/storage_path.h"
#include "foundation/files/text_file.h"
#include "foundation/settings/internal/whole_file_rewrite.h"
#include "foundation/xml/xml_element.h"
#include "foundation/xml/xml_writer.h"
#include "foundation/base/seams/seams.h"

namespace orv::settings {

using namespace orv::base;
using namespace orv::base_services;
using namespace orv::files;
using namespace orv::xml;

namespace {

std::atomic<BootTimeRecord*> installedRecord{nullptr};
std::atomic<pending_restarts_internal::BootSecondsFunction> bootSeconds{nullptr};

// The process-wide state: unguarded, main thread only.
struct State {
  bool once = true;
  std::vector<CopiedUString<UTF8>> names;
  FileLocation file;
};

State& TheState() {
  static State state;
  return state;
}

BootTimeRecord& Record() {
  BootTimeRecord* record = installedRecord.load(std::memory_order_acquire);
  if (record == nullptr)
    throw NoBootTimeRecord();
  return *record;
}

int64_t BootSeconds() {
  pending_restarts_internal::BootSecondsFunction function = bootSeconds.load();
  return function != nullptr ? function() : BootSecondsSince1970();
}

bool Listed(const UStringRef<UTF8>& name) {
  for (const CopiedUString<UTF8>& listed : TheState().names)
    if (EqualIgnoringCase(listed.Ref(), name))
      return true;
  return false;
}

void Initialise() {
  State& state = TheState();
  if (!state.once)
    return;
  state.once = false;
  state.names.clear();
  try {
    state.file = pending_restarts_internal::NamesFileLocation();
    if (UnixPlatform::IsAnyRestartPending()) {
      const std::string text = ReadFileIntoRawString(state.file);
      if (!text.empty()) {
        const auto* p = reinterpret_cast<const uint8_t*>(text.data());
        state.names = pending_restarts_internal::ReadNames(UStringRef<UTF8>(p, p + text.size()));
      }
    } else {
      ForceNonexistence(state.file);
      UnixPlatform::RemovePendingRestartRemnants();
    }
  } catch (const NoBootTimeRecord&) {
    // A start-up fault, not a file problem: try again once a record is installed.
    state.names.clear();
    state.once = true;
    throw;
  } catch (const std::exception&) {
    state.names.clear();
  }
}

void SaveNames() {
  State& state = TheState();
  try {
    const AutoUString<UTF8> document = pending_restarts_internal::WriteNames(state.names);
    RewriteLock held(state.file);
    RewriteFileWhole(state.file, held, 0644, std::nullopt, [&](int fd) {
      return WriteAllBytes(fd, document.begin(), document.SizeInUnits());
    });
  } catch (const std::exception&) {
    // The list keeps the name; the file catches up with the next one.
  }
}

}  // namespace

BootTimeRecord::~BootTimeRecord() = default;

void BootTimeRecord::Install(BootTimeRecord* record) {
  base::seams::MarkInstalled(base::seams::Seam::BootTimeRecord, record != nullptr);
  installedRecord.store(record, std::memory_order_release);
}

BootTimeRecord* BootTimeRecord::Installed() {
  return installedRecord.load(std::memory_order_acquire);
}

// ---------------------------------------------------------------------------------------

namespace pending_restarts_internal {

BootSecondsFunction SetBootSecondsFunction(BootSecondsFunction function) {
  return bootSeconds.exchange(function);
}

AutoUString<UTF8> BootTimeText(int64_t seconds) {
  if (seconds == 0)
    return AutoUString<UTF8>();
  const time_t t = static_cast<time_t>(seconds);
  char text[64] = {};
  if (ctime_r(&t, text) == nullptr)
    return AutoUString<UTF8>();
  text[24] = '\0';  // the line end
  const auto* p = reinterpret_cast<const uint8_t*>(text);
  return MakeUString(UStringRef<UTF8>(p, p + std::strlen(text)));
}

std::vector<CopiedUString<UTF8>> ReadNames(const UStringRef<UTF8>& text) {
  std::unique_ptr<XMLElement> root = SimpleXML::ParseXMLToTree(text);
  std::vector<CopiedUString<UTF8>> names;
  for (const XMLElement& child : root->Children()) {
    if (!(child.Name() == U8(cPendingRestartName)))
      continue;
    CopiedUString<UTF8> name;
    XMLLoad(child, name);
    names.push_back(std::move(name));
  }
  return names;
}

AutoUString<UTF8> WriteNames(const std::vector<CopiedUString<UTF8>>& names) {
  AutoUString<UTF8> document;
  UStringReceiver<AutoUString<UTF8>> out(document);
  XMLWriter writer(out, XMLWriter::TabIndented);
  writer.BeginDocument(XMLWriter::DeclareUTF8Encoding);
  writer.BeginElement(U8(cPendingRestartListTag));
  for (const CopiedUString<UTF8>& name : names) {
    writer.BeginElement(U8(cPendingRestartName));
    XMLSave(writer, name.Ref());
    writer.EndElement();
  }
  writer.EndDocument(XMLWriter::EndWithoutLineBreak);
  return document;
}

FileLocation NamesFileLocation() {
  return StoragePath::GetGlobalLocation().Child(U8(cPendingRestartListFile));
}

void Forget() {
  State& state = TheState();
  state.once = true;
  state.names.clear();
  state.file = FileLocation();
}

}  // namespace pending_restarts_internal

// ---------------------------------------------------------------------------------------

namespace UnixPlatform {

bool IsAnyRestartPending() {
  const int64_t seconds = BootSeconds();
  if (seconds == 0)
    return false;
  const AutoUString<UTF8> recorded = Record().GetBootTime();
  if (recorded.SizeInUnits() == 0)
    return false;
  const AutoUString<UTF8> current = pending_restarts_internal::BootTimeText(seconds);
  // Both are ASCII (ctime_r's names are always the C locale's), so the bytes compare as the
  // local texts would; like strncmp, the comparison stops at the end of the shorter text.
  const std::string a(reinterpret_cast<const char*>(recorded.begin()), recorded.SizeInUnits());
  const std::string b(reinterpret_cast<const char*>(current.begin()), current.SizeInUnits());
  return std::strncmp(a.c_str(), b.c_str(), 24) == 0;
}

void SetGlobalRestartPending() {
  const int64_t seconds = BootSeconds();
  if (seconds == 0) {
    Record().SetBootTime(UStringRef<UTF8>());
    return;
  }
  const AutoUString<UTF8> text = pending_restarts_internal::BootTimeText(seconds);
  Record().SetBootTime(text.Ref());
}

bool GetGlobalRestartPending() {
  return IsAnyRestartPending();
}

void SetRestartPending(const UStringRef<UTF8>&) {}

void RemovePendingRestartRemnants() {}

}  // namespace UnixPlatform

// ---------------------------------------------------------------------------------------

bool IsAnyRestartPending() {
  Initialise();
  return UnixPlatform::IsAnyRestartPending();
}

void SetGlobalRestartPending() {
  Initialise();
  UnixPlatform::SetGlobalRestartPending();
}

bool GetGlobalRestartPending() {
  return UnixPlatform::GetGlobalRestartPending();
}

void SetRestartPending(const UStringRef<UTF8>& name) {
  Initialise();
  if (Listed(name))
    return;
  UnixPlatform::SetGlobalRestartPending();
  TheState().names.emplace_back(name);
  SaveNames();
  UnixPlatform::SetRestartPending(name);
}

bool IsRestartPending(const UStringRef<UTF8>& name) {
  Initialise();
  if (!UnixPlatform::IsAnyRestartPending())
    return false;
  return Listed(name);
}

UStringRef<UTF8> GetPendingRestartName(uint32_t index) {
  Initialise();
  return TheState().names.at(index).Ref();
}

}  // namespace orv::settings

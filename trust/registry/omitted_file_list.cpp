#include "trust/registry/omitted_file_list.h"

#include <cstring>
#include <exception>
#include <string>

#include "foundation/base/bytes/binary_serialization.h"
#include "foundation/base/numbers/stringy.h"
#include "foundation/base/text/text_ops.h"
#include "foundation/base/text/text_receivers.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/open_file.h"
#include "trust/registry/site_services.h"

namespace orv::registry {

using namespace orv::base;
using namespace orv::files;

namespace {

void LogFailedSave(const FileLocation& file, const char* reason) {
  try {
    AutoUString<UTF8> line = MakeUString(U8("OmittedFileList: could not save "));
    line += file.GetDisplayPath().Ref();
    line += U8(": ");
    const auto* p = reinterpret_cast<const uint8_t*>(reason);
    line += UStringRef<UTF8>(p, p + std::strlen(reason));
    SiteServices::The().DebugMessage(line.Ref());
  } catch (...) {
    // Saving never raises; the list stays marked changed all the same.
  }
}

}  // namespace

OmittedFileList::OmittedFileList(const FileLocation& folder)
    : location_(folder.Child(U8(cOMITTED_FILE_LIST_NAME))) {}

bool OmittedFileList::IsOmittedFile(const FileName& name) const {
  return names_.count(CopiedUString<UTF8>(name.NameURef())) != 0;
}

void OmittedFileList::AddOmittedFile(const FileName& name) {
  names_.insert(CopiedUString<UTF8>(name.NameURef()));
  changed_ = true;
}

void OmittedFileList::Load(unsigned long long checkValue) {
  names_.clear();
  changed_ = false;
  try {
    if (!Exists(location_))
      return;
    FileReadingPath path(location_, false);
    FileReader reader(path, 0);
    if (ReadUTF8File(reader) != U8(cOMITTED_FILE_LIST_TITLE))
      return;
    if (ReadUTF8File(reader) != U8(cOMITTED_FILE_LIST_VERSION))
      return;
    uint64_t stored = 0;
    uint32_t count = 0;
    reader >> LittleEndian<8>(stored);
    if (stored != checkValue)
      return;
    reader >> LittleEndian<4>(count);
    for (uint32_t i = 0; i < count; ++i) {
      AutoUString<UTF8> name = ReadUTF8File(reader);
      // The reader takes one byte more than the writer writes: such a name could never be
      // saved again, and with it the whole list. It counts as damage.
      if (name.SizeInUnits() > kLongestUTF8FileText)
        return;
      names_.insert(CopiedUString<UTF8>(name.Ref()));
    }
  } catch (...) {
    // A damaged file keeps the names read before the damage.
  }
}

void OmittedFileList::Save(unsigned long long checkValue) {
  if (!changed_)
    return;
  try {
    // The whole file is formatted first and written at once, so that a record too long to
    // store fails before the old file is touched.
    std::string bytes;
    StringReceiver out(bytes);
    out.Start();
    WriteUTF8File(U8(cOMITTED_FILE_LIST_TITLE), out);
    WriteUTF8File(U8(cOMITTED_FILE_LIST_VERSION), out);
    uint64_t stored = checkValue;
    uint32_t count = static_cast<uint32_t>(names_.size());
    out << LittleEndian<8>(stored) << LittleEndian<4>(count);
    for (const CopiedUString<UTF8>& name : names_)
      WriteUTF8File(name.Ref(), out);
    FileWritingPath path(location_, OpenNewFileOrAsNewFile);
    FileWriter writer(path, 0);
    writer << ConstData(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    path.Close();
  } catch (const std::exception& error) {
    // Kept marked changed: the next save of the site writes the list again.
    LogFailedSave(location_, error.what());
    return;
  } catch (...) {
    LogFailedSave(location_, "unknown error");
    return;
  }
  changed_ = false;
}

}  // namespace orv::registry

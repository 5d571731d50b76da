#include "content/agent_state/download_folder.h"

#include <string>

#include "foundation/base/errors/no_such_object.h"
#include "foundation/files/storage_path.h"
#include "content/agent_state/action.h"
#include "content/agent_state/site.h"

using namespace orv::file_inspectors;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::files;

namespace orv::agent_state {

bool StaysInside(const UStringRef<UTF8>& name) {
  const auto* p = name.begin();
  const auto* end = p + name.SizeInUnits();
  while (p != end) {
    const auto* segment = p;
    while (p != end && *p != '/') {
      if (*p == 0)
        return false;
      ++p;
    }
    if (p - segment == 2 && segment[0] == '.' && segment[1] == '.')
      return false;
    if (p != end)
      ++p;
  }
  return true;
}

namespace {

UStringRef<UTF8> Text(const char* literal) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(literal);
  return UStringRef<UTF8>(p, p + std::char_traits<char>::length(literal));
}

// The name as one folder name: not empty, no "/", not "." or "..".
bool OneFolderName(const UStringRef<UTF8>& name) {
  const std::size_t n = name.SizeInUnits();
  if (n == 0 || !StaysInside(name))
    return false;
  for (std::size_t i = 0; i < n; ++i)
    if (name.begin()[i] == '/')
      return false;
  return !(n == 1 && name.begin()[0] == '.');
}

void CheckName(const inspector_string& name) {
  if (!StaysInside(name.Ref()))
    throw NoSuchObject();
}

FileLocation WithEncoding(const filesystem_object& object, const encoding::encoding& e) {
  FileLocation location = object.Location();
  location.SetNameEncoding(NullOr<IANANamedTextEncoding>(e.Encoding()));
  return location;
}

}  // namespace

folder DownloadFolder() {
  const action current = CurrentActionOfWorld();
  const site s = CurrentSite();
  const folder client = ClientFolder(s);
  if (current.Data().active)
    return folder(filesystem_object(client.Location().Child(Text(cRESERVED_DIRECTORY_DOWNLOAD))));
  const UStringRef<UTF8> siteName = s.SiteName();
  if (!OneFolderName(siteName))
    throw NoSuchObject();
  const std::string id = std::to_string(current.Data().id);
  const FileLocation location = client.Location()
                                    .Parent()
                                    .Child(Text(cRESERVED_DIRECTORY_GLOBAL))
                                    .Child(Text(cRESERVED_DIRECTORY_DOWNLOAD))
                                    .Child(siteName)
                                    .Child(Text(id.c_str()))
                                    .Child(Text("named"));
  return folder(filesystem_object(location));
}

bool DownloadPath(InspectorResult<inspector_string> result, const inspector_string& name) {
  if (name.ByteLength() == 0 || !StaysInside(name.Ref()))
    return false;
  const folder downloads = DownloadFolder();
  if (result.Wanted())
    result.Set(ExactInspectorString(downloads.Location().Child(name.Ref()).PathRef()));
  return true;
}

file DownloadFile(const inspector_string& name) {
  const folder downloads = DownloadFolder();
  CheckName(name);
  return FileOfFolder(name, downloads);
}

folder DownloadFolderOfEncoding(const encoding::encoding& e) {
  return folder(filesystem_object(WithEncoding(DownloadFolder(), e)));
}

file DownloadFileOfEncoding(const inspector_string& name, const encoding::encoding& e) {
  return file(filesystem_object(WithEncoding(DownloadFile(name), e)));
}

}  // namespace orv::agent_state

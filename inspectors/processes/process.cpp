#include "inspectors/processes/process.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

#include "foundation/base/errors/no_such_object.h"
#include "foundation/base/text/local8bit.h"
#include "foundation/base_services/process_info.h"
#include "foundation/files/file_errors.h"
#include "inspectors/system/password_database.h"
#include "inspectors/system/process_strings.h"
#include "relevance/engine/as_inspector_string.h"

using namespace orv::network;
using namespace orv::system;
using namespace orv::file_inspectors;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::base_services;
using namespace orv::files;

namespace orv::processes {

ConstData CmdLineArgsTooLarge::Message() const {
  return ConstData("process command line arguments are too large");
}
ConstData CmdLineArgReadError::Message() const {
  return ConstData("error reading process command line arguments");
}

void CmdLineArgSet::init() const {
  if (loaded_)
    return;
  std::vector<std::string> fresh;
  try {
    fresh = ReadProcessArguments(pid_);
  } catch (const ProcessStringVecReader::NoSuchProcess&) {
    throw NoSuchObject();
  } catch (const ProcessStringVecReader::OperationNotPermitted&) {
    throw InsufficientPrivileges();
  } catch (const ProcessStringVecReader::Truncated&) {
    throw CmdLineArgsTooLarge();
  } catch (const ProcessStringVecReader::Error&) {
    throw CmdLineArgReadError();
  }
  arguments_ = std::move(fresh);
  loaded_ = true;
}

const std::string& CmdLineArgSet::operator[](unsigned long long n) const {
  init();
  if (n == 0 || n > arguments_.size())
    throw NoSuchObject();
  return arguments_[n - 1];
}

process::process(const char* name, const char* pidText, long long parentId, long long userId,
                 long long effectiveUserId)
    : name_(name),
      pidText_(pidText),
      parentId_(parentId),
      userId_(userId),
      effectiveUserId_(effectiveUserId),
      arguments_(stringToPID(pidText)) {}

int stringToPID(const std::string& text) {
  std::istringstream in(text);
  int pid = -1;
  if (!(in >> pid))
    return -1;
  return pid;
}

process MakeProcess(std::uint32_t id, const std::string& pidText, bool& named) {
  char name[1024];
  std::int64_t parent = -1, user = -1, effective = -1;
  named = ProcessIdToName(static_cast<pid_t>(id), name, sizeof name, parent, user, effective);
  return process(named ? name : "unnamed", pidText.c_str(), parent, user, effective);
}

process_iterator::~process_iterator() {
  if (folder_ != nullptr)
    closedir(folder_);
}

void process_iterator::Open() {
  if (folder_ != nullptr) {
    DIR* old = folder_;
    folder_ = nullptr;
    if (closedir(old) != 0)
      throw FileIOError(0);
  }
  folder_ = opendir("/proc");
  if (folder_ == nullptr)
    throw FileIOError(files::UnixPlatform::FileLocation(U8("/proc")), 0);
}

bool process_iterator::NextEntry(std::uint32_t& id, std::string& entryName) {
  for (;;) {
    errno = 0;
    dirent* entry = readdir(folder_);
    if (entry == nullptr) {
      if (errno != 0)
        throw FileIOError(0);
      return false;
    }
    // Leading digits as atol reads them: ".", "..", names without a leading digit and
    // process 0 all read as 0.
    if (std::atol(entry->d_name) == 0)
      continue;
    std::string path = std::string("/proc/") + entry->d_name;
    struct stat status;
    if (stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
      continue;
    id = static_cast<std::uint32_t>(std::strtoul(entry->d_name, nullptr, 10));
    entryName = entry->d_name;
    return true;
  }
}

bool process_iterator::First(InspectorResult<process> result) {
  Open();
  return Next(result);
}

bool process_iterator::Next(InspectorResult<process> result) {
  std::uint32_t id = 0;
  std::string entryName;
  if (!NextEntry(id, entryName))
    return false;
  bool named = false;
  if (result.Wanted())
    result.Set(MakeProcess(id, entryName, named));
  return true;
}

namespace {

bool NameMatches(const std::string& name, const inspector_string& pattern) {
  std::size_t size = static_cast<std::size_t>(pattern.End() - pattern.Begin());
  if (size == 0)
    return false;
  const char* bytes = reinterpret_cast<const char*>(pattern.Begin());
  if (bytes[size - 1] == '*')
    return name.compare(0, size - 1, bytes, size - 1) == 0 && name.size() >= size - 1;
  return name.size() == size && name.compare(0, size, bytes, size) == 0;
}

}  // namespace

bool namedprocess_iterator::First(InspectorResult<process> result,
                                  const inspector_string& pattern) {
  Open();
  return Next(result, pattern);
}

bool namedprocess_iterator::Next(InspectorResult<process> result, const inspector_string& pattern) {
  std::uint32_t id = 0;
  std::string entryName;
  while (NextEntry(id, entryName)) {
    bool named = false;
    process p = MakeProcess(id, entryName, named);
    if (!NameMatches(p.Name(), pattern))
      continue;
    result.Set(std::move(p));
    return true;
  }
  return false;
}

inspector_string cmd_line_arg_iterator::First(const process& p) {
  number_ = 0;
  return Next(p);
}

inspector_string cmd_line_arg_iterator::Next(const process& p) {
  ++number_;
  return cmd_line_arg_of_process(number_, p);
}

process numberedprocess_of_world(const integer& index) {
  auto id = static_cast<std::uint32_t>(static_cast<std::uint64_t>(index.Value()));
  bool named = false;
  process p = MakeProcess(id, std::to_string(id), named);
  if (!named)
    throw NoSuchObject();
  return p;
}

inspector_string name_of_process(const process& p) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(p.Name().data());
  return AsInspectorString(
      base::UnixPlatform::ToUTF8(UStringRef<Local8Bit>(bytes, bytes + p.Name().size())).Ref());
}

integer pid_of_process(const process& p) {
  return integer(std::atoll(p.PidText().c_str()));
}

integer ppid_of_process(const process& p) {
  return integer(p.ParentId());
}

namespace {

tem_user UserOfId(long long id) {
  std::string local = UserIdToName(id);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(local.data());
  AutoUString<UTF8> name =
      base::UnixPlatform::ToUTF8(UStringRef<Local8Bit>(bytes, bytes + local.size()));
  UStringRef<UTF8> ref = name.Ref();
  tem_user user;
  user.name.assign(reinterpret_cast<const char*>(ref.begin()), ref.SizeInUnits());
  user.uid = id;
  return user;
}

}  // namespace

tem_user user_of_process(const process& p) {
  return UserOfId(p.UserId());
}

tem_user euser_of_process(const process& p) {
  return UserOfId(p.EffectiveUserId());
}

file image_file_of_process(const process& p) {
  auto id = static_cast<std::uint32_t>(std::atol(p.PidText().c_str()));
  char path[1024];
  if (!ProcessIdToPath(static_cast<pid_t>(id), path, sizeof path))
    throw NoSuchObject();
  try {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(path);
    AutoUString<UTF8> text =
        base::UnixPlatform::ToUTF8(UStringRef<Local8Bit>(bytes, bytes + std::strlen(path)));
    file image{filesystem_object(FileLocation(text.Ref()))};
    if (!image.IsFile())
      throw NoSuchObject();
    return image;
  } catch (...) {
    throw NoSuchObject();
  }
}

inspector_string cmd_line_arg_of_process(unsigned long long n, const process& p) {
  const std::string& argument = p.Arguments()[n];
  return AsInspectorString(
      ConstData(reinterpret_cast<const unsigned char*>(argument.data()), argument.size()));
}

environment environment_of_process(const process& p) {
  return environment(static_cast<pid_t>(stringToPID(p.PidText())));
}

}  // namespace orv::processes

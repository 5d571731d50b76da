#include "inspectors/network/environment.h"

#include <unistd.h>

#include <cstring>

#include "foundation/base/errors/no_such_object.h"
#include "foundation/base/text/local8bit.h"
#include "inspectors/network/operating_system.h"
#include "inspectors/system/process_strings.h"

using namespace orv::system;
using namespace orv::values;
using namespace orv::relevance_engine;
using namespace orv::base;

extern char** environ;

namespace orv::network {

ConstData ProcessEnvTooLarge::Message() const {
  return ConstData("process environment is too large");
}
ConstData ProcessEnvReadError::Message() const {
  return ConstData("error reading process environment variables");
}
ConstData InsufficientPrivileges::Message() const {
  return ConstData("inspector has insufficient privileges");
}

namespace {

void AddEntry(EnvironmentEntries& entries, const char* text, std::size_t length) {
  const void* equals = std::memchr(text, '=', length);
  if (equals == nullptr || equals == text)
    return;
  std::size_t nameLength = static_cast<std::size_t>(static_cast<const char*>(equals) - text);
  entries.emplace_back(std::string(text, nameLength),
                       std::string(text + nameLength + 1, length - nameLength - 1));
}

// The block through the one reader of process string vectors; every entry is limited, the
// block as a whole is not. Whether it may be read is the system's to say: a refusal (EACCES,
// EPERM, as a plain user meets for root's processes) is InsufficientPrivileges.
EnvironmentEntries ReadEnvironment(pid_t pid) {
  std::vector<std::string> strings;
  try {
    strings =
        ProcessStringVecReader(pid, ProcessStringVecReader::Vector::kEnvironment, -1, SIZE_MAX)
            .Get();
  } catch (const ProcessStringVecReader::NoSuchProcess&) {
    throw NoSuchObject();
  } catch (const ProcessStringVecReader::OperationNotPermitted&) {
    throw InsufficientPrivileges();
  } catch (const ProcessStringVecReader::Error&) {
    throw ProcessEnvReadError();
  }
  EnvironmentEntries entries;
  for (const std::string& entry : strings) {
    if (entry.size() > kMaxEnvironmentEntry)
      throw ProcessEnvTooLarge();
    AddEntry(entries, entry.data(), entry.size());
  }
  return entries;
}

// A name or value as the process holds it, in the local encoding, as UTF-8 text: copied as
// it is where the local encoding is UTF-8; elsewhere a byte the local set does not hold
// fails the whole environment (MultiByteToWideConvertError).
std::string LocalToUTF8(const std::string& bytes) {
  if (bytes.empty())
    return bytes;
  const auto* p = reinterpret_cast<const Local8Bit::Unit*>(bytes.data());
  AutoUString<UTF8> text = base::UnixPlatform::ToUTF8(UStringRef<Local8Bit>(p, p + bytes.size()));
  return std::string(reinterpret_cast<const char*>(text.begin()), text.SizeInUnits());
}

}  // namespace

EnvironmentEntries ParseEnvironmentBlock(const char* data, std::size_t size) {
  EnvironmentEntries entries;
  std::size_t from = 0;
  while (from < size) {
    const void* nul = std::memchr(data + from, 0, size - from);
    std::size_t to =
        nul == nullptr ? size : static_cast<std::size_t>(static_cast<const char*>(nul) - data);
    if (to - from > kMaxEnvironmentEntry)
      throw ProcessEnvTooLarge();
    AddEntry(entries, data + from, to - from);
    from = to + 1;
  }
  return entries;
}

environment::environment() {
  EnvironmentEntries entries;
  for (char** p = environ; p != nullptr && *p != nullptr; ++p)
    AddEntry(entries, *p, std::strlen(*p));
  Insert(std::move(entries));
}

environment::environment(pid_t pid) {
  static const pid_t thisProcess = getpid();
  if (pid == thisProcess) {
    *this = environment();
    return;
  }
  if (pid <= 0)
    throw NoSuchObject();
  Insert(ReadEnvironment(pid));
}

void environment::Insert(EnvironmentEntries&& entries) {
  for (auto& [name, value] : entries)
    variables_.emplace(LocalToUTF8(name), LocalToUTF8(value));  // the first of a name stays
}

const std::string* environment::Find(const std::string& name) const {
  auto it = variables_.find(name);
  return it == variables_.end() ? nullptr : &it->second;
}

environment_variable environment_var_iterator::First(const environment& e) {
  position_ = e.Variables().begin();
  return Next(e);
}

environment_variable environment_var_iterator::Next(const environment& e) {
  if (position_ == e.Variables().end())
    throw NoSuchObject();
  environment_variable v{position_->first, position_->second};
  ++position_;
  return v;
}

environment Environment_of_world() {
  return environment();
}

environment_variable variable_of(const inspector_string& name, const environment& e) {
  std::string key(reinterpret_cast<const char*>(name.Begin()),
                  static_cast<std::size_t>(name.ByteLength()));
  const std::string* value = e.Find(key);
  if (value == nullptr)
    throw NoSuchObject();
  return environment_variable{key, *value};
}

inspector_string name_of(const environment_variable& v) {
  return SystemText(v.name);
}

inspector_string value_of(const environment_variable& v) {
  return SystemText(v.value);
}

inspector_string AsString(const environment_variable& v) {
  return SystemText(v.name + " = " + v.value);
}

}  // namespace orv::network

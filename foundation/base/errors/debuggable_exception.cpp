#include "foundation/base/errors/debuggable_exception.h"

#include <cxxabi.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <typeindex>
#include <unordered_map>

#include "foundation/base/threads/checked_locks.h"

namespace orv::base {

namespace {

struct NameCache {
  CheckedMutex mutex;
  // Node-based, so references to the names stay valid as the map grows.
  std::unordered_map<std::type_index, std::string> names ORV_GUARDED_BY(mutex);
};

NameCache& Cache() {
  // Never destroyed: exceptions may be described during static destruction.
  static NameCache* cache = new NameCache;
  return *cache;
}

bool IsNamePart(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// A library's namespace ("orv::files::") is no part of the source-level name: names are
// compared as written inside the library, qualified by enclosing classes and inner
// namespaces only.
std::string WithoutLibraryNamespaces(const std::string& name) {
  static constexpr std::string_view kRoot = "orv::";
  std::string out;
  out.reserve(name.size());
  std::size_t i = 0;
  while (i < name.size()) {
    if (name.compare(i, kRoot.size(), kRoot) == 0 &&
        (i == 0 || (!IsNamePart(name[i - 1]) && name[i - 1] != ':'))) {
      std::size_t end = i + kRoot.size();
      while (end < name.size() && IsNamePart(name[end]))
        ++end;
      if (end > i + kRoot.size() && name.compare(end, 2, "::") == 0) {
        i = end + 2;
        continue;
      }
    }
    out += name[i++];
  }
  return out;
}

std::string Demangle(const char* mangled) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> text(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  return status == 0 && text ? WithoutLibraryNamespaces(text.get()) : std::string(mangled);
}

}  // namespace

const std::string& ClassNameOf(const std::type_info& type) noexcept {
  NameCache& cache = Cache();
  CheckedHold lock(cache.mutex);
  auto found = cache.names.find(type);
  if (found != cache.names.end())
    return found->second;
  try {
    return cache.names.emplace(type, Demangle(type.name())).first->second;
  } catch (...) {
    // Out of memory while naming an exception: give the compiler's name.
    static const std::string unnamed = "DebuggableException";
    return unnamed;
  }
}

const char* DebuggableException::what() const noexcept {
  return ClassNameOf(typeid(*this)).c_str();
}

UStringRef<UTF8> DebuggableException::uwhat() const noexcept {
  const std::string& name = ClassNameOf(typeid(*this));
  const auto* begin = reinterpret_cast<const UTF8::Unit*>(name.data());
  return UStringRef<UTF8>(begin, begin + name.size(), UTF8());
}

}  // namespace orv::base

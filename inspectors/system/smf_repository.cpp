#include "inspectors/system/smf_repository.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <set>
#include <sstream>

namespace orv::system {

namespace SmfRepository {

// ---------------------------------------------------------------- the tree's text

namespace {

struct TypeName {
  const char* name;
  scf_type_t type;
};
constexpr TypeName kTypeNames[] = {
    {"boolean", SCF_TYPE_BOOLEAN},
    {"count", SCF_TYPE_COUNT},
    {"integer", SCF_TYPE_INTEGER},
    {"time", SCF_TYPE_TIME},
    {"astring", SCF_TYPE_ASTRING},
    {"opaque", SCF_TYPE_OPAQUE},
    {"ustring", SCF_TYPE_USTRING},
    {"uri", SCF_TYPE_URI},
    {"fmri", SCF_TYPE_FMRI},
    {"host", SCF_TYPE_HOST},
    {"hostname", SCF_TYPE_HOSTNAME},
    {"net_address_v4", SCF_TYPE_NET_ADDR_V4},
    {"net_address_v6", SCF_TYPE_NET_ADDR_V6},
};

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

// Splits one line into tokens; false for an unterminated quote or a bad escape.
bool Tokens(const std::string& line, std::vector<std::string>& out) {
  out.clear();
  std::size_t i = 0;
  while (true) {
    while (i < line.size() && IsSpace(line[i]))
      ++i;
    if (i == line.size())
      return true;
    std::string token;
    if (line[i] == '"') {
      ++i;
      while (true) {
        if (i == line.size())
          return false;
        char c = line[i++];
        if (c == '"')
          break;
        if (c == '\\') {
          if (i == line.size())
            return false;
          char e = line[i++];
          if (e == '\\' || e == '"')
            token.push_back(e);
          else if (e == 'n')
            token.push_back('\n');
          else if (e == 't')
            token.push_back('\t');
          else
            return false;
        } else {
          token.push_back(c);
        }
      }
      if (i < line.size() && !IsSpace(line[i]))
        return false;
    } else {
      if (line[i] == '#' && out.empty())
        return true;  // a comment line
      while (i < line.size() && !IsSpace(line[i])) {
        if (line[i] == '"' || line[i] == '#')
          return false;
        token.push_back(line[i++]);
      }
    }
    out.push_back(std::move(token));
  }
}

bool GoodName(const std::string& name, bool slashAllowed) {
  if (name.size() > kMaxNameLength)
    return false;
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7f || c == ':' || (c == '/' && !slashAllowed))
      return false;
  return true;
}

template <class T>
bool Unique(const std::vector<T>& siblings, const std::string& name) {
  return std::none_of(siblings.begin(), siblings.end(), [&](const T& s) { return s.name == name; });
}

bool Decimal(const std::string& text, std::size_t from, std::uint64_t limit, std::uint64_t& out) {
  if (from >= text.size())
    return false;
  std::uint64_t v = 0;
  for (std::size_t i = from; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9')
      return false;
    unsigned d = static_cast<unsigned>(c - '0');
    if (v > (limit - d) / 10)
      return false;
    v = v * 10 + d;
  }
  out = v;
  return true;
}

bool SignedDecimal(const std::string& text, std::int64_t& out) {
  const bool negative = !text.empty() && text[0] == '-';
  std::uint64_t magnitude = 0;
  const std::uint64_t limit = negative ? std::uint64_t(INT64_MAX) + 1 : std::uint64_t(INT64_MAX);
  if (!Decimal(text, negative ? 1 : 0, limit, magnitude))
    return false;
  out = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

}  // namespace

scf_type_t TypeOfName(const std::string& name) {
  for (const TypeName& t : kTypeNames)
    if (name == t.name)
      return t.type;
  return SCF_TYPE_INVALID;
}

bool ParseValueText(scf_type_t type, const std::string& text, Value& value) {
  Value v;
  v.type = type;
  switch (type) {
    case SCF_TYPE_BOOLEAN:
      if (text != "true" && text != "false")
        return false;
      v.count = text == "true" ? 1 : 0;
      break;
    case SCF_TYPE_COUNT:
      if (!Decimal(text, 0, UINT64_MAX, v.count))
        return false;
      break;
    case SCF_TYPE_INTEGER:
      if (!SignedDecimal(text, v.integer))
        return false;
      break;
    case SCF_TYPE_TIME: {
      // The decimal number of seconds, held as whole seconds rounded down and a fraction
      // that is never negative (-0.5 is -1 and 500000000).
      const std::size_t dot = text.find('.');
      const std::string whole = text.substr(0, dot);
      const bool negative = !whole.empty() && whole[0] == '-';
      std::uint64_t magnitude = 0;
      if (!Decimal(whole, negative ? 1 : 0, std::uint64_t(INT64_MAX) + (negative ? 1 : 0),
                   magnitude))
        return false;
      std::uint64_t n = 0;
      if (dot != std::string::npos) {
        const std::string fraction = text.substr(dot + 1);
        if (fraction.size() > 9 || !Decimal(fraction, 0, UINT64_MAX, n))
          return false;
        for (std::size_t i = fraction.size(); i < 9; ++i)
          n *= 10;
      }
      if (!negative) {
        v.integer = static_cast<std::int64_t>(magnitude);
        v.nanoseconds = static_cast<std::int32_t>(n);
      } else if (n == 0) {
        v.integer = static_cast<std::int64_t>(0 - magnitude);
      } else {
        if (magnitude > std::uint64_t(INT64_MAX))
          return false;  // one below the least second
        v.integer = -static_cast<std::int64_t>(magnitude) - 1;
        v.nanoseconds = static_cast<std::int32_t>(1000000000 - n);
      }
      break;
    }
    case SCF_TYPE_OPAQUE:
      if (text.size() % 2 != 0 || text.size() / 2 > kMaxValueLength)
        return false;
      for (std::size_t i = 0; i < text.size(); i += 2) {
        int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
        if (hi < 0 || lo < 0)
          return false;
        v.text.push_back(static_cast<char>(hi * 16 + lo));
      }
      break;
    case SCF_TYPE_ASTRING:
    case SCF_TYPE_USTRING:
    case SCF_TYPE_URI:
    case SCF_TYPE_FMRI:
    case SCF_TYPE_HOST:
    case SCF_TYPE_HOSTNAME:
    case SCF_TYPE_NET_ADDR_V4:
    case SCF_TYPE_NET_ADDR_V6:
      if (text.size() > kMaxValueLength || text.find('\0') != std::string::npos)
        return false;
      v.text = text;
      break;
    default:
      return false;
  }
  value = std::move(v);
  return true;
}

std::string ValueAsText(const Value& value) {
  switch (value.type) {
    case SCF_TYPE_BOOLEAN:
      return value.count != 0 ? "true" : "false";
    case SCF_TYPE_COUNT:
      return std::to_string(value.count);
    case SCF_TYPE_INTEGER:
      return std::to_string(value.integer);
    case SCF_TYPE_TIME: {
      std::string text;
      std::int32_t fraction = value.nanoseconds;
      if (value.integer < 0 && fraction > 0) {
        text = "-" + std::to_string(static_cast<std::uint64_t>(-(value.integer + 1)));
        fraction = 1000000000 - fraction;
      } else {
        text = std::to_string(value.integer);
      }
      if (fraction > 0 && fraction < 1000000000) {
        char digits[16];
        std::snprintf(digits, sizeof digits, ".%09d", static_cast<int>(fraction));
        std::string f(digits);
        while (f.back() == '0')
          f.pop_back();
        text += f;
      }
      return text;
    }
    case SCF_TYPE_OPAQUE: {
      static const char kHex[] = "0123456789abcdef";
      std::string text;
      for (unsigned char c : value.text) {
        text.push_back(kHex[c >> 4]);
        text.push_back(kHex[c & 15]);
      }
      return text;
    }
    default:
      return value.text;
  }
}

bool ParseRepositoryText(const std::string& text, Repository& repository, std::string* error) {
  // Where pg lines go: the kind of the last service, instance or level line.
  enum Holder { kNone, kService, kInstance, kLevel } holder = kNone;
  Service* service = nullptr;
  Instance* instance = nullptr;
  Snapshot* snapshot = nullptr;
  PropertyGroup* pg = nullptr;
  std::istringstream in(text);
  std::string line;
  std::vector<std::string> t;
  std::size_t number = 0;
  auto fail = [&](const char* why) {
    if (error != nullptr)
      *error = "line " + std::to_string(number) + ": " + why;
    return false;
  };
  while (std::getline(in, line)) {
    ++number;
    if (!Tokens(line, t))
      return fail("bad quoting");
    if (t.empty())
      continue;
    const std::string& word = t[0];
    if (word == "service") {
      if (t.size() != 2 || !GoodName(t[1], true))
        return fail("bad service line");
      if (!Unique(repository.services, t[1]))
        return fail("service named twice");
      repository.services.push_back(Service{t[1], {}, {}});
      service = &repository.services.back();
      instance = nullptr;
      snapshot = nullptr;
      pg = nullptr;
      holder = kService;
    } else if (word == "instance") {
      if (service == nullptr || t.size() != 2 || !GoodName(t[1], false))
        return fail("bad instance line");
      if (!Unique(service->instances, t[1]))
        return fail("instance named twice");
      service->instances.push_back(Instance{t[1], {}, {}});
      instance = &service->instances.back();
      snapshot = nullptr;
      pg = nullptr;
      holder = kInstance;
    } else if (word == "snapshot") {
      if (instance == nullptr || t.size() != 2 || !GoodName(t[1], false))
        return fail("bad snapshot line");
      if (!Unique(instance->snapshots, t[1]))
        return fail("snapshot named twice");
      instance->snapshots.push_back(Snapshot{t[1], {}});
      snapshot = &instance->snapshots.back();
      pg = nullptr;
      holder = kNone;  // its pgs belong to its levels
    } else if (word == "level") {
      if (snapshot == nullptr || t.size() != 1)
        return fail("bad level line");
      snapshot->levels.emplace_back();
      pg = nullptr;
      holder = kLevel;
    } else if (word == "pg") {
      if (holder == kNone || t.size() < 3 || t.size() > 4 || !GoodName(t[1], false) ||
          t[2].size() > kMaxPGTypeLength || t[2].find('\0') != std::string::npos)
        return fail("bad pg line");
      std::uint64_t flags = 0;
      if (t.size() == 4 && !Decimal(t[3], 0, UINT32_MAX, flags))
        return fail("bad pg flags");
      std::vector<PropertyGroup>& pgs = holder == kService    ? service->pgs
                                        : holder == kInstance ? instance->pgs
                                                              : snapshot->levels.back().pgs;
      if (!Unique(pgs, t[1]))
        return fail("pg named twice");
      pgs.push_back(PropertyGroup{t[1], t[2], static_cast<std::uint32_t>(flags), {}});
      pg = &pgs.back();
    } else if (word == "property") {
      if (pg == nullptr || t.size() < 3 || !GoodName(t[1], false))
        return fail("bad property line");
      const scf_type_t type = TypeOfName(t[2]);
      if (type == SCF_TYPE_INVALID)
        return fail("unknown type");
      if (!Unique(pg->properties, t[1]))
        return fail("property named twice");
      Property property{t[1], type, {}};
      for (std::size_t i = 3; i < t.size(); ++i) {
        Value v;
        if (!ParseValueText(type, t[i], v))
          return fail("bad value");
        property.values.push_back(std::move(v));
      }
      pg->properties.push_back(std::move(property));
    } else {
      return fail("unknown line");
    }
  }
  return true;
}

bool ReadRepositoryTree(const std::string& root, Repository& repository, scf_error_t* code) {
  DIR* dir = ::opendir(root.c_str());
  if (dir == nullptr) {
    *code = SCF_ERROR_NO_SERVER;
    return false;
  }
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(dir))
    if (entry->d_name[0] != '.')
      names.emplace_back(entry->d_name);
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  Repository read;
  for (const std::string& name : names) {
    const std::string path = root + "/" + name;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      continue;
    std::ifstream file(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad() || !ParseRepositoryText(text, read, nullptr)) {
      *code = SCF_ERROR_BACKEND_ACCESS;
      return false;
    }
  }
  repository = std::move(read);
  return true;
}

// ---------------------------------------------------------------- the calls

namespace {

thread_local scf_error_t t_error = SCF_ERROR_NONE;

template <class R>
R Fail(scf_error_t code, R result) {
  t_error = code;
  return result;
}
int Fail(scf_error_t code) {
  return Fail(code, -1);
}

}  // namespace

void SetError(scf_error_t code) {
  t_error = code;
}

struct scf_handle_t {
  bool bound = false;
  std::uint64_t generation = 0;  // raised by every bind and unbind
  std::shared_ptr<const Repository> repository;
};

namespace {

// Where an object points in its handle's repository: indices, -1 for "none".
struct Location {
  int service = -1;
  int instance = -1;
  int snapshot = -1;
  int level = -1;
  int pg = -1;
  int property = -1;
};

}  // namespace

// Every object: its handle, whether it is set, and to what.
struct ObjectBase {
  explicit ObjectBase(scf_handle_t* h) : handle(h) {}
  scf_handle_t* handle;
  bool set = false;
  std::uint64_t generation = 0;
  Location at;
};
struct scf_scope_t : ObjectBase {
  using ObjectBase::ObjectBase;
};
struct scf_service_t : ObjectBase {
  using ObjectBase::ObjectBase;
};
struct scf_instance_t : ObjectBase {
  using ObjectBase::ObjectBase;
};
struct scf_snapshot_t : ObjectBase {
  using ObjectBase::ObjectBase;
};
struct scf_snaplevel_t : ObjectBase {
  using ObjectBase::ObjectBase;
};
struct scf_propertygroup_t : ObjectBase {
  using ObjectBase::ObjectBase;
};
struct scf_property_t : ObjectBase {
  using ObjectBase::ObjectBase;
};
struct scf_value_t {
  explicit scf_value_t(scf_handle_t* h) : handle(h) {}
  scf_handle_t* handle;
  bool set = false;
  Value value;
};

namespace {

enum class Walk {
  kNone,
  kServices,
  kInstances,
  kServicePGs,
  kInstancePGs,
  kComposedPGs,
  kSnapshots,
  kLevelPGs,
  kProperties,
  kValues
};

}  // namespace

struct scf_iter_t {
  explicit scf_iter_t(scf_handle_t* h) : handle(h) {}
  scf_handle_t* handle;
  Walk walk = Walk::kNone;
  std::uint64_t generation = 0;
  Location parent;
  std::string type;  // typed walks: only property groups of this type
  bool typed = false;
  std::size_t position = 0;
  // Composed walks: the groups in order, as (location) lists made at start.
  std::vector<Location> composed;
  std::vector<Value> values;  // value walks: copied at start
};

namespace {

const Repository& Repo(const scf_handle_t* h) {
  return *h->repository;
}

// An object usable for reading: its handle bound and the object set since the last bind.
bool Ready(const ObjectBase* o) {
  if (o == nullptr) {
    t_error = SCF_ERROR_INVALID_ARGUMENT;
    return false;
  }
  if (!o->handle->bound) {
    t_error = SCF_ERROR_NOT_BOUND;
    return false;
  }
  if (!o->set || o->generation != o->handle->generation) {
    t_error = SCF_ERROR_NOT_SET;
    return false;
  }
  return true;
}

bool SameHandle(const ObjectBase* a, const void* b, scf_handle_t* bh) {
  if (b == nullptr) {
    t_error = SCF_ERROR_INVALID_ARGUMENT;
    return false;
  }
  if (a->handle != bh) {
    t_error = SCF_ERROR_HANDLE_MISMATCH;
    return false;
  }
  return true;
}

void Point(ObjectBase* o, const Location& at) {
  o->at = at;
  o->set = true;
  o->generation = o->handle->generation;
}

const Service& ServiceAt(const scf_handle_t* h, const Location& at) {
  return Repo(h).services[static_cast<std::size_t>(at.service)];
}
const Instance& InstanceAt(const scf_handle_t* h, const Location& at) {
  return ServiceAt(h, at).instances[static_cast<std::size_t>(at.instance)];
}
const Snapshot& SnapshotAt(const scf_handle_t* h, const Location& at) {
  return InstanceAt(h, at).snapshots[static_cast<std::size_t>(at.snapshot)];
}
const Snaplevel& LevelAt(const scf_handle_t* h, const Location& at) {
  return SnapshotAt(h, at).levels[static_cast<std::size_t>(at.level)];
}
// The groups beside the one at (those of its service, instance or level).
const std::vector<PropertyGroup>& GroupsAt(const scf_handle_t* h, const Location& at) {
  if (at.level >= 0)
    return LevelAt(h, at).pgs;
  if (at.instance >= 0)
    return InstanceAt(h, at).pgs;
  return ServiceAt(h, at).pgs;
}
const PropertyGroup& GroupAt(const scf_handle_t* h, const Location& at) {
  return GroupsAt(h, at)[static_cast<std::size_t>(at.pg)];
}
const Property& PropertyAt(const scf_handle_t* h, const Location& at) {
  return GroupAt(h, at).properties[static_cast<std::size_t>(at.property)];
}

template <class T>
int IndexOf(const std::vector<T>& items, const char* name) {
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i].name == name)
      return static_cast<int>(i);
  return -1;
}

// Copies text as the library does: at most size - 1 bytes and a NUL; the full length.
ssize_t CopyOut(const std::string& text, char* buf, size_t size) {
  if (buf == nullptr && size != 0)
    return Fail(SCF_ERROR_INVALID_ARGUMENT, ssize_t(-1));
  if (size > 0) {
    const std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(buf, text.data(), n);
    buf[n] = '\0';
  }
  return static_cast<ssize_t>(text.size());
}

template <class T, class... A>
T* Make(scf_handle_t* handle) {
  if (handle == nullptr)
    return Fail(SCF_ERROR_INVALID_ARGUMENT, static_cast<T*>(nullptr));
  T* made = new (std::nothrow) T(handle);
  if (made == nullptr)
    return Fail(SCF_ERROR_NO_MEMORY, static_cast<T*>(nullptr));
  return made;
}

std::string ServiceFMRI(const scf_handle_t* h, const Location& at) {
  return "svc:/" + ServiceAt(h, at).name;
}
std::string InstanceFMRI(const scf_handle_t* h, const Location& at) {
  return ServiceFMRI(h, at) + ":" + InstanceAt(h, at).name;
}
std::string GroupFMRI(const scf_handle_t* h, const Location& at) {
  std::string owner = at.instance >= 0 ? InstanceFMRI(h, at) : ServiceFMRI(h, at);
  return owner + "/:properties/" + GroupAt(h, at).name;
}

// Is type t the type base or derived from it?
bool IsOfType(scf_type_t t, scf_type_t base) {
  while (true) {
    if (t == base)
      return true;
    scf_type_t parent;
    switch (t) {
      case SCF_TYPE_USTRING:
        parent = SCF_TYPE_ASTRING;
        break;
      case SCF_TYPE_URI:
        parent = SCF_TYPE_USTRING;
        break;
      case SCF_TYPE_FMRI:
        parent = SCF_TYPE_URI;
        break;
      case SCF_TYPE_HOST:
        parent = SCF_TYPE_USTRING;
        break;
      case SCF_TYPE_HOSTNAME:
        parent = SCF_TYPE_HOST;
        break;
      case SCF_TYPE_NET_ADDR_V4:
        parent = SCF_TYPE_HOST;
        break;
      case SCF_TYPE_NET_ADDR_V6:
        parent = SCF_TYPE_HOST;
        break;
      default:
        return false;
    }
    t = parent;
  }
}

bool KnownType(scf_type_t t) {
  return std::any_of(std::begin(kTypeNames), std::end(kTypeNames),
                     [t](const TypeName& n) { return n.type == t; });
}

scf_type_t BaseOf(scf_type_t t) {
  return IsOfType(t, SCF_TYPE_ASTRING) ? SCF_TYPE_ASTRING : t;
}

}  // namespace

// ---- handles, scopes, objects

scf_handle_t* scf_handle_create(scf_version_t version) {
  if (version != SCF_VERSION)
    return Fail(SCF_ERROR_VERSION_MISMATCH, static_cast<scf_handle_t*>(nullptr));
  scf_handle_t* h = new (std::nothrow) scf_handle_t;
  if (h == nullptr)
    return Fail(SCF_ERROR_NO_MEMORY, static_cast<scf_handle_t*>(nullptr));
  return h;
}

#define ORV_SCF_MAKE(call, T)     \
  T* call(scf_handle_t* handle) { \
    return Make<T>(handle);       \
  }
ORV_SCF_MAKE(scf_scope_create, scf_scope_t)
ORV_SCF_MAKE(scf_service_create, scf_service_t)
ORV_SCF_MAKE(scf_pg_create, scf_propertygroup_t)
ORV_SCF_MAKE(scf_instance_create, scf_instance_t)
ORV_SCF_MAKE(scf_snapshot_create, scf_snapshot_t)
ORV_SCF_MAKE(scf_snaplevel_create, scf_snaplevel_t)
ORV_SCF_MAKE(scf_property_create, scf_property_t)
ORV_SCF_MAKE(scf_value_create, scf_value_t)
ORV_SCF_MAKE(scf_iter_create, scf_iter_t)
#undef ORV_SCF_MAKE

void scf_handle_destroy(scf_handle_t* handle) {
  if (handle != nullptr && handle->bound)
    scf_handle_unbind(handle);
  delete handle;
}
void scf_scope_destroy(scf_scope_t* o) {
  delete o;
}
void scf_service_destroy(scf_service_t* o) {
  delete o;
}
void scf_pg_destroy(scf_propertygroup_t* o) {
  delete o;
}
void scf_instance_destroy(scf_instance_t* o) {
  delete o;
}
void scf_snapshot_destroy(scf_snapshot_t* o) {
  delete o;
}
void scf_snaplevel_destroy(scf_snaplevel_t* o) {
  delete o;
}
void scf_property_destroy(scf_property_t* o) {
  delete o;
}
void scf_value_destroy(scf_value_t* o) {
  delete o;
}
void scf_iter_destroy(scf_iter_t* o) {
  delete o;
}

std::string& BoundRoot() {
  static std::string root;
  return root;
}

namespace {
std::int64_t g_boundHandles = 0;
}  // namespace

std::int64_t BoundHandles() {
  return g_boundHandles;
}

int scf_handle_bind(scf_handle_t* handle) {
  if (handle == nullptr)
    return Fail(SCF_ERROR_INVALID_ARGUMENT);
  if (handle->bound)
    return Fail(SCF_ERROR_IN_USE);
  auto repository = std::make_shared<Repository>();
  scf_error_t code = SCF_ERROR_NONE;
  if (!ReadRepositoryTree(BoundRoot(), *repository, &code))
    return Fail(code);
  handle->repository = std::move(repository);
  handle->bound = true;
  ++handle->generation;
  ++g_boundHandles;
  return 0;
}

int scf_handle_unbind(scf_handle_t* handle) {
  if (handle == nullptr)
    return Fail(SCF_ERROR_INVALID_ARGUMENT);
  if (!handle->bound)
    return Fail(SCF_ERROR_NOT_BOUND);
  handle->bound = false;
  handle->repository.reset();
  ++handle->generation;
  --g_boundHandles;
  return 0;
}

int scf_handle_get_scope(scf_handle_t* handle, const char* name, scf_scope_t* out) {
  if (handle == nullptr || name == nullptr || out == nullptr)
    return Fail(SCF_ERROR_INVALID_ARGUMENT);
  if (out->handle != handle)
    return Fail(SCF_ERROR_HANDLE_MISMATCH);
  if (!handle->bound)
    return Fail(SCF_ERROR_NOT_BOUND);
  if (std::strcmp(name, SCF_SCOPE_LOCAL) != 0)
    return Fail(SCF_ERROR_NOT_FOUND);
  Point(out, Location{});
  return 0;
}

// ---- walks

namespace {

int StartWalk(scf_iter_t* iter, const ObjectBase* parent, Walk walk) {
  if (iter == nullptr)
    return Fail(SCF_ERROR_INVALID_ARGUMENT);
  if (!Ready(parent))
    return -1;
  if (parent->handle != iter->handle)
    return Fail(SCF_ERROR_HANDLE_MISMATCH);
  iter->walk = walk;
  iter->generation = parent->handle->generation;
  iter->parent = parent->at;
  iter->typed = false;
  iter->type.clear();
  iter->position = 0;
  iter->composed.clear();
  iter->values.clear();
  return 0;
}

int Typed(int started, scf_iter_t* iter, const char* type) {
  if (started == 0 && type != nullptr) {
    iter->typed = true;
    iter->type = type;
  }
  return started;
}

// The next child of the walk kind wanted into out; 1, 0 at the end, -1.
template <class Out>
int NextChild(scf_iter_t* iter, Out* out, std::initializer_list<Walk> kinds) {
  if (iter == nullptr || out == nullptr)
    return Fail(SCF_ERROR_INVALID_ARGUMENT);
  if (out->handle != iter->handle)
    return Fail(SCF_ERROR_HANDLE_MISMATCH);
  if (iter->walk == Walk::kNone)
    return Fail(SCF_ERROR_NOT_SET);
  if (std::find(kinds.begin(), kinds.end(), iter->walk) == kinds.end())
    return Fail(SCF_ERROR_INVALID_ARGUMENT);
  if (!iter->handle->bound)
    return Fail(SCF_ERROR_NOT_BOUND);
  if (iter->generation != iter->handle->generation)
    return Fail(SCF_ERROR_NOT_SET);
  return 1;
}

}  // namespace

void scf_iter_reset(scf_iter_t* iter) {
  if (iter != nullptr) {
    iter->walk = Walk::kNone;
    iter->position = 0;
    iter->composed.clear();
    iter->values.clear();
  }
}

int scf_iter_scope_services(scf_iter_t* iter, const scf_scope_t* scope) {
  return StartWalk(iter, scope, Walk::kServices);
}
int scf_iter_service_pgs(scf_iter_t* iter, const scf_service_t* service) {
  return StartWalk(iter, service, Walk::kServicePGs);
}
int scf_iter_service_pgs_typed(scf_iter_t* iter, const scf_service_t* service, const char* type) {
  return Typed(StartWalk(iter, service, Walk::kServicePGs), iter, type);
}
int scf_iter_service_instances(scf_iter_t* iter, const scf_service_t* service) {
  return StartWalk(iter, service, Walk::kInstances);
}
int scf_iter_instance_pgs(scf_iter_t* iter, const scf_instance_t* instance) {
  return StartWalk(iter, instance, Walk::kInstancePGs);
}
int scf_iter_instance_pgs_typed(scf_iter_t* iter, const scf_instance_t* instance,
                                const char* type) {
  return Typed(StartWalk(iter, instance, Walk::kInstancePGs), iter, type);
}

int scf_iter_instance_pgs_composed(scf_iter_t* iter, const scf_instance_t* instance,
                                   const scf_snapshot_t* snapshot) {
  // The instance's groups (those of the snapshot's levels when one is given, the last
  // level first), then the service's groups of names not seen yet.
  if (snapshot != nullptr && !Ready(snapshot))
    return -1;
  const int started = StartWalk(iter, instance, Walk::kComposedPGs);
  if (started != 0)
    return started;
  const scf_handle_t* h = instance->handle;
  std::set<std::string> seen;
  auto add = [&](const std::vector<PropertyGroup>& pgs, Location at) {
    for (std::size_t i = 0; i < pgs.size(); ++i)
      if (seen.insert(pgs[i].name).second) {
        at.pg = static_cast<int>(i);
        iter->composed.push_back(at);
      }
  };
  if (snapshot != nullptr) {
    const Snapshot& snap = SnapshotAt(h, snapshot->at);
    for (std::size_t l = snap.levels.size(); l-- > 0;) {
      Location at = snapshot->at;
      at.level = static_cast<int>(l);
      add(snap.levels[l].pgs, at);
    }
  } else {
    add(InstanceAt(h, instance->at).pgs, instance->at);
    Location at = instance->at;
    at.instance = -1;
    add(ServiceAt(h, at).pgs, at);
  }
  return 0;
}

int scf_iter_instance_pgs_typed_composed(scf_iter_t* iter, const scf_instance_t* instance,
                                         const scf_snapshot_t* snapshot, const char* type) {
  return Typed(scf_iter_instance_pgs_composed(iter, instance, snapshot), iter, type);
}
int scf_iter_instance_snapshots(scf_iter_t* iter, const scf_instance_t* instance) {
  return StartWalk(iter, instance, Walk::kSnapshots);
}
int scf_iter_snaplevel_pgs(scf_iter_t* iter, const scf_snaplevel_t* level) {
  return StartWalk(iter, level, Walk::kLevelPGs);
}
int scf_iter_snaplevel_pgs_typed(scf_iter_t* iter, const scf_snaplevel_t* level, const char* type) {
  return Typed(StartWalk(iter, level, Walk::kLevelPGs), iter, type);
}
int scf_iter_pg_properties(scf_iter_t* iter, const scf_propertygroup_t* pg) {
  return StartWalk(iter, pg, Walk::kProperties);
}
int scf_iter_property_values(scf_iter_t* iter, const scf_property_t* property) {
  const int started = StartWalk(iter, property, Walk::kValues);
  if (started == 0)
    iter->values = PropertyAt(property->handle, property->at).values;
  return started;
}

int scf_iter_next_service(scf_iter_t* iter, scf_service_t* out) {
  const int ok = NextChild(iter, out, {Walk::kServices});
  if (ok != 1)
    return ok;
  const auto& services = Repo(iter->handle).services;
  if (iter->position >= services.size())
    return 0;
  Location at;
  at.service = static_cast<int>(iter->position++);
  Point(out, at);
  return 1;
}

int scf_iter_next_instance(scf_iter_t* iter, scf_instance_t* out) {
  const int ok = NextChild(iter, out, {Walk::kInstances});
  if (ok != 1)
    return ok;
  const auto& instances = ServiceAt(iter->handle, iter->parent).instances;
  if (iter->position >= instances.size())
    return 0;
  Location at = iter->parent;
  at.instance = static_cast<int>(iter->position++);
  Point(out, at);
  return 1;
}

int scf_iter_next_pg(scf_iter_t* iter, scf_propertygroup_t* out) {
  const int ok = NextChild(
      iter, out, {Walk::kServicePGs, Walk::kInstancePGs, Walk::kComposedPGs, Walk::kLevelPGs});
  if (ok != 1)
    return ok;
  while (true) {
    Location at;
    if (iter->walk == Walk::kComposedPGs) {
      if (iter->position >= iter->composed.size())
        return 0;
      at = iter->composed[iter->position++];
    } else {
      at = iter->parent;
      const std::vector<PropertyGroup>& pgs =
          iter->walk == Walk::kServicePGs    ? ServiceAt(iter->handle, at).pgs
          : iter->walk == Walk::kInstancePGs ? InstanceAt(iter->handle, at).pgs
                                             : LevelAt(iter->handle, at).pgs;
      if (iter->position >= pgs.size())
        return 0;
      at.pg = static_cast<int>(iter->position++);
    }
    if (!iter->typed || GroupAt(iter->handle, at).type == iter->type) {
      Point(out, at);
      return 1;
    }
  }
}

int scf_iter_next_snapshot(scf_iter_t* iter, scf_snapshot_t* out) {
  const int ok = NextChild(iter, out, {Walk::kSnapshots});
  if (ok != 1)
    return ok;
  const auto& snapshots = InstanceAt(iter->handle, iter->parent).snapshots;
  if (iter->position >= snapshots.size())
    return 0;
  Location at = iter->parent;
  at.snapshot = static_cast<int>(iter->position++);
  Point(out, at);
  return 1;
}

int scf_iter_next_property(scf_iter_t* iter, scf_property_t* out) {
  const int ok = NextChild(iter, out, {Walk::kProperties});
  if (ok != 1)
    return ok;
  const auto& properties = GroupAt(iter->handle, iter->parent).properties;
  if (iter->position >= properties.size())
    return 0;
  Location at = iter->parent;
  at.property = static_cast<int>(iter->position++);
  Point(out, at);
  return 1;
}

int scf_iter_next_value(scf_iter_t* iter, scf_value_t* out) {
  if (iter == nullptr || out == nullptr)
    return Fail(SCF_ERROR_INVALID_ARGUMENT);
  if (out->handle != iter->handle)
    return Fail(SCF_ERROR_HANDLE_MISMATCH);
  if (iter->walk != Walk::kValues)
    return Fail(iter->walk == Walk::kNone ? SCF_ERROR_NOT_SET : SCF_ERROR_INVALID_ARGUMENT);
  if (iter->position >= iter->values.size())
    return 0;
  out->value = iter->values[iter->position++];
  out->set = true;
  return 1;
}

// ---- names, types, flags

ssize_t scf_service_get_name(const scf_service_t* o, char* buf, size_t size) {
  if (!Ready(o))
    return -1;
  return CopyOut(ServiceAt(o->handle, o->at).name, buf, size);
}
ssize_t scf_pg_get_name(const scf_propertygroup_t* o, char* buf, size_t size) {
  if (!Ready(o))
    return -1;
  return CopyOut(GroupAt(o->handle, o->at).name, buf, size);
}
int scf_pg_get_flags(const scf_propertygroup_t* o, std::uint32_t* out) {
  if (out == nullptr)
    return Fail(SCF_ERROR_INVALID_ARGUMENT);
  if (!Ready(o))
    return -1;
  *out = GroupAt(o->handle, o->at).flags;
  return 0;
}
ssize_t scf_pg_get_type(const scf_propertygroup_t* o, char* buf, size_t size) {
  if (!Ready(o))
    return -1;
  return CopyOut(GroupAt(o->handle, o->at).type, buf, size);
}
ssize_t scf_instance_get_name(const scf_instance_t* o, char* buf, size_t size) {
  if (!Ready(o))
    return -1;
  return CopyOut(InstanceAt(o->handle, o->at).name, buf, size);
}
ssize_t scf_snapshot_get_name(const scf_snapshot_t* o, char* buf, size_t size) {
  if (!Ready(o))
    return -1;
  return CopyOut(SnapshotAt(o->handle, o->at).name, buf, size);
}
ssize_t scf_property_get_name(const scf_property_t* o, char* buf, size_t size) {
  if (!Ready(o))
    return -1;
  return CopyOut(PropertyAt(o->handle, o->at).name, buf, size);
}
int scf_property_type(const scf_property_t* o, scf_type_t* out) {
  if (out == nullptr)
    return Fail(SCF_ERROR_INVALID_ARGUMENT);
  if (!Ready(o))
    return -1;
  *out = PropertyAt(o->handle, o->at).type;
  return 0;
}
int scf_property_is_type(const scf_property_t* o, scf_type_t type) {
  if (!KnownType(type))
    return Fail(SCF_ERROR_INVALID_ARGUMENT);
  if (!Ready(o))
    return -1;
  return IsOfType(PropertyAt(o->handle, o->at).type, type) ? 0 : Fail(SCF_ERROR_TYPE_MISMATCH);
}

// ---- values

namespace {

const Value* SetValue(const scf_value_t* v) {
  if (v == nullptr)
    return Fail(SCF_ERROR_INVALID_ARGUMENT, static_cast<const Value*>(nullptr));
  if (!v->set)
    return Fail(SCF_ERROR_NOT_SET, static_cast<const Value*>(nullptr));
  return &v->value;
}

const Value* ValueOf(const scf_value_t* v, scf_type_t wanted) {
  const Value* value = SetValue(v);
  if (value != nullptr && !IsOfType(value->type, wanted))
    return Fail(SCF_ERROR_TYPE_MISMATCH, static_cast<const Value*>(nullptr));
  return value;
}

}  // namespace

int scf_value_get_boolean(const scf_value_t* v, std::uint8_t* out) {
  const Value* value = ValueOf(v, SCF_TYPE_BOOLEAN);
  if (value == nullptr)
    return -1;
  if (out != nullptr)
    *out = static_cast<std::uint8_t>(value->count);
  return 0;
}
int scf_value_get_count(const scf_value_t* v, std::uint64_t* out) {
  const Value* value = ValueOf(v, SCF_TYPE_COUNT);
  if (value == nullptr)
    return -1;
  if (out != nullptr)
    *out = value->count;
  return 0;
}
int scf_value_get_integer(const scf_value_t* v, std::int64_t* out) {
  const Value* value = ValueOf(v, SCF_TYPE_INTEGER);
  if (value == nullptr)
    return -1;
  if (out != nullptr)
    *out = value->integer;
  return 0;
}
int scf_value_get_time(const scf_value_t* v, std::int64_t* seconds, std::int32_t* nanos) {
  const Value* value = ValueOf(v, SCF_TYPE_TIME);
  if (value == nullptr)
    return -1;
  if (seconds != nullptr)
    *seconds = value->integer;
  if (nanos != nullptr)
    *nanos = value->nanoseconds;
  return 0;
}
ssize_t scf_value_get_astring(const scf_value_t* v, char* buf, size_t size) {
  const Value* value = ValueOf(v, SCF_TYPE_ASTRING);
  return value == nullptr ? -1 : CopyOut(value->text, buf, size);
}
ssize_t scf_value_get_ustring(const scf_value_t* v, char* buf, size_t size) {
  const Value* value = ValueOf(v, SCF_TYPE_USTRING);
  return value == nullptr ? -1 : CopyOut(value->text, buf, size);
}
ssize_t scf_value_get_opaque(const scf_value_t* v, void* buf, size_t size) {
  const Value* value = ValueOf(v, SCF_TYPE_OPAQUE);
  if (value == nullptr)
    return -1;
  if (buf == nullptr && size != 0)
    return Fail(SCF_ERROR_INVALID_ARGUMENT, ssize_t(-1));
  std::memcpy(buf, value->text.data(), std::min(size, value->text.size()));
  return static_cast<ssize_t>(value->text.size());
}
ssize_t scf_value_get_as_string(const scf_value_t* v, char* buf, size_t size) {
  const Value* value = SetValue(v);
  return value == nullptr ? -1 : CopyOut(ValueAsText(*value), buf, size);
}
ssize_t scf_value_get_as_string_typed(const scf_value_t* v, scf_type_t type, char* buf,
                                      size_t size) {
  if (!KnownType(type))
    return Fail(SCF_ERROR_INVALID_ARGUMENT, ssize_t(-1));
  const Value* value = ValueOf(v, type);
  return value == nullptr ? -1 : CopyOut(ValueAsText(*value), buf, size);
}
scf_type_t scf_value_type(const scf_value_t* v) {
  const Value* value = SetValue(v);
  return value == nullptr ? SCF_TYPE_INVALID : value->type;
}
scf_type_t scf_value_base_type(const scf_value_t* v) {
  const Value* value = SetValue(v);
  return value == nullptr ? SCF_TYPE_INVALID : BaseOf(value->type);
}
int scf_value_is_type(const scf_value_t* v, scf_type_t type) {
  if (!KnownType(type))
    return Fail(SCF_ERROR_INVALID_ARGUMENT);
  return ValueOf(v, type) == nullptr ? -1 : 0;
}
int scf_type_base_type(scf_type_t type, scf_type_t* out) {
  if (out == nullptr || !KnownType(type))
    return Fail(SCF_ERROR_INVALID_ARGUMENT);
  *out = BaseOf(type);
  return 0;
}

// ---- fetches by name and by parent

namespace {

template <class Source, class Target, class Find>
int Fetch(const Source* source, const char* name, Target* out, Find find) {
  if (name == nullptr || out == nullptr)
    return Fail(SCF_ERROR_INVALID_ARGUMENT);
  if (!Ready(source) || !SameHandle(source, out, out->handle))
    return -1;
  Location at = source->at;
  if (!find(source->handle, at))
    return Fail(SCF_ERROR_NOT_FOUND);
  Point(out, at);
  return 0;
}

}  // namespace

int scf_scope_get_service(const scf_scope_t* scope, const char* name, scf_service_t* out) {
  return Fetch(scope, name, out, [&](const scf_handle_t* h, Location& at) {
    at.service = IndexOf(Repo(h).services, name);
    return at.service >= 0;
  });
}
int scf_service_get_pg(const scf_service_t* s, const char* name, scf_propertygroup_t* out) {
  return Fetch(s, name, out, [&](const scf_handle_t* h, Location& at) {
    at.pg = IndexOf(ServiceAt(h, at).pgs, name);
    return at.pg >= 0;
  });
}
int scf_service_get_instance(const scf_service_t* s, const char* name, scf_instance_t* out) {
  return Fetch(s, name, out, [&](const scf_handle_t* h, Location& at) {
    at.instance = IndexOf(ServiceAt(h, at).instances, name);
    return at.instance >= 0;
  });
}
int scf_instance_get_pg(const scf_instance_t* i, const char* name, scf_propertygroup_t* out) {
  return Fetch(i, name, out, [&](const scf_handle_t* h, Location& at) {
    at.pg = IndexOf(InstanceAt(h, at).pgs, name);
    return at.pg >= 0;
  });
}
int scf_instance_get_pg_composed(const scf_instance_t* i, const scf_snapshot_t* snapshot,
                                 const char* name, scf_propertygroup_t* out) {
  if (snapshot != nullptr && !Ready(snapshot))
    return -1;
  return Fetch(i, name, out, [&](const scf_handle_t* h, Location& at) {
    if (snapshot != nullptr) {
      const Snapshot& snap = SnapshotAt(h, snapshot->at);
      for (std::size_t l = snap.levels.size(); l-- > 0;) {
        const int pg = IndexOf(snap.levels[l].pgs, name);
        if (pg >= 0) {
          at = snapshot->at;
          at.level = static_cast<int>(l);
          at.pg = pg;
          return true;
        }
      }
      return false;
    }
    at.pg = IndexOf(InstanceAt(h, at).pgs, name);
    if (at.pg >= 0)
      return true;
    at.instance = -1;
    at.pg = IndexOf(ServiceAt(h, at).pgs, name);
    return at.pg >= 0;
  });
}
int scf_instance_get_snapshot(const scf_instance_t* i, const char* name, scf_snapshot_t* out) {
  return Fetch(i, name, out, [&](const scf_handle_t* h, Location& at) {
    at.snapshot = IndexOf(InstanceAt(h, at).snapshots, name);
    return at.snapshot >= 0;
  });
}
int scf_snapshot_get_base_snaplevel(const scf_snapshot_t* s, scf_snaplevel_t* out) {
  return Fetch(s, "", out, [&](const scf_handle_t* h, Location& at) {
    if (SnapshotAt(h, at).levels.empty())
      return false;
    at.level = 0;
    return true;
  });
}
int scf_snaplevel_get_next_snaplevel(scf_snaplevel_t* level, scf_snaplevel_t* out) {
  return Fetch(static_cast<const scf_snaplevel_t*>(level), "", out,
               [&](const scf_handle_t* h, Location& at) {
                 if (static_cast<std::size_t>(at.level + 1) >= SnapshotAt(h, at).levels.size())
                   return false;
                 ++at.level;
                 return true;
               });
}
int scf_snaplevel_get_pg(const scf_snaplevel_t* l, const char* name, scf_propertygroup_t* out) {
  return Fetch(l, name, out, [&](const scf_handle_t* h, Location& at) {
    at.pg = IndexOf(LevelAt(h, at).pgs, name);
    return at.pg >= 0;
  });
}
int scf_pg_get_property(const scf_propertygroup_t* pg, const char* name, scf_property_t* out) {
  return Fetch(pg, name, out, [&](const scf_handle_t* h, Location& at) {
    at.property = IndexOf(GroupAt(h, at).properties, name);
    return at.property >= 0;
  });
}
int scf_pg_get_underlying_pg(const scf_propertygroup_t* pg, scf_propertygroup_t* out) {
  // An instance's group lies over the service's group of the same name.
  return Fetch(pg, "", out, [&](const scf_handle_t* h, Location& at) {
    if (at.instance < 0 || at.level >= 0)
      return false;
    const std::string& name = GroupAt(h, at).name;
    at.instance = -1;
    at.pg = IndexOf(ServiceAt(h, at).pgs, name.c_str());
    return at.pg >= 0;
  });
}

int scf_property_get_value(const scf_property_t* p, scf_value_t* out) {
  if (out == nullptr)
    return Fail(SCF_ERROR_INVALID_ARGUMENT);
  if (!Ready(p))
    return -1;
  if (out->handle != p->handle)
    return Fail(SCF_ERROR_HANDLE_MISMATCH);
  const std::vector<Value>& values = PropertyAt(p->handle, p->at).values;
  if (values.empty())
    return Fail(SCF_ERROR_NOT_FOUND);
  out->value = values.front();
  out->set = true;
  if (values.size() > 1)
    return Fail(SCF_ERROR_CONSTRAINT_VIOLATED);
  return 0;
}

namespace {

// A parent fetch: CONSTRAINT_VIOLATED when the parent is of another kind.
template <class Source, class Target, class Choose>
int Parent(const Source* source, Target* out, Choose choose) {
  if (out == nullptr)
    return Fail(SCF_ERROR_INVALID_ARGUMENT);
  if (!Ready(source) || !SameHandle(source, out, out->handle))
    return -1;
  Location at = source->at;
  if (!choose(at))
    return Fail(SCF_ERROR_CONSTRAINT_VIOLATED);
  Point(out, at);
  return 0;
}

}  // namespace

int scf_pg_get_parent_service(const scf_propertygroup_t* pg, scf_service_t* out) {
  return Parent(pg, out, [](Location& at) {
    if (at.instance >= 0)
      return false;
    at = Location{at.service};
    return true;
  });
}
int scf_pg_get_parent_instance(const scf_propertygroup_t* pg, scf_instance_t* out) {
  return Parent(pg, out, [](Location& at) {
    if (at.instance < 0 || at.level >= 0)
      return false;
    at = Location{at.service, at.instance};
    return true;
  });
}
int scf_pg_get_parent_snaplevel(const scf_propertygroup_t* pg, scf_snaplevel_t* out) {
  return Parent(pg, out, [](Location& at) {
    if (at.level < 0)
      return false;
    at.pg = -1;
    at.property = -1;
    return true;
  });
}
int scf_instance_get_parent(const scf_instance_t* i, scf_service_t* out) {
  return Parent(i, out, [](Location& at) {
    at = Location{at.service};
    return true;
  });
}
int scf_snapshot_get_parent(const scf_snapshot_t* s, scf_instance_t* out) {
  return Parent(s, out, [](Location& at) {
    at = Location{at.service, at.instance};
    return true;
  });
}
int scf_snaplevel_get_parent(const scf_snaplevel_t* l, scf_snapshot_t* out) {
  return Parent(l, out, [](Location& at) {
    at.level = -1;
    return true;
  });
}

// ---- FMRIs

ssize_t scf_scope_to_fmri(const scf_scope_t* o, char* buf, size_t size) {
  if (!Ready(o))
    return -1;
  return CopyOut("svc:", buf, size);
}
ssize_t scf_service_to_fmri(const scf_service_t* o, char* buf, size_t size) {
  if (!Ready(o))
    return -1;
  return CopyOut(ServiceFMRI(o->handle, o->at), buf, size);
}
ssize_t scf_instance_to_fmri(const scf_instance_t* o, char* buf, size_t size) {
  if (!Ready(o))
    return -1;
  return CopyOut(InstanceFMRI(o->handle, o->at), buf, size);
}
ssize_t scf_pg_to_fmri(const scf_propertygroup_t* o, char* buf, size_t size) {
  if (!Ready(o))
    return -1;
  return CopyOut(GroupFMRI(o->handle, o->at), buf, size);
}
ssize_t scf_property_to_fmri(const scf_property_t* o, char* buf, size_t size) {
  if (!Ready(o))
    return -1;
  return CopyOut(GroupFMRI(o->handle, o->at) + "/" + PropertyAt(o->handle, o->at).name, buf, size);
}

int scf_handle_decode_fmri(scf_handle_t* handle, const char* fmri, scf_scope_t* scope,
                           scf_service_t* service, scf_instance_t* instance,
                           scf_propertygroup_t* pg, scf_property_t* property, int /*flags*/) {
  // "svc:/<service>[:<instance>][/:properties/<pg>[/<property>]]"; every target given
  // must be reached by the text.
  if (handle == nullptr || fmri == nullptr)
    return Fail(SCF_ERROR_INVALID_ARGUMENT);
  if (!handle->bound)
    return Fail(SCF_ERROR_NOT_BOUND);
  std::string text(fmri);
  const std::string kPrefix = "svc:/";
  if (text.compare(0, kPrefix.size(), kPrefix) != 0)
    return Fail(SCF_ERROR_INVALID_ARGUMENT);
  text.erase(0, kPrefix.size());
  std::string groupPart;
  const std::size_t props = text.find("/:properties/");
  if (props != std::string::npos) {
    groupPart = text.substr(props + 13);
    text.erase(props);
  }
  std::string instanceName;
  const std::size_t colon = text.find(':');
  const bool hasInstance = colon != std::string::npos;
  if (hasInstance) {
    instanceName = text.substr(colon + 1);
    text.erase(colon);
  }
  std::string groupName = groupPart, propertyName;
  const std::size_t slash = groupPart.find('/');
  const bool hasProperty = slash != std::string::npos;
  if (hasProperty) {
    groupName = groupPart.substr(0, slash);
    propertyName = groupPart.substr(slash + 1);
  }
  const Repository& repo = Repo(handle);
  Location at;
  at.service = IndexOf(repo.services, text.c_str());
  if (at.service < 0)
    return Fail(SCF_ERROR_NOT_FOUND);
  if (hasInstance) {
    at.instance = IndexOf(ServiceAt(handle, at).instances, instanceName.c_str());
    if (at.instance < 0)
      return Fail(SCF_ERROR_NOT_FOUND);
  }
  if (props != std::string::npos) {
    at.pg = IndexOf(hasInstance ? InstanceAt(handle, at).pgs : ServiceAt(handle, at).pgs,
                    groupName.c_str());
    if (at.pg < 0)
      return Fail(SCF_ERROR_NOT_FOUND);
    if (hasProperty) {
      at.property = IndexOf(GroupAt(handle, at).properties, propertyName.c_str());
      if (at.property < 0)
        return Fail(SCF_ERROR_NOT_FOUND);
    }
  }
  if ((instance != nullptr && !hasInstance) || (pg != nullptr && at.pg < 0) ||
      (property != nullptr && at.property < 0))
    return Fail(SCF_ERROR_CONSTRAINT_VIOLATED);
  auto point = [&](ObjectBase* o, Location l) {
    if (o != nullptr)
      Point(o, l);
  };
  point(scope, Location{});
  point(service, Location{at.service});
  point(instance, Location{at.service, at.instance});
  point(pg, Location{at.service, at.instance, -1, -1, at.pg});
  point(property, at);
  return 0;
}

// ---- the rest

ssize_t scf_myname(scf_handle_t* handle, char* /*buf*/, size_t /*size*/) {
  // Nothing on this machine runs as a service instance.
  if (handle == nullptr)
    return Fail(SCF_ERROR_INVALID_ARGUMENT, ssize_t(-1));
  return Fail(SCF_ERROR_NOT_SET, ssize_t(-1));
}

ssize_t scf_limit(std::uint32_t code) {
  switch (code) {
    case SCF_LIMIT_MAX_NAME_LENGTH:
      return static_cast<ssize_t>(kMaxNameLength);
    case SCF_LIMIT_MAX_VALUE_LENGTH:
      return static_cast<ssize_t>(kMaxValueLength);
    case SCF_LIMIT_MAX_PG_TYPE_LENGTH:
      return static_cast<ssize_t>(kMaxPGTypeLength);
    case SCF_LIMIT_MAX_FMRI_LENGTH:
      return static_cast<ssize_t>(kMaxFMRILength);
    default:
      return Fail(SCF_ERROR_INVALID_ARGUMENT, ssize_t(-1));
  }
}

scf_error_t scf_error() {
  return t_error;
}

const char* scf_strerror(scf_error_t code) {
  switch (code) {
    case SCF_ERROR_NONE:
      return "no error";
    case SCF_ERROR_NOT_BOUND:
      return "handle not bound";
    case SCF_ERROR_NOT_SET:
      return "cannot use unset argument";
    case SCF_ERROR_NOT_FOUND:
      return "entity not found";
    case SCF_ERROR_TYPE_MISMATCH:
      return "type does not match value";
    case SCF_ERROR_IN_USE:
      return "cannot modify while in-use";
    case SCF_ERROR_CONNECTION_BROKEN:
      return "connection to repository broken";
    case SCF_ERROR_INVALID_ARGUMENT:
      return "invalid argument";
    case SCF_ERROR_NO_MEMORY:
      return "no memory available";
    case SCF_ERROR_CONSTRAINT_VIOLATED:
      return "required constraint not met";
    case SCF_ERROR_EXISTS:
      return "object already exists";
    case SCF_ERROR_NO_SERVER:
      return "repository tree not found";
    case SCF_ERROR_NO_RESOURCES:
      return "out of resources";
    case SCF_ERROR_PERMISSION_DENIED:
      return "permission denied";
    case SCF_ERROR_BACKEND_ACCESS:
      return "repository tree unreadable";
    case SCF_ERROR_HANDLE_MISMATCH:
      return "objects of different handles";
    case SCF_ERROR_HANDLE_DESTROYED:
      return "object bound to destroyed handle";
    case SCF_ERROR_VERSION_MISMATCH:
      return "incompatible library version";
  }
  return "unknown error";
}

}  // namespace SmfRepository

}  // namespace orv::system

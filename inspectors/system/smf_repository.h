#pragma once

// The service configuration library of this machine: the calls the SMF inspectors make
// (handles, the "localhost" scope, services, instances, snapshots, snap levels, property
// groups, properties, values, iterators, names, FMRIs, error codes), answered from a
// repository tree of plain text files under a settable root. Linux has no service
// management facility; on a machine without the tree the binding does not open
// (smf_api.h) and the inspectors have no value.
//
// The tree: every regular file directly in the root whose name does not start with "."
// is read, in byte order of the file names, as one text of lines. A line is a list of
// tokens separated by spaces or tabs: a bare token (no space, tab, '"' or '#'), or a
// double-quoted one in which \\, \", \n and \t stand for a backslash, a quote, a line feed
// and a tab. Empty lines and lines whose first token starts with "#" are comments.
//
//   service <name>                     a service of the scope
//   instance <name>                    an instance of the last service
//   snapshot <name>                    a snapshot of the last instance
//   level                              the next snap level of the last snapshot
//   pg <name> <type> [<flags>]         a property group of the last service, instance
//                                      or level line (whichever came last); flags a
//                                      decimal 32-bit number, 0 when absent
//   property <name> <type> [<value>...]  a property of the last pg, with its values
//
// Types: boolean count integer time astring opaque ustring uri fmri host hostname
// net_address_v4 net_address_v6. Value texts: boolean "true" or "false"; count a decimal
// number below 2^64; integer an optional "-" and decimal digits within 64 bits; time a
// decimal number of seconds (optional "-", whole part within 64 bits, optional "." and 1
// to 9 digits), held as whole seconds rounded down and nanoseconds 0 to 999999999 (-0.5
// is -1 and 500000000); opaque an even number of hexadecimal digits; every other type its text as
// is. Names hold at most kMaxNameLength bytes and no control character; a service name has no ":",
// other names no ":" and no "/"; a name is unique among its siblings. Values and types
// hold at most kMaxValueLength and kMaxPGTypeLength bytes. A line that breaks this form
// makes the whole tree unreadable: binding fails with SCF_ERROR_BACKEND_ACCESS and no
// part of it is served. Children come in file order.
//
// Example tree file:
//   service system/cron
//   pg general framework
//   property entity_stability astring Unstable
//   instance default
//   pg general framework
//   property enabled boolean true
//   snapshot running
//   level
//   pg start method 1
//   property exec astring "/usr/sbin/cron -n"
//
// FMRIs: "svc:/<service>", "svc:/<service>:<instance>", then "/:properties/<pg>" and
// "/<property>"; the scope's is "svc:".
//
// Calls: named and typed as the published library's; the binding (smf_api.h) hands their
// addresses out by index. Results follow it: 0 or a length for success, -1 (or null) for
// failure with the code for scf_error() set for the calling thread; the iterators' next
// calls answer 1, 0 (no more) or -1. The tree is read when a handle binds and is held,
// unchanged, until it unbinds; objects fetched through a handle are reset by unbinding.
// Objects and iterators are destroyed before their handle.
//
// Threads: a handle and its objects belong to one thread at a time; the error code is
// per thread. SetSmfRepositoryRoot (smf_api.h) before evaluations start.

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace orv::system {

namespace SmfRepository {

// The library's names for its codes.
enum scf_error_t : int {
  SCF_ERROR_NONE = 1000,
  SCF_ERROR_NOT_BOUND = 1001,
  SCF_ERROR_NOT_SET = 1002,
  SCF_ERROR_NOT_FOUND = 1003,
  SCF_ERROR_TYPE_MISMATCH = 1004,
  SCF_ERROR_IN_USE = 1005,
  SCF_ERROR_CONNECTION_BROKEN = 1006,
  SCF_ERROR_INVALID_ARGUMENT = 1007,
  SCF_ERROR_NO_MEMORY = 1008,
  SCF_ERROR_CONSTRAINT_VIOLATED = 1009,
  SCF_ERROR_EXISTS = 1010,
  SCF_ERROR_NO_SERVER = 1011,
  SCF_ERROR_NO_RESOURCES = 1012,
  SCF_ERROR_PERMISSION_DENIED = 1013,
  SCF_ERROR_BACKEND_ACCESS = 1014,
  SCF_ERROR_HANDLE_MISMATCH = 1015,
  SCF_ERROR_HANDLE_DESTROYED = 1016,
  SCF_ERROR_VERSION_MISMATCH = 1017,
};

enum scf_type_t : int {
  SCF_TYPE_INVALID = 0,
  SCF_TYPE_BOOLEAN = 1,
  SCF_TYPE_COUNT = 2,
  SCF_TYPE_INTEGER = 3,
  SCF_TYPE_TIME = 4,
  SCF_TYPE_ASTRING = 5,
  SCF_TYPE_OPAQUE = 6,
  SCF_TYPE_USTRING = 100,
  SCF_TYPE_URI = 200,
  SCF_TYPE_FMRI = 201,
  SCF_TYPE_HOST = 300,
  SCF_TYPE_HOSTNAME = 301,
  SCF_TYPE_NET_ADDR_V4 = 302,
  SCF_TYPE_NET_ADDR_V6 = 303,
};

using scf_version_t = unsigned long;
constexpr scf_version_t SCF_VERSION = 1;
constexpr const char* SCF_SCOPE_LOCAL = "localhost";
constexpr std::uint32_t SCF_PG_FLAG_NONPERSISTENT = 0x1;

// The codes of scf_limit, as the library numbers them.
constexpr std::uint32_t SCF_LIMIT_MAX_NAME_LENGTH = static_cast<std::uint32_t>(-2000);
constexpr std::uint32_t SCF_LIMIT_MAX_VALUE_LENGTH = static_cast<std::uint32_t>(-2001);
constexpr std::uint32_t SCF_LIMIT_MAX_PG_TYPE_LENGTH = static_cast<std::uint32_t>(-2002);
constexpr std::uint32_t SCF_LIMIT_MAX_FMRI_LENGTH = static_cast<std::uint32_t>(-2003);

constexpr std::size_t kMaxNameLength = 119;
constexpr std::size_t kMaxValueLength = 4095;
constexpr std::size_t kMaxPGTypeLength = 119;
constexpr std::size_t kMaxFMRILength = 1024;

// ---- The repository as read from the tree (pure data).

struct Value {
  scf_type_t type = SCF_TYPE_INVALID;
  std::uint64_t count = 0;   // boolean (0 or 1) and count
  std::int64_t integer = 0;  // integer, and the seconds of a time
  std::int32_t nanoseconds = 0;
  std::string text;  // the string types; the bytes of an opaque value
  bool operator==(const Value&) const = default;
};
struct Property {
  std::string name;
  scf_type_t type = SCF_TYPE_INVALID;
  std::vector<Value> values;
};
struct PropertyGroup {
  std::string name;
  std::string type;
  std::uint32_t flags = 0;
  std::vector<Property> properties;
};
struct Snaplevel {
  std::vector<PropertyGroup> pgs;
};
struct Snapshot {
  std::string name;
  std::vector<Snaplevel> levels;
};
struct Instance {
  std::string name;
  std::vector<PropertyGroup> pgs;
  std::vector<Snapshot> snapshots;
};
struct Service {
  std::string name;
  std::vector<PropertyGroup> pgs;
  std::vector<Instance> instances;
};
struct Repository {
  std::vector<Service> services;
};

// One file's text added to repository (pure). False and *error ("line N: why") when a line
// breaks the form; the repository is then partly filled and must be dropped.
bool ParseRepositoryText(const std::string& text, Repository& repository, std::string* error);
// Every file of the tree under root, in name order. False when the folder cannot be read
// (*code SCF_ERROR_NO_SERVER) or a file cannot be read or parsed (SCF_ERROR_BACKEND_ACCESS).
bool ReadRepositoryTree(const std::string& root, Repository& repository, scf_error_t* code);

// The value text of one property line for a type (pure); false when it breaks the form.
bool ParseValueText(scf_type_t type, const std::string& text, Value& value);
// The type of a type name of the tree, SCF_TYPE_INVALID for any other text.
scf_type_t TypeOfName(const std::string& name);
// The text scf_value_get_as_string gives for a value.
std::string ValueAsText(const Value& value);

// ---- The calls.

struct scf_handle_t;
struct scf_scope_t;
struct scf_service_t;
struct scf_instance_t;
struct scf_snapshot_t;
struct scf_snaplevel_t;
struct scf_propertygroup_t;
struct scf_property_t;
struct scf_value_t;
struct scf_iter_t;

// The folder scf_handle_bind reads (the binding, smf_api.h, sets it when it opens).
std::string& BoundRoot();
// How many handles are bound now (in the process).
std::int64_t BoundHandles();

// Sets the calling thread's code, as the calls do on failure (for replacement calls in
// tests).
void SetError(scf_error_t code);

scf_handle_t* scf_handle_create(scf_version_t version);
scf_scope_t* scf_scope_create(scf_handle_t* handle);
scf_service_t* scf_service_create(scf_handle_t* handle);
scf_propertygroup_t* scf_pg_create(scf_handle_t* handle);
scf_instance_t* scf_instance_create(scf_handle_t* handle);
scf_snapshot_t* scf_snapshot_create(scf_handle_t* handle);
scf_snaplevel_t* scf_snaplevel_create(scf_handle_t* handle);
scf_property_t* scf_property_create(scf_handle_t* handle);
scf_value_t* scf_value_create(scf_handle_t* handle);
void scf_handle_destroy(scf_handle_t* handle);
void scf_scope_destroy(scf_scope_t* scope);
void scf_service_destroy(scf_service_t* service);
void scf_pg_destroy(scf_propertygroup_t* pg);
void scf_instance_destroy(scf_instance_t* instance);
void scf_snapshot_destroy(scf_snapshot_t* snapshot);
void scf_snaplevel_destroy(scf_snaplevel_t* level);
void scf_property_destroy(scf_property_t* property);
void scf_value_destroy(scf_value_t* value);
int scf_handle_bind(scf_handle_t* handle);
int scf_handle_unbind(scf_handle_t* handle);
int scf_handle_get_scope(scf_handle_t* handle, const char* name, scf_scope_t* out);
scf_iter_t* scf_iter_create(scf_handle_t* handle);
void scf_iter_destroy(scf_iter_t* iter);
void scf_iter_reset(scf_iter_t* iter);
int scf_iter_scope_services(scf_iter_t* iter, const scf_scope_t* scope);
int scf_iter_service_pgs(scf_iter_t* iter, const scf_service_t* service);
int scf_iter_service_pgs_typed(scf_iter_t* iter, const scf_service_t* service, const char* type);
int scf_iter_service_instances(scf_iter_t* iter, const scf_service_t* service);
int scf_iter_instance_pgs(scf_iter_t* iter, const scf_instance_t* instance);
int scf_iter_instance_pgs_typed(scf_iter_t* iter, const scf_instance_t* instance, const char* type);
int scf_iter_instance_pgs_composed(scf_iter_t* iter, const scf_instance_t* instance,
                                   const scf_snapshot_t* snapshot);
int scf_iter_instance_pgs_typed_composed(scf_iter_t* iter, const scf_instance_t* instance,
                                         const scf_snapshot_t* snapshot, const char* type);
int scf_iter_instance_snapshots(scf_iter_t* iter, const scf_instance_t* instance);
int scf_iter_snaplevel_pgs(scf_iter_t* iter, const scf_snaplevel_t* level);
int scf_iter_snaplevel_pgs_typed(scf_iter_t* iter, const scf_snaplevel_t* level, const char* type);
int scf_iter_pg_properties(scf_iter_t* iter, const scf_propertygroup_t* pg);
int scf_iter_property_values(scf_iter_t* iter, const scf_property_t* property);
int scf_iter_next_service(scf_iter_t* iter, scf_service_t* out);
int scf_iter_next_pg(scf_iter_t* iter, scf_propertygroup_t* out);
int scf_iter_next_instance(scf_iter_t* iter, scf_instance_t* out);
int scf_iter_next_snapshot(scf_iter_t* iter, scf_snapshot_t* out);
int scf_iter_next_property(scf_iter_t* iter, scf_property_t* out);
int scf_iter_next_value(scf_iter_t* iter, scf_value_t* out);
ssize_t scf_service_get_name(const scf_service_t* service, char* buf, size_t size);
ssize_t scf_pg_get_name(const scf_propertygroup_t* pg, char* buf, size_t size);
int scf_pg_get_flags(const scf_propertygroup_t* pg, std::uint32_t* out);
ssize_t scf_pg_get_type(const scf_propertygroup_t* pg, char* buf, size_t size);
ssize_t scf_instance_get_name(const scf_instance_t* instance, char* buf, size_t size);
ssize_t scf_snapshot_get_name(const scf_snapshot_t* snapshot, char* buf, size_t size);
ssize_t scf_property_get_name(const scf_property_t* property, char* buf, size_t size);
int scf_property_type(const scf_property_t* property, scf_type_t* out);
int scf_property_is_type(const scf_property_t* property, scf_type_t type);
int scf_value_get_boolean(const scf_value_t* value, std::uint8_t* out);
int scf_value_get_count(const scf_value_t* value, std::uint64_t* out);
int scf_value_get_integer(const scf_value_t* value, std::int64_t* out);
int scf_value_get_time(const scf_value_t* value, std::int64_t* seconds, std::int32_t* nanos);
ssize_t scf_value_get_astring(const scf_value_t* value, char* buf, size_t size);
ssize_t scf_value_get_ustring(const scf_value_t* value, char* buf, size_t size);
ssize_t scf_value_get_opaque(const scf_value_t* value, void* buf, size_t size);
ssize_t scf_value_get_as_string(const scf_value_t* value, char* buf, size_t size);
ssize_t scf_value_get_as_string_typed(const scf_value_t* value, scf_type_t type, char* buf,
                                      size_t size);
scf_type_t scf_value_type(const scf_value_t* value);
scf_type_t scf_value_base_type(const scf_value_t* value);
int scf_value_is_type(const scf_value_t* value, scf_type_t type);
int scf_scope_get_service(const scf_scope_t* scope, const char* name, scf_service_t* out);
int scf_service_get_pg(const scf_service_t* service, const char* name, scf_propertygroup_t* out);
int scf_service_get_instance(const scf_service_t* service, const char* name, scf_instance_t* out);
int scf_instance_get_pg(const scf_instance_t* instance, const char* name, scf_propertygroup_t* out);
int scf_instance_get_pg_composed(const scf_instance_t* instance, const scf_snapshot_t* snapshot,
                                 const char* name, scf_propertygroup_t* out);
int scf_instance_get_snapshot(const scf_instance_t* instance, const char* name,
                              scf_snapshot_t* out);
int scf_snapshot_get_base_snaplevel(const scf_snapshot_t* snapshot, scf_snaplevel_t* out);
int scf_snaplevel_get_next_snaplevel(scf_snaplevel_t* level, scf_snaplevel_t* out);
int scf_snaplevel_get_pg(const scf_snaplevel_t* level, const char* name, scf_propertygroup_t* out);
int scf_pg_get_property(const scf_propertygroup_t* pg, const char* name, scf_property_t* out);
int scf_pg_get_underlying_pg(const scf_propertygroup_t* pg, scf_propertygroup_t* out);
int scf_property_get_value(const scf_property_t* property, scf_value_t* out);
int scf_pg_get_parent_service(const scf_propertygroup_t* pg, scf_service_t* out);
int scf_pg_get_parent_instance(const scf_propertygroup_t* pg, scf_instance_t* out);
int scf_pg_get_parent_snaplevel(const scf_propertygroup_t* pg, scf_snaplevel_t* out);
int scf_instance_get_parent(const scf_instance_t* instance, scf_service_t* out);
int scf_snapshot_get_parent(const scf_snapshot_t* snapshot, scf_instance_t* out);
int scf_snaplevel_get_parent(const scf_snaplevel_t* level, scf_snapshot_t* out);
ssize_t scf_scope_to_fmri(const scf_scope_t* scope, char* buf, size_t size);
ssize_t scf_service_to_fmri(const scf_service_t* service, char* buf, size_t size);
ssize_t scf_instance_to_fmri(const scf_instance_t* instance, char* buf, size_t size);
ssize_t scf_pg_to_fmri(const scf_propertygroup_t* pg, char* buf, size_t size);
ssize_t scf_property_to_fmri(const scf_property_t* property, char* buf, size_t size);
int scf_handle_decode_fmri(scf_handle_t* handle, const char* fmri, scf_scope_t* scope,
                           scf_service_t* service, scf_instance_t* instance,
                           scf_propertygroup_t* pg, scf_property_t* property, int flags);
int scf_type_base_type(scf_type_t type, scf_type_t* out);
ssize_t scf_myname(scf_handle_t* handle, char* buf, size_t size);
ssize_t scf_limit(std::uint32_t code);
scf_error_t scf_error();
const char* scf_strerror(scf_error_t code);

}  // namespace SmfRepository

}  // namespace orv::system

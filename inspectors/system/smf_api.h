#pragma once

// SCF_API: the service configuration library's calls by index. The library is the
// repository layer of smf_repository.h, linked in; "opening" it means finding its tree:
// the folder SetSmfRepositoryRoot named, else the first of "/lib/libscf.so" and
// "/lib/amd64/libscf.so" that is a folder. SCF_API::the() looks again on every call until
// one is found (a tree missing at one call is tried again at the next) and raises
// SCF_APIOpenError while none is; the SMF inspectors take that for a machine without the
// facility (no value). Once open the binding stays open until SetSmfRepositoryRoot, or
// until its folder is gone while no handle is bound; objects of a bound handle keep the
// tree as it was read.
//
// getSym(index) hands out the address of the call at that index of SymIndex (the list
// ORV_SCF_SYMBOLS, in index order); scfCall<SCF_API::name>() gives it typed. A test may
// put a call of its own in a slot (ScopedScfSymbol) to make the library fail as the real
// one can; a slot left empty makes the() raise SCF_APISymError.
//
// Example:
//   auto create = scfCall<SCF_API::scf_handle_create>();
//   SmfRepository::scf_handle_t* h = create(SmfRepository::SCF_VERSION);
//
// Threads: the evaluating thread; SetSmfRepositoryRoot and slot replacements before
// evaluations start (or between them, in tests).

#include <string>

#include "foundation/base/bytes/data.h"
#include "inspectors/system/smf_repository.h"
#include "relevance/types/inspector_defined_error.h"

// clang-format off
// The library's calls in binding order: the position is the SymIndex.
#define ORV_SCF_SYMBOLS(X)                                                                   \
  X(scf_handle_create) X(scf_scope_create) X(scf_service_create) X(scf_pg_create)            \
  X(scf_instance_create) X(scf_snapshot_create) X(scf_snaplevel_create)                      \
  X(scf_property_create) X(scf_value_create) X(scf_handle_destroy) X(scf_scope_destroy)      \
  X(scf_service_destroy) X(scf_pg_destroy) X(scf_instance_destroy) X(scf_snapshot_destroy)   \
  X(scf_snaplevel_destroy) X(scf_property_destroy) X(scf_value_destroy) X(scf_handle_bind)   \
  X(scf_handle_unbind) X(scf_handle_get_scope) X(scf_iter_create) X(scf_iter_destroy)        \
  X(scf_iter_reset) X(scf_iter_scope_services) X(scf_iter_service_pgs)                       \
  X(scf_iter_service_pgs_typed) X(scf_iter_service_instances) X(scf_iter_instance_pgs)       \
  X(scf_iter_instance_pgs_typed) X(scf_iter_instance_pgs_composed)                           \
  X(scf_iter_instance_pgs_typed_composed) X(scf_iter_instance_snapshots)                     \
  X(scf_iter_snaplevel_pgs) X(scf_iter_snaplevel_pgs_typed) X(scf_iter_pg_properties)        \
  X(scf_iter_property_values) X(scf_iter_next_service) X(scf_iter_next_pg)                   \
  X(scf_iter_next_instance) X(scf_iter_next_snapshot) X(scf_iter_next_property)              \
  X(scf_iter_next_value) X(scf_service_get_name) X(scf_pg_get_name) X(scf_pg_get_flags)      \
  X(scf_pg_get_type) X(scf_instance_get_name) X(scf_snapshot_get_name)                       \
  X(scf_property_get_name) X(scf_property_type) X(scf_property_is_type)                      \
  X(scf_value_get_boolean) X(scf_value_get_count) X(scf_value_get_integer)                   \
  X(scf_value_get_time) X(scf_value_get_astring) X(scf_value_get_ustring)                    \
  X(scf_value_get_opaque) X(scf_value_get_as_string) X(scf_value_get_as_string_typed)        \
  X(scf_value_type) X(scf_value_base_type) X(scf_value_is_type) X(scf_scope_get_service)     \
  X(scf_service_get_pg) X(scf_service_get_instance) X(scf_instance_get_pg)                   \
  X(scf_instance_get_pg_composed) X(scf_instance_get_snapshot)                               \
  X(scf_snapshot_get_base_snaplevel) X(scf_snaplevel_get_next_snaplevel)                     \
  X(scf_snaplevel_get_pg) X(scf_pg_get_property) X(scf_pg_get_underlying_pg)                 \
  X(scf_property_get_value) X(scf_pg_get_parent_service) X(scf_pg_get_parent_instance)       \
  X(scf_pg_get_parent_snaplevel) X(scf_instance_get_parent) X(scf_snapshot_get_parent)       \
  X(scf_snaplevel_get_parent) X(scf_scope_to_fmri) X(scf_service_to_fmri)                    \
  X(scf_instance_to_fmri) X(scf_pg_to_fmri) X(scf_property_to_fmri)                          \
  X(scf_handle_decode_fmri) X(scf_type_base_type) X(scf_myname) X(scf_limit) X(scf_error)    \
  X(scf_strerror)

namespace orv::system {

// clang-format on

class SCF_APIAccessFailure : public types::InspectorDefinedError {};

class SCF_APIOpenError : public SCF_APIAccessFailure {
 public:
  base::ConstData Message() const override {
    return base::ConstData("Can not open Solaris SCF library");
  }
};

class SCF_APISymError : public SCF_APIAccessFailure {
 public:
  base::ConstData Message() const override {
    return base::ConstData("Symbol(s) missing from Solaris SCF library");
  }
};

class SCF_API {
 public:
  enum SymIndex : int {
#define ORV_SCF_INDEX(name) name,
    ORV_SCF_SYMBOLS(ORV_SCF_INDEX)
#undef ORV_SCF_INDEX
        kSymCount
  };

  // The process-wide binding, opened (see above). SCF_APIOpenError, SCF_APISymError.
  static SCF_API& the();
  // The same object as it is, not opened again and never raising: for releasing what was
  // made while it was open (destructors must not fail because the tree went away).
  static SCF_API& loaded() {
    return instance();
  }

  // The address at index; null for an index outside the list.
  void* getSym(int index) const;
  bool isOpen() const {
    return !root_.empty();
  }
  // The folder of the tree; empty while closed.
  const std::string& root() const {
    return root_;
  }

  // Test seam: the call in a slot, returning the one that was there (null: the slot is
  // left empty, and the() raises SCF_APISymError until it is filled again).
  void* replaceSym(SymIndex index, void* address);

 private:
  friend class ScopedScfSymbol;
  friend void SetSmfRepositoryRoot(const std::string& root);
  SCF_API();
  // The object, opened or not.
  static SCF_API& instance();
  void open();

  std::string root_;
  void* symbols_[kSymCount];
};
static_assert(SCF_API::kSymCount == 93, "the binding lists the library's 93 calls");

// "" goes back to the default folders. Closes the binding, which opens again at the next
// SCF_API::the().
void SetSmfRepositoryRoot(const std::string& root);

// The call at I with its own signature.
template <SCF_API::SymIndex I>
struct ScfSymbolType;
#define ORV_SCF_TYPE(name)                       \
  template <>                                    \
  struct ScfSymbolType<SCF_API::name> {          \
    using type = decltype(&SmfRepository::name); \
  };
ORV_SCF_SYMBOLS(ORV_SCF_TYPE)
#undef ORV_SCF_TYPE

template <SCF_API::SymIndex I>
typename ScfSymbolType<I>::type scfCall() {
  return reinterpret_cast<typename ScfSymbolType<I>::type>(SCF_API::the().getSym(I));
}

// A releasing call (destroy, unbind) through loaded(): skipped when the slot is empty.
template <SCF_API::SymIndex I, class... A>
void scfRelease(A... args) noexcept {
  auto call = reinterpret_cast<typename ScfSymbolType<I>::type>(SCF_API::loaded().getSym(I));
  if (call != nullptr)
    call(args...);
}

// A call of a test's own in one slot while the object lives.
class ScopedScfSymbol {
 public:
  template <SCF_API::SymIndex I>
  static ScopedScfSymbol Replace(typename ScfSymbolType<I>::type call) {
    return ScopedScfSymbol(I, reinterpret_cast<void*>(call));
  }
  ScopedScfSymbol(SCF_API::SymIndex index, void* address);
  ScopedScfSymbol(ScopedScfSymbol&& other) noexcept;
  ScopedScfSymbol(const ScopedScfSymbol&) = delete;
  ScopedScfSymbol& operator=(const ScopedScfSymbol&) = delete;
  ~ScopedScfSymbol();

 private:
  SCF_API::SymIndex index_;
  void* previous_;
  bool active_;
};

}  // namespace orv::system

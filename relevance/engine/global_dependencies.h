#pragma once
// Global dependencies: machine-wide facts that inspector results depend on (the current
// date, the time zone, the computer name, the computer id, ...), each registered once
// under a name with a function that feeds the fact's current state into a Fingerprinter.
//
//   GlobalDependency                 one registered fact: name, number, fingerprint function
//   GlobalDependencyRegistrationBlock  the registrant's storage for one GlobalDependency
//   Register_Global_Dependency /
//   Unregister_Global_Dependency     add and remove a dependency (static initialisation and
//                                    destruction)
//   LookupGlobalDependency           the dependency with a number, or null
//   Fingerprint_Global               for inspectors: "this result used that fact"
//   DependencyNode                   the static object that registers one dependency
//   DependsOn<node>                  a registration's dependency function for that node
//
// A fingerprinted evaluation does not hash a global fact when it is used: it records one
// bit for it in the fingerprint's globals word, and the fact is hashed only when the
// fingerprint's check value is computed or verified (FingerprintGlobalBits,
// evaluation_fingerprint.h). That keeps SeemsUnchanged cheap and lets one changed fact
// invalidate every fingerprint that used it. Only 31 bits exist: a dependency numbered 31
// or above is hashed into the sum at once instead.
//
// Numbers are positions in the list sorted by name (unsigned bytes, a proper prefix
// first), assigned lazily on first use after any change, so the registration order does
// not matter. Fingerprints record the numbers, so a fingerprint is only meaningful in the
// process (and set of registered dependencies) that made it.
//
// Lifetimes and threads. Registration and unregistration happen on one thread during
// static initialisation and destruction; the name's characters stay owned by the
// registrant (a string literal). Evaluations on any thread may number the list on first
// use: that step is locked, every later read takes no lock. At process exit the list is
// freed; lookups then find nothing and unregistration does nothing.
//
// Example (a module that owns the computer name):
//   void FingerprintComputerName(Fingerprinter& f) { f.Accumulate(ConstData(CurrentName())); }
//   DependencyNode computerNameDependency("StableComputerNameProperties",
//                                         &FingerprintComputerName);
//   GlobalProperty<inspector_string> name("computer name", "computer names", &ComputerName,
//                                         &DependsOn<computerNameDependency>);

#include <cstddef>
#include <cstdint>

#include "foundation/base/bytes/data.h"
#include "foundation/base/errors/debuggable_exception.h"
#include "relevance/engine/evaluation_fingerprint.h"

namespace orv::relevance_engine {

class GlobalDependency {
 public:
  using FingerprintFunction = void (*)(Fingerprinter& fingerprinter);

  GlobalDependency(base::ConstData dependencyName, FingerprintFunction function)
      : name(dependencyName), fingerprint(function) {}

  // Sorts the registered list by name when a change left it unsorted.
  static void SortDependencies();
  // Sorts, then gives every dependency its index in the sorted list as number.
  static void FixDependencyNumbers();

  base::ConstData name;      // borrowed from the registrant
  std::uint32_t number = 0;  // valid after FixDependencyNumbers
  FingerprintFunction fingerprint;
};

// The registrant's storage for one dependency; opaque. DependencyNode holds one.
struct GlobalDependencyRegistrationBlock {
  alignas(std::max_align_t) unsigned char bytes[256];
};

// The smallest block Register_Global_Dependency accepts.
inline constexpr std::uint32_t kGlobalDependencyBlockMinimum = 32;
static_assert(sizeof(GlobalDependency) <= kGlobalDependencyBlockMinimum);

// A null block or one smaller than kGlobalDependencyBlockMinimum bytes.
class GlobalDependencyRegistrationBlockTooSmall : public base::DebuggableException {};

// Builds the dependency in block and adds it to the process-wide list. name is
// NUL-terminated and must outlive the registration.
void Register_Global_Dependency(GlobalDependencyRegistrationBlock* block, std::uint32_t blockSize,
                                const char* name, GlobalDependency::FingerprintFunction function);
// Removes every registered dependency with the name of block's dependency.
void Unregister_Global_Dependency(GlobalDependencyRegistrationBlock* block);

// The dependency numbered number; null beyond the list or after the list was freed.
const GlobalDependency* LookupGlobalDependency(std::uint32_t number);

// Fingerprinter::AccumulateGlobalDependency of the dependency registered in block.
void Fingerprint_Global(Fingerprinter* fingerprinter,
                        const GlobalDependencyRegistrationBlock* block);

// Registers a dependency for as long as the object lives; a static object of the module
// that owns the fact. Neither copied nor moved: the list keeps its address.
class DependencyNode {
 public:
  DependencyNode(const char* name, GlobalDependency::FingerprintFunction function) {
    Register_Global_Dependency(&block_, sizeof block_, name, function);
  }
  ~DependencyNode() { Unregister_Global_Dependency(&block_); }
  DependencyNode(const DependencyNode&) = delete;
  DependencyNode& operator=(const DependencyNode&) = delete;

  const GlobalDependencyRegistrationBlock* Block() const { return &block_; }

 private:
  GlobalDependencyRegistrationBlock block_;
};

// The dependency function of a registration whose result depends on node's fact.
template <const DependencyNode& node>
void DependsOn(Fingerprinter& fingerprinter) {
  Fingerprint_Global(&fingerprinter, node.Block());
}

}  // namespace orv::relevance_engine

#include "relevance/engine/global_dependencies.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "foundation/base/threads/checked_locks.h"

namespace orv::relevance_engine {

using namespace orv::base;

namespace {

// Registration happens on one thread, but the first evaluations that number the list may
// run on several at once.
CheckedMutex& RegistryLock() {
  static CheckedMutex* lock = new CheckedMutex;  // never destroyed: used during exit
  return *lock;
}

// Plain, constant-initialised state: still readable after the reclaimer below has run at
// exit, when static DependencyNodes of other files may still unregister. The list is changed
// under the lock; evaluations read it without the lock once it is numbered.
std::vector<GlobalDependency*>* existing = nullptr;
bool sorted ORV_GUARDED_BY(RegistryLock()) = false;
// Read without the lock by evaluations; set last, after the numbers are written.
std::atomic<bool> numbered{false};

// Frees the list at exit. Created with the list, so it is destroyed after every static
// object that registered before it and before those that registered later; either way
// unregistration afterwards finds no list and does nothing.
struct Reclaimer {
  ~Reclaimer() {
    CheckedHold hold(RegistryLock());
    delete existing;
    existing = nullptr;
    numbered.store(false, std::memory_order_release);
  }
};

bool NameBefore(const GlobalDependency* a, const GlobalDependency* b) {
  return std::lexicographical_compare(a->name.begin(), a->name.end(), b->name.begin(),
                                      b->name.end());
}

void SortLocked() ORV_REQUIRES(RegistryLock()) {
  if (existing == nullptr || sorted)
    return;
  std::stable_sort(existing->begin(), existing->end(), &NameBefore);
  sorted = true;
  numbered.store(false, std::memory_order_relaxed);
}

GlobalDependency* DependencyIn(const GlobalDependencyRegistrationBlock* block) {
  return std::launder(
      reinterpret_cast<GlobalDependency*>(const_cast<GlobalDependencyRegistrationBlock*>(block)));
}

}  // namespace

void GlobalDependency::SortDependencies() {
  CheckedHold hold(RegistryLock());
  SortLocked();
}

void GlobalDependency::FixDependencyNumbers() {
  if (numbered.load(std::memory_order_acquire))
    return;
  CheckedHold hold(RegistryLock());
  SortLocked();
  if (existing == nullptr || numbered.load(std::memory_order_relaxed))
    return;
  for (std::size_t i = 0; i < existing->size(); ++i)
    (*existing)[i]->number = static_cast<std::uint32_t>(i);
  numbered.store(true, std::memory_order_release);
}

void Register_Global_Dependency(GlobalDependencyRegistrationBlock* block, std::uint32_t blockSize,
                                const char* name, GlobalDependency::FingerprintFunction function) {
  if (block == nullptr || blockSize < kGlobalDependencyBlockMinimum)
    throw GlobalDependencyRegistrationBlockTooSmall();
  CheckedHold hold(RegistryLock());
  if (existing == nullptr) {
    existing = new std::vector<GlobalDependency*>;
    existing->reserve(31);
    static Reclaimer reclaimer;
  }
  auto* dependency = new (block) GlobalDependency(ConstData(name, std::strlen(name)), function);
  existing->push_back(dependency);
  sorted = false;
  numbered.store(false, std::memory_order_release);
}

void Unregister_Global_Dependency(GlobalDependencyRegistrationBlock* block) {
  if (block == nullptr)
    return;
  CheckedHold hold(RegistryLock());
  if (existing == nullptr)
    return;
  SortLocked();
  numbered.store(false, std::memory_order_release);
  GlobalDependency* gone = DependencyIn(block);
  auto range = std::equal_range(existing->begin(), existing->end(), gone, &NameBefore);
  existing->erase(range.first, range.second);
}

const GlobalDependency* LookupGlobalDependency(std::uint32_t number) {
  GlobalDependency::FixDependencyNumbers();
  if (existing == nullptr || number >= existing->size())
    return nullptr;
  return (*existing)[number];
}

void Fingerprinter::AccumulateGlobalDependency(const GlobalDependency& dependency) {
  GlobalDependency::FixDependencyNumbers();
  if (dependency.number < 31) {
    globals |= std::uint32_t{1} << dependency.number;
  } else if (dependency.fingerprint != nullptr) {
    dependency.fingerprint(*this);
  }
}

void Fingerprint_Global(Fingerprinter* fingerprinter,
                        const GlobalDependencyRegistrationBlock* block) {
  fingerprinter->AccumulateGlobalDependency(*DependencyIn(block));
}

}  // namespace orv::relevance_engine

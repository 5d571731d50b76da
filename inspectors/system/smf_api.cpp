#include "inspectors/system/smf_api.h"

#include <sys/stat.h>

#include <vector>

namespace orv::system {

namespace {

std::string& ChosenRoot() {
  static std::string root;
  return root;
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

SCF_API::SCF_API() {
  int i = 0;
#define ORV_SCF_ADDRESS(name) symbols_[i++] = reinterpret_cast<void*>(&SmfRepository::name);
  ORV_SCF_SYMBOLS(ORV_SCF_ADDRESS)
#undef ORV_SCF_ADDRESS
}

SCF_API& SCF_API::instance() {
  static SCF_API binding;
  return binding;
}

void SCF_API::open() {
  // A tree taken away is a library gone: closed again and looked for afresh, once no
  // handle holds what it read.
  if (!root_.empty() && SmfRepository::BoundHandles() == 0 && !IsFolder(root_)) {
    root_.clear();
    SmfRepository::BoundRoot().clear();
  }
  if (root_.empty()) {
    std::vector<std::string> candidates;
    if (!ChosenRoot().empty())
      candidates.push_back(ChosenRoot());
    else
      candidates = {"/lib/libscf.so", "/lib/amd64/libscf.so"};
    for (const std::string& candidate : candidates)
      if (IsFolder(candidate)) {
        root_ = candidate;
        break;
      }
    if (root_.empty())
      throw SCF_APIOpenError();
    SmfRepository::BoundRoot() = root_;
  }
  for (void* symbol : symbols_)
    if (symbol == nullptr)
      throw SCF_APISymError();
}

SCF_API& SCF_API::the() {
  SCF_API& binding = instance();
  binding.open();
  return binding;
}

void* SCF_API::getSym(int index) const {
  if (index < 0 || index >= kSymCount)
    return nullptr;
  return symbols_[index];
}

void* SCF_API::replaceSym(SymIndex index, void* address) {
  void* previous = symbols_[index];
  symbols_[index] = address;
  return previous;
}

void SetSmfRepositoryRoot(const std::string& root) {
  ChosenRoot() = root;
  SCF_API::instance().root_.clear();
  SmfRepository::BoundRoot().clear();
}

ScopedScfSymbol::ScopedScfSymbol(SCF_API::SymIndex index, void* address)
    : index_(index), previous_(SCF_API::instance().replaceSym(index, address)), active_(true) {}

ScopedScfSymbol::ScopedScfSymbol(ScopedScfSymbol&& other) noexcept
    : index_(other.index_), previous_(other.previous_), active_(other.active_) {
  other.active_ = false;
}

ScopedScfSymbol::~ScopedScfSymbol() {
  if (active_)
    SCF_API::instance().replaceSym(index_, previous_);
}

}  // namespace orv::system

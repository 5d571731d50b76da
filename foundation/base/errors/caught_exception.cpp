#include "foundation/base/errors/caught_exception.h"

#include <vector>

#include "foundation/base/errors/exception_copiers.h"
#include "foundation/base/threads/mutex.h"

namespace orv::base {

namespace {

using CopierList = MutexGuarded<std::vector<ExceptionCopier>>;

CopierList& Copiers() {
  static CopierList list;
  return list;
}

}  // namespace

// The list exists before main and before any thread starts. The system's copiers are
// registered from here too, so that they are in place in every program that copies
// exceptions at all (a static library member that nothing references is not linked).
static const bool initializeCopierListDuringStaticInitialization =
    (Copiers(), InitializeExceptionCopiers());

CaughtException::~CaughtException() = default;

void RegisterExceptionCopierFunction(ExceptionCopier copier) {
  auto list = Copiers().Acquire();
  for (ExceptionCopier known : *list) {
    if (known == copier)
      return;
  }
  list->push_back(copier);
}

AutoPtr<CaughtException> CopyCurrentException() {
  static_cast<void>(initializeCopierListDuringStaticInitialization);
  auto list = Copiers().Acquire();
  // By index: a copier may register further copiers (same thread, same lock), which can
  // move the vector's storage.
  for (std::size_t i = list->size(); i-- > 0;) {
    ExceptionCopier copier = (*list)[i];
    try {
      return copier();
    } catch (...) {
      // Not this copier's class, or the copy failed: try the one registered before it.
    }
  }
  return AutoPtr<CaughtException>(
      new CaughtExceptionOfType<ExceptionCannotBeCopied>(ExceptionCannotBeCopied()));
}

void ConsumeAndThrowACopy(AutoPtr<CaughtException> caught) {
  if (caught.IsNull())
    return;
  caught->ThrowACopy();
}

std::size_t RegisteredExceptionCopierCount() {
  return Copiers().Acquire()->size();
}

}  // namespace orv::base

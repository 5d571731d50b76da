#include "relevance/engine/engine_errors.h"

#include <algorithm>
#include <cstring>

#include "foundation/base/errors/caught_exception.h"
#include "relevance/engine/relevance_type.h"

namespace orv::relevance_engine {

using namespace orv::base;

OperationNotDefined::OperationNotDefined(ConstData name)
    : length_(static_cast<std::uint32_t>(std::min<std::uint64_t>(name.Length(), capacity))) {
  if (length_ != 0)
    std::memcpy(name_, name.Start(), length_);
}

UserDefinedInspectionError::UserDefinedInspectionError(ConstData message)
    : length_(static_cast<std::uint32_t>(std::min<std::uint64_t>(message.Length(), capacity))) {
  if (length_ != 0)
    std::memcpy(message_, message.Start(), length_);
  message_[length_] = 0;
  message_[length_ + 1] = 0;
}

ConversionHasWrongType::ConversionHasWrongType(const ConversionHasWrongType& other)
    : DebuggableException(other),
      type_(other.type_),
      ownedCastName_(reinterpret_cast<const char*>(other.castName_.Start()),
                     other.castName_.Length()) {
  castName_ = ConstData(ownedCastName_.data(), ownedCastName_.size());
}

ConversionHasWrongType& ConversionHasWrongType::operator=(const ConversionHasWrongType& other) {
  if (this != &other) {
    DebuggableException::operator=(other);
    type_ = other.type_;
    ownedCastName_.assign(reinterpret_cast<const char*>(other.castName_.Start()),
                          other.castName_.Length());
    castName_ = ConstData(ownedCastName_.data(), ownedCastName_.size());
  }
  return *this;
}

namespace {

bool copiersRegistered = false;

// The std::exception copier goes in first (once per process), each class's own after it,
// so that a class's copier is tried before the general one.
void RegisterCopiers() {
  RegisterExceptionCopier<OperationNotDefined>();
  RegisterExceptionCopier<BooleanExpressionRequired>();
  RegisterExceptionCopier<SingularExpressionRequired>();
  RegisterExceptionCopier<IncompatibleTypes>();
  RegisterExceptionCopier<ItUsedWithoutWhose>();
  RegisterExceptionCopier<ConversionHasWrongType>();
  RegisterExceptionCopier<InspectorBlacklisted>();
  copiersRegistered = true;
}

const bool registerAtStart = (RegisterCopiers(), true);

}  // namespace

bool EngineErrorCopiersRegistered() {
  return copiersRegistered && registerAtStart;
}

}  // namespace orv::relevance_engine

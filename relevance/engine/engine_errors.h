#pragma once
// The type and evaluation errors of relevance expressions that are not parse errors.
//
//   OperationNotDefined         no property, cast or operator of that name for the operand
//                               types, or an ambiguous binary operator pair; keeps the name
//                               (the first 256 bytes of it)
//   BooleanExpressionRequired   a boolean is needed ("not", "whose", "and", "or", "if")
//   SingularExpressionRequired  a single value is needed
//   IncompatibleTypes           two sides without a common type ("|", ";", if-branches)
//   ItUsedWithoutWhose          "it" outside every whose-clause
//   UserDefinedInspectionError  an error the expression raised, with its message (the
//                               first 1024 bytes of it)
//   ConversionHasWrongType      a coercion's cast gave a result of another type
//
// Every class answers its class name from what() and uwhat(); callers that show errors to
// people build their sentences from the class and its data. Constructing one allocates
// nothing: long names and messages are cut, not refused.
//
// Copies for other threads: the classes except UserDefinedInspectionError register their
// exception copiers during static initialisation (foundation/base/errors/caught_exception.h), so a
// caught instance can be copied, carried to another thread and thrown there as the same
// class with its data. UserDefinedInspectionError arrives there as a plain std::exception
// whose text is its class name.
//
// Lifetimes: IncompatibleTypes and ConversionHasWrongType refer to registry types, which
// stay valid until the registry is rebuilt. ConversionHasWrongType refers to the caller's
// cast name when thrown; every copy of it (such as the one made for another thread) holds
// its own copy of the name's bytes.
//
// Example:
//   try { type.Cast(ConstData("hex")); }
//   catch (const OperationNotDefined& e) { Log(e.Name()); }   // "hex"

#include <cstdint>
#include <string>

#include "foundation/base/bytes/data.h"
#include "foundation/base/errors/debuggable_exception.h"

namespace orv::relevance_engine {

class GuardType;

class OperationNotDefined : public base::DebuggableException {
 public:
  static constexpr std::uint32_t capacity = 256;
  explicit OperationNotDefined(base::ConstData name);

  base::ConstData Name() const { return base::ConstData(name_, length_); }

 private:
  std::uint32_t length_ = 0;
  unsigned char name_[capacity];
};

class BooleanExpressionRequired : public base::DebuggableException {};
class SingularExpressionRequired : public base::DebuggableException {};
class ItUsedWithoutWhose : public base::DebuggableException {};

class IncompatibleTypes : public base::DebuggableException {
 public:
  IncompatibleTypes(const GuardType& first, const GuardType& second)
      : first_(&first), second_(&second) {}

  const GuardType& First() const { return *first_; }
  const GuardType& Second() const { return *second_; }

 private:
  const GuardType* first_;
  const GuardType* second_;
};

class UserDefinedInspectionError : public base::DebuggableException {
 public:
  static constexpr std::uint32_t capacity = 1024;
  explicit UserDefinedInspectionError(base::ConstData message);

  base::ConstData Message() const { return base::ConstData(message_, length_); }

 private:
  std::uint32_t length_ = 0;
  // The message and two zero bytes after it.
  unsigned char message_[capacity + 2];
};

class ConversionHasWrongType : public base::DebuggableException {
 public:
  ConversionHasWrongType(const GuardType& requiredType, base::ConstData castName)
      : type_(&requiredType), castName_(castName) {}
  // Copies own the cast name's bytes, so that a copy outlives the thrower's text.
  ConversionHasWrongType(const ConversionHasWrongType& other);
  ConversionHasWrongType& operator=(const ConversionHasWrongType& other);

  const GuardType& RequiredType() const { return *type_; }
  base::ConstData CastName() const { return castName_; }

 private:
  const GuardType* type_;
  base::ConstData castName_;
  std::string ownedCastName_;
};

// True when this library's static initialisers registered the copiers of the classes
// above (and of InspectorBlacklisted, relevance_type.h).
bool EngineErrorCopiersRegistered();

}  // namespace orv::relevance_engine

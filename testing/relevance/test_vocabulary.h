#pragma once
// Test helper: a vocabulary registered into the current engine context and unregistered,
// last first, when the helper is destroyed. Each registration's data pointer is a tag
// (a C string) so tests can tell which registration a look-up found; the *With forms take
// real functions instead.

#include <cstdint>
#include <deque>
#include <functional>

#include "foundation/base/bytes/data.h"
#include "relevance/engine/evaluation_fingerprint.h"
#include "relevance/engine/registration.h"

class TestVocabulary {
 public:
  TestVocabulary() = default;
  TestVocabulary(const TestVocabulary&) = delete;
  TestVocabulary& operator=(const TestVocabulary&) = delete;
  ~TestVocabulary() {
    for (auto it = undo_.rbegin(); it != undo_.rend(); ++it)
      (*it)();
  }

  static void NoDestroy(const void*) {}
  static bool NoGet(void*, const void*, const void*, void*, const void*) { return false; }
  static void NoConvert(void*, const void*, const void*) {}
  static void NoOperate(void*, const void*, const void*, const void*) {}
  // The tag of the registration an accessor came from.
  static const char* Tag(const void* data) { return static_cast<const char*>(data); }

  // Fingerprints of the core value types as the tests store them: an 8-byte integer and a
  // 1-byte boolean.
  static void FingerprintInteger(orv::relevance_engine::Fingerprinter& fp, const void* value) {
    fp.Accumulate(orv::base::ConstData(static_cast<const unsigned char*>(value), 8));
  }
  static void FingerprintBoolean(orv::relevance_engine::Fingerprinter& fp, const void* value) {
    fp.Accumulate(orv::base::ConstData(static_cast<const unsigned char*>(value), 1));
  }

  // Tag forms: do-nothing functions, the tag as the registration's data.
  void Type(const char* name, unsigned size, const char* parent = nullptr) {
    TypeWith(name, size, &NoDestroy, nullptr, parent);
  }
  void Property(const char* singular, const char* plural, const char* index, const char* object,
                const char* result, const char* tag = nullptr) {
    PropertyWith(singular, plural, index, object, result, &NoGet, tag);
  }
  void Cast(const char* name, const char* source, const char* result, const char* tag = nullptr) {
    CastWith(name, source, result, &NoConvert, tag);
  }
  void Unary(unsigned id, const char* operand, const char* result, const char* tag = nullptr) {
    UnaryWith(id, operand, result, &NoConvert, tag);
  }
  void Binary(unsigned id, const char* left, const char* right, const char* result,
              const char* tag = nullptr) {
    BinaryWith(id, left, right, result, &NoOperate, tag);
  }
  // The same with real functions.
  void TypeWith(const char* name, unsigned size,
                orv::relevance_engine::ValueDestroyFunction destroy,
                orv::relevance_engine::ValueFingerprintFunction fingerprint = nullptr,
                const char* parent = nullptr) {
    orv::relevance_engine::TypeRegistrationBlock* b = &types_.emplace_back();
    Register_Type(b, sizeof *b, name, size, destroy, parent, fingerprint);
    undo_.push_back([b] { Unregister_Type(b); });
  }
  void PropertyWith(const char* singular, const char* plural, const char* index, const char* object,
                    const char* result, orv::relevance_engine::PropertyFunction get,
                    const void* data = nullptr,
                    orv::relevance_engine::FingerprintFunction fingerprint = nullptr) {
    orv::relevance_engine::PropertyRegistrationBlock* b = &properties_.emplace_back();
    Register_Property(b, sizeof *b, singular, plural, index, object, result, get, data,
                      fingerprint);
    undo_.push_back([b] { Unregister_Property(b); });
  }
  void IteratedPropertyWith(const char* singular, const char* plural, const char* index,
                            const char* object, const char* result, unsigned stateSize,
                            orv::relevance_engine::IteratorConstructor construct,
                            orv::relevance_engine::IteratorDestructor destroy,
                            orv::relevance_engine::PropertyFunction first,
                            orv::relevance_engine::PropertyFunction next,
                            const void* data = nullptr,
                            orv::relevance_engine::FingerprintFunction fingerprint = nullptr) {
    orv::relevance_engine::PropertyRegistrationBlock* b = &properties_.emplace_back();
    Register_Iterated_Property(b, sizeof *b, singular, plural, index, object, result, stateSize,
                               construct, destroy, first, next, data, fingerprint);
    undo_.push_back([b] { Unregister_Property(b); });
  }
  void AggregatePropertyWith(const char* singular, const char* plural, const char* index,
                             const char* object, const char* result, unsigned stateSize,
                             orv::relevance_engine::PropertyFunction initialFirst,
                             orv::relevance_engine::PropertyFunction initialNext,
                             orv::relevance_engine::PropertyFunction first,
                             orv::relevance_engine::PropertyFunction next,
                             orv::relevance_engine::PropertyFunction finalFirst,
                             orv::relevance_engine::PropertyFunction finalNext,
                             const void* data = nullptr) {
    orv::relevance_engine::PropertyRegistrationBlock* b = &properties_.emplace_back();
    Register_Aggregate_Property(b, sizeof *b, singular, plural, index, object, result, stateSize,
                                nullptr, nullptr, initialFirst, initialNext, first, next,
                                finalFirst, finalNext, data, nullptr);
    undo_.push_back([b] { Unregister_Property(b); });
  }
  void CastWith(const char* name, const char* source, const char* result,
                orv::relevance_engine::UnaryFunction convert, const void* data = nullptr,
                orv::relevance_engine::FingerprintFunction fingerprint = nullptr) {
    orv::relevance_engine::CastRegistrationBlock* b = &casts_.emplace_back();
    Register_Cast(b, sizeof *b, name, source, result, convert, data, fingerprint);
    undo_.push_back([b] { Unregister_Cast(b); });
  }
  void UnaryWith(unsigned id, const char* operand, const char* result,
                 orv::relevance_engine::UnaryFunction operate, const void* data = nullptr,
                 orv::relevance_engine::FingerprintFunction fingerprint = nullptr) {
    orv::relevance_engine::UnaryOperatorRegistrationBlock* b = &unary_.emplace_back();
    Register_Unary_Operator(b, sizeof *b, id, operand, result, operate, data, fingerprint);
    undo_.push_back([b] { Unregister_Unary_Operator(b); });
  }
  void BinaryWith(unsigned id, const char* left, const char* right, const char* result,
                  orv::relevance_engine::BinaryFunction operate, const void* data = nullptr,
                  orv::relevance_engine::FingerprintFunction fingerprint = nullptr) {
    orv::relevance_engine::BinaryOperatorRegistrationBlock* b = &binary_.emplace_back();
    Register_Binary_Operator(b, sizeof *b, id, left, right, result, operate, data, fingerprint);
    undo_.push_back([b] { Unregister_Binary_Operator(b); });
  }

  // The five types the language needs.
  void CoreTypes() {
    Type("", 0);
    Type("boolean", 1);
    Type("integer", 8);
    Type("string", 16);
    Type("undefined", 0);
  }

 private:
  // deques: blocks never move while registered.
  std::deque<orv::relevance_engine::TypeRegistrationBlock> types_;
  std::deque<orv::relevance_engine::PropertyRegistrationBlock> properties_;
  std::deque<orv::relevance_engine::CastRegistrationBlock> casts_;
  std::deque<orv::relevance_engine::UnaryOperatorRegistrationBlock> unary_;
  std::deque<orv::relevance_engine::BinaryOperatorRegistrationBlock> binary_;
  std::deque<std::function<void()>> undo_;
};

#include "relevance/engine/expression_holder.h"

#include <cassert>
#include <cstring>

#include "relevance/engine/engine_errors.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/engine/operator_expressions.h"
#include "relevance/engine/relevance_type.h"
#include "relevance/engine/tuple_expressions.h"

namespace orv::relevance_engine {

using namespace orv::base;

namespace {

void* MarkOf(const StackAllocatorBase& arena) {
  return const_cast<void*>(arena.Cursor());
}

}  // namespace

ExpressionHolder::ExpressionHolder() : arena_(Data(bytes, size)) {}

ExpressionHolder::~ExpressionHolder() {
  Clear();
}

void ExpressionHolder::Record(Expression* node) {
  try {
    created_.Push(node);
  } catch (...) {
    node->~Expression();
    arena_.Release(node);
    throw;
  }
  root_ = node;
}

void ExpressionHolder::Forget(Expression* node) {
  assert(!created_.IsEmpty() && created_.Top() == node);
  created_.Pop();
  node->~Expression();
}

ConstData ExpressionHolder::CopyIntoArena(ConstData text) {
  auto* copy = static_cast<unsigned char*>(arena_.Allocate(text.Length()));
  if (!text.IsEmpty())
    std::memcpy(copy, text.Start(), text.Length());
  return ConstData(copy, text.Length());
}

void ExpressionHolder::Clear() {
  // The root is always one of the created nodes, so this destroys it too.
  while (!created_.IsEmpty()) {
    created_.Top()->~Expression();
    created_.Pop();
  }
  created_.PopAll();  // gives back the stack's heap pieces
  root_ = nullptr;
  arena_.ReleaseAll();
}

void ExpressionHolder::Coerce(const GuardType& type, ConstData castName) {
  assert(root_ != nullptr);
  if (root_->type != nullptr && root_->type->InheritsFrom(type))
    return;
  Expression* old = root_;
  void* mark = MarkOf(arena_);
  // The caller's name may not live as long as the tree.
  ConstData name = CopyIntoArena(castName);
  void* room = arena_.Allocate(sizeof(ImplicitConversion));
  auto* conversion = ::new (room) ImplicitConversion(old, name);
  try {
    InspectorAllocatorProvider scope(arena_);
    conversion->BindLate(arena_);
    if (conversion->type == nullptr || !conversion->type->InheritsFrom(type))
      throw ConversionHasWrongType(type, castName);
    created_.Push(conversion);
  } catch (...) {
    conversion->~ImplicitConversion();
    root_ = old;
    arena_.ReleaseTo(mark);
    throw;
  }
  root_ = conversion;
}

void ExpressionHolder::CoerceTuple(const std::vector<const GuardType*>& supportedTypes,
                                   const GuardType& targetType, ConstData castName) {
  assert(root_ != nullptr);
  if (root_->type == nullptr || !RequiresTupleCoercion(*root_->type, supportedTypes))
    return;
  // A value that is not a tuple is one member: the plain conversion does what the tuple
  // conversion would.
  if (root_->type->HeadType() == nullptr || root_->type->TailType() == nullptr)
    return Coerce(targetType, castName);
  Expression* old = root_;
  void* mark = MarkOf(arena_);
  ConstData name = CopyIntoArena(castName);
  void* room = arena_.Allocate(sizeof(ImplicitTupleConversion));
  auto* conversion = ::new (room) ImplicitTupleConversion(old, supportedTypes, targetType, name);
  try {
    try {
      InspectorAllocatorProvider scope(arena_);
      conversion->BindLate(arena_);
    } catch (const ConversionHasWrongType& wrong) {
      // The thrown one names the arena copy, which goes now; the copy owns its bytes.
      throw ConversionHasWrongType(wrong);
    }
    created_.Push(conversion);
  } catch (...) {
    conversion->~ImplicitTupleConversion();
    root_ = old;
    arena_.ReleaseTo(mark);
    throw;
  }
  root_ = conversion;
}

bool ExpressionHolder::RequiresTupleCoercion(const GuardType& type,
                                             const std::vector<const GuardType*>& supportedTypes) {
  if (type.HeadType() != nullptr && type.TailType() != nullptr) {
    return RequiresTupleCoercion(*type.HeadType(), supportedTypes) ||
           RequiresTupleCoercion(*type.TailType(), supportedTypes);
  }
  for (const GuardType* supported : supportedTypes) {
    if (supported != nullptr && type.InheritsFrom(*supported))
      return false;
  }
  return true;
}

// ---- ExpressionResultLoopBase -----------------------------------------------------------

void ExpressionResultLoopBase::StopDroppingErrors(Expression& child) {
  try {
    child.Stop();
  } catch (...) {
    // Called while another error ends the loop; that error is the one reported.
  }
}

}  // namespace orv::relevance_engine

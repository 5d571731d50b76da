#pragma once
// The owner of one expression tree and of the arena it lives in.
//
//   ExpressionHolder          the evaluation arena, the root node and the list of every
//                             node created; the automaton builds into it (Register), the
//                             inspector expression evaluates it; coercions wrap its root
//   ExpressionResultLoopBase  a walk over the values of one child node that applies the
//                             singular rule and gives the arena back when it ends
//
// Arena. Nodes, phrase copies and every value computed during an evaluation come from
// one stack-ordered arena: 15360 bytes inside the holder, then heap pieces of at least
// twice the previous piece. Nothing is freed one by one: an evaluation is released by
// going back to a mark, the whole tree by Clear().
//
// Ownership and lifetimes. The holder owns every node registered in it; nodes never own
// each other. The root is always the node registered last or a coercion wrapper, and
// always one of the created nodes. Clear() runs every node's destructor, last created
// first, then releases the whole arena; every pointer into the tree or its values dies
// then.
//
// Threads: a holder and its tree are used by one thread at a time.
//
// Example:
//   ExpressionHolder holder;
//   Expression* one = holder.Register<IntegerExpression>(1);   // root == one
//   {
//     InspectorAllocatorProvider scope(holder.Arena());
//     one->Bind(nullptr, holder.Arena());
//   }
//   holder.Coerce(*registry.String(), ConstData("string"));   // root: the conversion
//   holder.Clear();                                             // empty again

#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "foundation/base/bytes/data.h"
#include "foundation/base/errors/stacks.h"
#include "relevance/engine/expression_tree.h"

namespace orv::relevance_engine {

class GuardType;

namespace expression_holder_internal {
// The arena's inline area, a base so that it exists before the arena that uses it.
struct InlineArena {
  static constexpr std::uint32_t size = 15360;
  alignas(base::StackAllocatorBase::granule) unsigned char bytes[size];
};
}  // namespace expression_holder_internal

class ExpressionHolder : private expression_holder_internal::InlineArena {
 public:
  ExpressionHolder();
  ExpressionHolder(const ExpressionHolder&) = delete;
  ExpressionHolder& operator=(const ExpressionHolder&) = delete;
  // Clear().
  virtual ~ExpressionHolder();

  // Makes a node of type T in the arena from args, makes it the root and records it as
  // created. On an exception nothing is recorded and the arena is as before.
  template <class T, class... A>
  T* Register(A&&... args) {
    void* room = arena_.Allocate(sizeof(T));
    T* node;
    try {
      node = ::new (room) T(std::forward<A>(args)...);
    } catch (...) {
      arena_.Release(room);
      throw;
    }
    Record(node);
    return node;
  }
  // Bytes in the arena that live as long as the tree (at least one byte is taken, also
  // for empty text). The copy's bytes are those of text.
  base::ConstData CopyIntoArena(base::ConstData text);

  // Destroys every node, last created first, and releases the whole arena.
  void Clear();

  // Requires the root's values to be of type (or a type derived from it): when they are
  // not, wraps the root in an ImplicitConversion through the cast castName, which must
  // yield type; else ConversionHasWrongType(type, castName). Any failure leaves the tree,
  // the root and the arena as they were. The name is copied into the arena.
  void Coerce(const GuardType& type, base::ConstData castName);
  // For tuple results: members of one of supportedTypes stay, the others are cast to
  // targetType by castName. Does nothing when no member needs it (see
  // RequiresTupleCoercion); a result that is no tuple is converted as by Coerce(targetType,
  // castName). A tuple result is wrapped in an ImplicitTupleConversion
  // (tuple_expressions.h); a member type without the cast throws OperationNotDefined, one
  // whose cast yields another type ConversionHasWrongType(targetType, castName), either
  // leaving the tree as it was.
  void CoerceTuple(const std::vector<const GuardType*>& supportedTypes, const GuardType& targetType,
                   base::ConstData castName);
  // True when type, or for a tuple type one of its members (recursively), inherits from
  // none of supportedTypes.
  static bool RequiresTupleCoercion(const GuardType& type,
                                    const std::vector<const GuardType*>& supportedTypes);

  Expression* Root() const { return root_; }
  base::StackAllocatorBase& Arena() { return arena_; }
  // Nodes created and not yet destroyed (for tests).
  std::int32_t NodeCount() const { return created_.Count(); }

 private:
  void Record(Expression* node);
  // Undoes the Record of node, the last one, and destroys it.
  void Forget(Expression* node);

  base::StackAllocatorBase arena_;
  Expression* root_ = nullptr;
  base::Stack<Expression*, 200> created_;
};

// Walks the values of child: constructed, it asks for the first; operator++ for the
// next; Error() tells the singular rule's verdict (1: a singular child has no value, 2:
// it has a second one) or the child's own code. The arena goes back, when the loop ends,
// to where it stood when the loop began, so the values' memory dies with the loop.
//
//   for (ExpressionResultLoopBase loop(*child, arena); loop.HasValue(); ++loop)
//     Use(child->value.object);
//   if (loop.Error() != 0) ...   // (with the loop declared outside the for)
//
// In line: a whose-clause runs one loop over its condition for every value it tests.
class ExpressionResultLoopBase {
 public:
  ExpressionResultLoopBase(Expression& child, base::StackAllocatorBase& arena)
      : child_(child), arena_(arena), mark_(const_cast<void*>(arena.Cursor())) {
    error_ = child_.GetFirst();
    if (error_ == Expression::NoError && !child_.plural && !child_.HoldsValue())
      error_ = Expression::NonexistentError;
  }
  ExpressionResultLoopBase(const ExpressionResultLoopBase&) = delete;
  ExpressionResultLoopBase& operator=(const ExpressionResultLoopBase&) = delete;
  // Stops a child that still holds a value (dropping its errors), then releases the arena
  // to the mark.
  ~ExpressionResultLoopBase() {
    if (child_.HoldsValue()) {
      if (child_.EndsByDropping())
        child_.DropValue();
      else
        StopDroppingErrors(child_);
    }
    arena_.ReleaseTo(mark_);
  }

  // Called only while HasValue() and Error() is 0.
  ExpressionResultLoopBase& operator++() {
    if (child_.EndsByDropping()) {
      child_.DropValue();
      error_ = Expression::NoError;
      return *this;
    }
    error_ = child_.GetNext();
    if (error_ == Expression::NoError && !child_.plural && child_.HoldsValue()) {
      Expression::Error stopped = child_.Stop();
      error_ = stopped != Expression::NoError ? stopped : Expression::NotUniqueError;
    }
    return *this;
  }
  // Stops the child when it holds a value and no error came; answers the stop's code.
  Expression::Error Stop() {
    if (error_ != Expression::NoError || !child_.HoldsValue())
      return Expression::NoError;
    if (child_.EndsByDropping()) {
      child_.DropValue();
      return Expression::NoError;
    }
    return child_.Stop();
  }

  bool HasValue() const { return error_ == Expression::NoError && child_.HoldsValue(); }
  Expression::Error Error() const { return error_; }

 private:
  // Static, so that the loop itself never escapes to a call.
  static void StopDroppingErrors(Expression& child);

  Expression& child_;
  base::StackAllocatorBase& arena_;
  void* mark_;
  Expression::Error error_ = Expression::NoError;
};

}  // namespace orv::relevance_engine

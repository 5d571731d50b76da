#pragma once
// A first-in-first-out queue of owned elements.
//
// A doubly linked chain of nodes with head and tail; each node holds one
// element. AddLast copies a value in (or moves it: `AddLast(std::move(p))`
// takes a std::unique_ptr over and leaves the caller's pointer empty);
// GetFirst moves the oldest element out into the caller's variable (for a
// std::unique_ptr the caller's previous object is deleted). Destroying the
// queue destroys every element still in it. Not locked: callers that share a
// queue guard it themselves (and may swap a whole queue out under their lock).
//
//   FiFoQueue<std::unique_ptr<Record>> queue;
//   queue.AddLast(std::make_unique<Record>());
//   std::unique_ptr<Record> next;
//   while (!queue.IsEmpty()) { queue.GetFirst(next); Handle(*next); }

#include <utility>

#include "foundation/base/errors/debuggable_exception.h"

namespace orv::base {

// GetFirst on an empty queue.
class FiFoQueueIsEmpty : public DebuggableException {};

template <class T>
class FiFoQueue {
 public:
  FiFoQueue() = default;
  FiFoQueue(const FiFoQueue&) = delete;
  FiFoQueue& operator=(const FiFoQueue&) = delete;
  ~FiFoQueue() {
    while (head_ != nullptr)
      delete std::exchange(head_, head_->next);
  }

  void AddLast(const T& element) { Link(new Node(element)); }
  void AddLast(T&& element) { Link(new Node(std::move(element))); }

  // Moves the oldest element into `out`. Raises FiFoQueueIsEmpty, leaving the
  // queue and `out` unchanged, when there is none.
  void GetFirst(T& out) {
    if (head_ == nullptr)
      throw FiFoQueueIsEmpty();
    out = std::move(head_->element);
    Node* old = head_;
    head_ = old->next;
    if (head_ != nullptr) {
      head_->previous = nullptr;
    } else {
      tail_ = nullptr;
    }
    delete old;
  }

  bool IsEmpty() const { return head_ == nullptr; }

  void swap(FiFoQueue& other) noexcept {
    std::swap(head_, other.head_);
    std::swap(tail_, other.tail_);
  }

 private:
  struct Node {
    template <class U>
    explicit Node(U&& value) : element(std::forward<U>(value)) {}
    Node* next = nullptr;
    Node* previous = nullptr;
    T element;
  };

  void Link(Node* node) {
    node->previous = tail_;
    if (tail_ != nullptr) {
      tail_->next = node;
    } else {
      head_ = node;
    }
    tail_ = node;
  }

  Node* head_ = nullptr;
  Node* tail_ = nullptr;
};

}  // namespace orv::base

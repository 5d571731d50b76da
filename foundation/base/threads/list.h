#pragma once
// Intrusive doubly linked list whose loops survive changes to the list.
//
// A `ListNode` lives inside the object it links (as a member or a base), so
// adding and removing never allocates. Every active loop over a `List`
// (`SequenceLoop<List, ListNode>`) is registered with the list, and the list
// adjusts the registered loops before it links or unlinks a node. So a loop
// may remove the node it stands on, or any other node, and may add nodes
// anywhere, and it goes on with the right successor:
//
//   - a loop whose current node is removed stands "in the gap" between the
//     removed node's neighbours until it advances, and then continues with
//     the successor;
//   - a node added ahead of a loop in a gap (before its saved successor) is
//     visited next; one added behind it (after its saved predecessor) is not;
//   - a loop that has run past the end stays finished.
//
// Contracts:
//   - A node is in at most one list. `Add` requires a node that is in no list.
//   - A node removes itself from its list when it is destroyed.
//   - A list must outlive its loops. Destroying a list detaches the nodes
//     still in it (they are left in no list) and touches nothing else.
//   - Nothing here locks: the owner of a list serialises every access to the
//     list, its nodes and its loops.
//
// Example:
//
//   struct Listener : ListNode { int id; };
//   List listeners;
//   Listener a, b;
//   listeners.Add(a, AfterEnd());
//   listeners.Add(b, AfterEnd());
//   for (SequenceLoop<List, ListNode> loop(listeners); !loop.Done(); ++loop) {
//     Listener* l = static_cast<Listener*>(loop.Current());
//     if (l->id == 0) listeners.Remove(*l);  // safe: the loop goes on with b
//   }
//
// Typed form: `ListOf<T>` holds `ListLink<T>` nodes, each naming (not
// owning) one T through `item`.

#include <cstdint>

namespace orv::base {

// Where `List::Add` inserts.
struct BeforeStart {};
struct AfterEnd {};
struct Before {};
struct After {};

template <class S, class N>
class SequenceLoop;

// The registry of active loops over a sequence. Loops register themselves at
// construction (newest first) and unregister at destruction.
template <class S, class N>
class Sequence {
 public:
  Sequence() = default;
  Sequence(const Sequence&) = delete;
  Sequence& operator=(const Sequence&) = delete;

  void Register(SequenceLoop<S, N>* loop) {
    loop->nextLoop = loops;
    loops = loop;
  }

  void Unregister(SequenceLoop<S, N>* loop) {
    for (SequenceLoop<S, N>** at = &loops; *at != nullptr; at = &(*at)->nextLoop) {
      if (*at == loop) {
        *at = loop->nextLoop;
        loop->nextLoop = nullptr;
        return;
      }
    }
  }

 protected:
  SequenceLoop<S, N>* loops = nullptr;
};

class List;

class ListNode {
 public:
  ListNode() = default;
  ListNode(const ListNode&) = delete;
  ListNode& operator=(const ListNode&) = delete;
  ~ListNode();

  ListNode* Next() const { return next; }
  ListNode* Previous() const { return prev; }
  // The list that holds this node, or null.
  List* Owner() const { return list; }

 private:
  friend class List;
  ListNode* next = nullptr;
  ListNode* prev = nullptr;
  List* list = nullptr;
};

class List : public Sequence<List, ListNode> {
 public:
  using Loop = SequenceLoop<List, ListNode>;

  List() = default;
  ~List();

  void Add(ListNode& node, BeforeStart) { InsertAfter(node, nullptr); }
  void Add(ListNode& node, AfterEnd) { InsertBefore(node, nullptr); }
  void Add(ListNode& node, Before, ListNode& other) { InsertBefore(node, &other); }
  void Add(ListNode& node, After, ListNode& other) { InsertAfter(node, &other); }
  // At the loop's position, on the side already passed: a loop moving
  // forward does not visit the new node.
  void Add(ListNode& node, Before, const Loop& loop);
  // At the loop's position, on the side still to come: the loop visits the
  // new node next.
  void Add(ListNode& node, After, const Loop& loop);

  // `node` must be in this list. Afterwards it is in no list.
  void Remove(ListNode& node);
  void RemoveAll();

  // Kept as nodes come and go: no walk.
  std::uint32_t Count() const { return count; }
  bool Empty() const { return first == nullptr; }
  ListNode* First() const { return first; }
  ListNode* Last() const { return last; }

 protected:
  // Forgets every node without adjusting loops; used by the destructors.
  void Detach();

 private:
  // `other` null: as the new first node.
  void InsertAfter(ListNode& node, ListNode* other);
  // `other` null: as the new last node.
  void InsertBefore(ListNode& node, ListNode* other);

  ListNode* first = nullptr;
  ListNode* last = nullptr;
  std::uint32_t count = 0;
};

// A loop over a `List`. `Current()` is the node the loop stands on, null in a
// gap (its node was removed) or when `Done()`.
template <>
class SequenceLoop<List, ListNode> {
 public:
  explicit SequenceLoop(List& list) : current(list.First()), sequence(&list) {
    done = current == nullptr;
    list.Register(this);
  }
  SequenceLoop(const SequenceLoop&) = delete;
  SequenceLoop& operator=(const SequenceLoop&) = delete;
  ~SequenceLoop() { sequence->Unregister(this); }

  SequenceLoop& operator++() {
    if (current != nullptr) {
      current = current->Next();
    } else {
      current = savedNext;
      savedNext = nullptr;
      savedPrevious = nullptr;
    }
    done = current == nullptr;
    return *this;
  }

  ListNode* Current() const { return current; }
  bool Done() const { return done; }
  ListNode* Next() const { return current != nullptr ? current->Next() : savedNext; }
  ListNode* Previous() const { return current != nullptr ? current->Previous() : savedPrevious; }

 private:
  friend class List;
  friend class Sequence<List, ListNode>;
  bool InGap() const { return current == nullptr && !done; }

  ListNode* current = nullptr;
  ListNode* savedNext = nullptr;
  ListNode* savedPrevious = nullptr;
  List* sequence;
  SequenceLoop* nextLoop = nullptr;
  bool done = false;
};

inline ListNode::~ListNode() {
  if (list != nullptr)
    list->Remove(*this);
}

inline List::~List() {
  Detach();
}

inline void List::Detach() {
  ListNode* node = first;
  while (node != nullptr) {
    ListNode* following = node->next;
    node->next = node->prev = nullptr;
    node->list = nullptr;
    node = following;
  }
  first = last = nullptr;
  count = 0;
}

inline void List::InsertAfter(ListNode& node, ListNode* other) {
  for (Loop* loop = loops; loop != nullptr; loop = loop->nextLoop) {
    if (loop->InGap() && loop->savedPrevious == other)
      loop->savedPrevious = &node;
  }
  ListNode* following = other != nullptr ? other->next : first;
  node.prev = other;
  node.next = following;
  node.list = this;
  ++count;
  if (other != nullptr) {
    other->next = &node;
  } else {
    first = &node;
  }
  if (following != nullptr) {
    following->prev = &node;
  } else {
    last = &node;
  }
}

inline void List::InsertBefore(ListNode& node, ListNode* other) {
  for (Loop* loop = loops; loop != nullptr; loop = loop->nextLoop) {
    if (loop->InGap() && loop->savedNext == other)
      loop->savedNext = &node;
  }
  ListNode* preceding = other != nullptr ? other->prev : last;
  node.next = other;
  node.prev = preceding;
  node.list = this;
  ++count;
  if (other != nullptr) {
    other->prev = &node;
  } else {
    last = &node;
  }
  if (preceding != nullptr) {
    preceding->next = &node;
  } else {
    first = &node;
  }
}

inline void List::Add(ListNode& node, Before, const Loop& loop) {
  if (loop.current != nullptr) {
    InsertBefore(node, loop.current);
  } else if (loop.savedPrevious != nullptr) {
    InsertAfter(node, loop.savedPrevious);
  } else {
    InsertAfter(node, nullptr);
  }
}

inline void List::Add(ListNode& node, After, const Loop& loop) {
  if (loop.current != nullptr) {
    InsertAfter(node, loop.current);
  } else if (loop.savedNext != nullptr) {
    InsertBefore(node, loop.savedNext);
  } else {
    InsertBefore(node, nullptr);
  }
}

inline void List::Remove(ListNode& node) {
  for (Loop* loop = loops; loop != nullptr; loop = loop->nextLoop) {
    if (loop->current == &node) {
      loop->current = nullptr;
      loop->savedNext = node.next;
      loop->savedPrevious = node.prev;
    } else if (loop->savedNext == &node) {
      loop->savedNext = node.next;
    } else if (loop->savedPrevious == &node) {
      loop->savedPrevious = node.prev;
    }
  }
  if (node.prev != nullptr) {
    node.prev->next = node.next;
  } else {
    first = node.next;
  }
  if (node.next != nullptr) {
    node.next->prev = node.prev;
  } else {
    last = node.prev;
  }
  node.next = node.prev = nullptr;
  node.list = nullptr;
  --count;
}

inline void List::RemoveAll() {
  while (first != nullptr)
    Remove(*first);
}

// A node that names one T (not owned). Destroying the link removes it from
// its list.
template <class T>
class ListLink : public ListNode {
 public:
  explicit ListLink(T* listed = nullptr) : item(listed) {}

  T* item;
};

// A list of `ListLink<T>`. Every link must be a `ListLink<T>`.
template <class T>
class ListOf : public List {
 public:
  static ListLink<T>* DownCast(ListNode* node) { return static_cast<ListLink<T>*>(node); }
  ListLink<T>* FirstLink() const { return DownCast(First()); }
};

}  // namespace orv::base

#include "foundation/files/json_value.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <atomic>
#include <new>
#include <cstring>
#include <limits>
#include <iterator>
#include <utility>

#include "foundation/base/bytes/stream_text.h"
#include "foundation/base/threads/checked_locks.h"
#include "foundation/files/json_parser_core.h"
#include "foundation/files/open_file.h"

namespace orv::files {

using namespace orv::base;

namespace {

ConstData Bytes(const UStringRef<UTF8>& t) {
  return ConstData(t.begin(), t.SizeInUnits());
}

// Key byte order: unsigned bytes, a key before the longer keys it begins.
int CompareKeys(const UStringRef<UTF8>& a, const UStringRef<UTF8>& b) {
  size_t an = a.SizeInUnits();
  size_t bn = b.SizeInUnits();
  size_t n = an < bn ? an : bn;
  const uint8_t* p = a.begin();
  const uint8_t* q = b.begin();
  if (n <= 16) {
    // Keys are mostly short: a loop beats the call.
    for (size_t i = 0; i < n; ++i) {
      if (p[i] != q[i])
        return int(p[i]) - int(q[i]);
    }
  } else if (int c = std::memcmp(p, q, n); c != 0) {
    return c;
  }
  return an < bn ? -1 : an > bn ? 1 : 0;
}

// Short texts whose bytes are their slot's key.
constexpr size_t kExactTextBytes = 7;

// The n bytes (at most 7) at p as the low bytes of a number, the others zero.
inline uint64_t ShortTextBits(const uint8_t* p, size_t n) {
  if (n >= 4) {
    uint32_t head, tail;
    std::memcpy(&head, p, 4);
    std::memcpy(&tail, p + n - 4, 4);
    if constexpr (std::endian::native == std::endian::little)
      return uint64_t(head) | (uint64_t(tail) << (8 * (n - 4)));
  }
  uint64_t bits = 0;
  for (size_t k = 0; k < n; ++k)
    bits |= uint64_t(p[k]) << (8 * k);
  return bits;
}

// A hash of n >= 8 bytes, read as 8-byte words (the last one ending at the last byte), for
// the slots of shared texts and the blocks of long keys: a multiplication a word instead of
// one a byte.
inline uint64_t WordsHash(const uint8_t* p, size_t n) {
  uint64_t hash = n * 0x9e3779b97f4a7c15u;
  uint64_t word;
  for (size_t k = 0; k + 8 < n; k += 8) {
    std::memcpy(&word, p + k, sizeof word);
    hash = (hash ^ word) * 0xff51afd7ed558ccdu;
    hash ^= hash >> 32;
  }
  std::memcpy(&word, p + n - 8, sizeof word);
  hash = (hash ^ word) * 0xc4ceb9fe1a85ec53u;
  return hash ^ (hash >> 29);
}

}  // namespace

namespace {

// The bytes trees hold in blocks mapped for them (outside malloc's heap).
std::atomic<size_t> mappedTreeBytes{0};

// Whole mapped blocks of freed trees, kept for the next large tree as the heap keeps freed
// pages below its trimming threshold: with their pages, so that a block taken again costs
// no fault. They are not marked free to the kernel: on a machine short of memory it takes
// such pages back between two parses, and the next tree faults every page in again. At
// most kKeptBlocks (80 MiB: the tree of a document of some 20 MB, a little more than the
// heap keeps before trimming at most).
class KeptBlocks {
 public:
  static constexpr size_t kKeptBlocks = 40;

  static KeptBlocks& The() {
    static KeptBlocks* kept = new KeptBlocks;  // never destroyed: trees may die at exit
    return *kept;
  }
  // A kept block, or null.
  void* Take() {
    base::CheckedHold lock(mutex_);
    if (count_ == 0)
      return nullptr;
    return blocks_[--count_];
  }
  // Keeps a block; false when there is no room.
  bool Keep(void* block) {
    base::CheckedHold lock(mutex_);
    if (count_ == kKeptBlocks)
      return false;
    blocks_[count_++] = block;
    return true;
  }

 private:
  base::CheckedMutex mutex_;
  void* blocks_[kKeptBlocks] ORV_GUARDED_BY(mutex_) = {};
  size_t count_ ORV_GUARDED_BY(mutex_) = 0;
};

}  // namespace

// A tree's arena: blocks filled in turn, each starting with a header that names the arena;
// an allocation too large for a block gets a block of its own, which never holds nodes. A
// node knows its distance from the start of its block. The first blocks are 64 KiB from the
// heap; a tree that outgrows them continues in blocks of 2 MiB mapped on their own. The
// heap's small pages are given back to the system whenever a tree is freed, so every large
// tree would fault its pages in again; whole mapped blocks of a freed tree are kept for the
// next instead (KeptBlocks). No block asks for large pages: where free memory is short and
// scattered, the kernel gets one for a fault through reclaim and compaction, which costs
// more than the small pages' faults it saves. When the tree is built, the unused end of its
// last mapped block is no longer counted: a new block has no page there (none was touched),
// and the block stays whole, so that it is kept for the next tree too instead of being
// mapped and faulted in anew for every tree.
//
// The arena counts its live nodes plus a reservation that the maker holds while it builds
// (so that no count of nodes made is kept atomically); whoever brings the count to 0 frees
// every block.
class JSONArena {
 public:
  static constexpr size_t kBlockBytes = size_t(64) << 10;
  static constexpr size_t kMappedBlockBytes = size_t(2) << 20;
  // Heap blocks before the arena maps its blocks (a tree of a few MiB).
  static constexpr size_t kHeapBlocks = 32;
  static constexpr uint64_t kReservation = uint64_t(1) << 62;

  JSONArena() = default;
  JSONArena(const JSONArena&) = delete;
  JSONArena& operator=(const JSONArena&) = delete;
  ~JSONArena() {
    for (Header* block = blocks_; block != nullptr;) {
      Header* next = block->next;
      if (block->mapped != 0) {
        const size_t bytes = block->mapped;
        mappedTreeBytes.fetch_sub(block->counted, std::memory_order_relaxed);
        if (!KeptBlocks::The().Keep(block))
          munmap(block, bytes);
      } else {
        ::operator delete(block);
      }
      block = next;
    }
  }

  // Room for n bytes aligned to `align` (at most 16), valid while the arena lives.
  void* Allocate(size_t n, size_t align) {
    auto at = (reinterpret_cast<uintptr_t>(next_) + (align - 1)) & ~uintptr_t(align - 1);
    if (next_ == nullptr || n > size_t(end_ - reinterpret_cast<char*>(at))) {
      if (n > kBlockBytes / 4)
        return NewBlock(sizeof(Header) + n, false);
      NewBlock(kBlockBytes, true);
      at = (reinterpret_cast<uintptr_t>(next_) + (align - 1)) & ~uintptr_t(align - 1);
    }
    next_ = reinterpret_cast<char*>(at) + n;
    return reinterpret_cast<void*>(at);
  }

  // A node of kind T made in the arena (counted as live).
  template <class T, class... Args>
  T* MakeNode(Args&&... args) {
    void* room = Allocate(sizeof(T), alignof(T));
    T* node = new (room) T(std::forward<Args>(args)...);
    node->arenaOffset_ = uint32_t(static_cast<char*>(room) - reinterpret_cast<char*>(current_));
    ++made_;
    return node;
  }

  // The maker is done: the unused pages of the last mapped block are no longer counted,
  // and the reservation becomes the count of nodes made.
  void FinishBuilding() {
    if (current_ != nullptr && current_->mapped != 0) {
      const size_t page = PageBytes();
      const uintptr_t used = (reinterpret_cast<uintptr_t>(next_) + page - 1) & ~(page - 1);
      const uintptr_t end = reinterpret_cast<uintptr_t>(end_);
      if (used < end) {
        current_->counted -= end - used;
        mappedTreeBytes.fetch_sub(end - used, std::memory_order_relaxed);
        end_ = reinterpret_cast<char*>(used);
      }
    }
    Drop(kReservation - made_);
  }

  // A node of the arena has been destroyed; its memory goes with the arena.
  static void NodeGone(JSONValue* node, uint32_t offset) {
    OfBlock(reinterpret_cast<const char*>(node) - offset)->Drop(1);
  }
  // n nodes of the arena are gone at once.
  void NodesGone(uint64_t n) { Drop(n); }
  // The arena of a block (a node's address less its offset).
  static JSONArena* OfBlock(const char* block) {
    return reinterpret_cast<const Header*>(block)->arena;
  }

 private:
  struct Header {
    JSONArena* arena;
    Header* next;
    size_t mapped;   // the bytes of a mapped block; 0 for a heap block
    size_t counted;  // of them, those JSONTreeMappedBytes counts
  };
  static_assert(sizeof(Header) % 16 == 0);

  static size_t PageBytes() {
    static const size_t page = size_t(sysconf(_SC_PAGESIZE));
    return page;
  }

  // A block of kMappedBlockBytes, a kept one where there is one; null when the system maps
  // none.
  static Header* MapBlock() {
    const size_t bytes = kMappedBlockBytes;
    void* block = KeptBlocks::The().Take();
    if (block == nullptr) {
      block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (block == MAP_FAILED)
        return nullptr;
    }
    mappedTreeBytes.fetch_add(bytes, std::memory_order_relaxed);
    auto* header = static_cast<Header*>(block);
    header->mapped = bytes;
    header->counted = bytes;
    return header;
  }

  // A block of `bytes` (header included) added to the list; becomes the block being filled
  // when `current` (a mapped one once the tree has outgrown its heap blocks). Returns the
  // room after its header.
  void* NewBlock(size_t bytes, bool current) {
    Header* block = nullptr;
    if (current && heapBlocks_ >= kHeapBlocks)
      block = MapBlock();
    if (block != nullptr) {
      bytes = block->mapped;
    } else {
      block = static_cast<Header*>(::operator new(bytes));
      block->mapped = 0;
      heapBlocks_ += current ? 1 : 0;
    }
    block->arena = this;
    block->next = blocks_;
    blocks_ = block;
    char* room = reinterpret_cast<char*>(block + 1);
    if (current) {
      current_ = block;
      next_ = room;
      end_ = reinterpret_cast<char*>(block) + bytes;
    }
    return room;
  }

  void Drop(uint64_t n) {
    if (live_.fetch_sub(n, std::memory_order_acq_rel) == n)
      delete this;
  }

  std::atomic<uint64_t> live_{kReservation};
  uint64_t made_ = 0;
  size_t heapBlocks_ = 0;
  Header* blocks_ = nullptr;
  Header* current_ = nullptr;
  char* next_ = nullptr;
  char* end_ = nullptr;
};

size_t JSONTreeMappedBytes() {
  return mappedTreeBytes.load(std::memory_order_relaxed);
}

// Freeing the children of a dying container. A child container that the walk holds alone is
// emptied in turn, on a stack of its own, so that freeing takes constant stack depth
// however deep the tree: each container's children are let go together, then the containers
// among them in document order (the order of a parsed tree's memory). A node of a parsed
// tree is not destroyed: its memory goes with its arena, so a node the walk held alone
// gives back what it owns on the heap (a text or key set after parsing, an array or object
// grown), if anything, and is counted off its arena, in runs of one arena. A node made with
// `new` is deleted. The holders of a shared leaf (a literal, an equal scalar's node) are
// given up in bulk: counted on the side and given up in one step per node when the walk
// ends or needs the place.
struct JSONTreeWalk {
  static void ReleaseChildren(JSONValue& dying) {
    JSONTreeWalk walk;
    walk.Run(dying);
  }

 private:
  using Children = JSONValue::Children;
  // A container being emptied, and its next child to look at.
  struct Open {
    JSONValue* node;
    size_t next;
  };
  // Shares of a leaf given up but not yet counted off it.
  struct Deferred {
    JSONValue* node;
    uint64_t shares;
  };
  // A small tree's few shared leaves fit a few places on the stack; past a number of
  // deferrals the tree is large, and its many shared leaves get a larger table.
  static constexpr unsigned kFewDeferredBits = 4;
  static constexpr unsigned kManyDeferredBits = 14;
  static constexpr uint64_t kDeferralsBeforeMany = uint64_t(1) << 14;

  void Run(JSONValue& dying);
  // Lets the children of a container go from `next` on: a leaf at once, a container the
  // walk now holds alone onto the stack (its room asked for ahead). Stops after a batch of
  // containers (the stack stays within the depth times the batch), giving the child to go
  // on from; kScanned when every child has gone.
  static constexpr size_t kScanned = SIZE_MAX;
  static constexpr size_t kBatch = 64;
  static constexpr size_t kAheadBytes = 2048;
  template <class Set>
  size_t Scan(Set& children, size_t next, size_t below) {
    // The nodes of the first children are asked for together, and then each a few places
    // on ahead (a hint: never a fault).
    for (size_t k = next, n = std::min(size_t(children.size_), next + kAheadChildren); k < n; ++k)
      __builtin_prefetch(NodeOf(children.data_[k]));
    for (size_t k = next, n = children.size_; k < n; ++k) {
      if (k + kAheadChildren < n)
        __builtin_prefetch(NodeOf(children.data_[k + kAheadChildren]));
      JSONValue* child = ChildOf(children.data_[k]);
      if (child == nullptr)
        continue;
      if (child->children_ == Children::Elements || child->children_ == Children::Members) {
        if (!child->HasOneHolder() && !child->LeaveShares(1))
          continue;
        __builtin_prefetch(
            child->children_ == Children::Elements
                ? static_cast<const void*>(static_cast<JSONArray*>(child)->values.data_)
                : static_cast<JSONObject*>(child)->members.data_);
        open_.push_back(Open{child, 0});
        if (open_.size() - below == kBatch && k + 1 < n)
          return k + 1;
        continue;
      }
      if (child->HasOneHolder())
        Drop(child);
      else if (!DeferredAgain(child))
        Defer(child);
    }
    return kScanned;
  }
  static constexpr size_t kAheadChildren = 8;
  static const JSONValue* NodeOf(const base::SharingPtr<JSONValue>& element) {
    return element.Get();
  }
  static const JSONValue* NodeOf(const JSONMember& member) { return member.second.Get(); }
  // A leaf whose place already defers its shares: one more, in line.
  bool DeferredAgain(JSONValue* leaf) {
    if (deferred_ == nullptr)
      return false;
    Deferred& deferred = deferred_[PlaceOf(leaf)];
    if (deferred.node != leaf)
      return false;
    ++deferred.shares;
    return true;
  }
  size_t PlaceOf(const JSONValue* leaf) const {
    const uintptr_t hash = reinterpret_cast<uintptr_t>(leaf) * 0x9e3779b97f4a7c15u;
    return size_t(hash >> (64 - deferredBits_));
  }
  static JSONValue* ChildOf(base::SharingPtr<JSONValue>& element) { return element.Get(); }
  static JSONValue* ChildOf(JSONMember& member) {
    if (!member.first.IsInline() && !member.first.InArena())
      member.first.Free();
    return member.second.Get();
  }
  // A leaf whose last holder was the walk's.
  void Drop(JSONValue* leaf) {
    if (leaf->arenaOffset_ == 0) {
      delete leaf;
      return;
    }
    if (leaf->children_ == Children::Text) {
      JSONText& text = static_cast<JSONString*>(leaf)->text;
      if (text.bytes_[sizeof text.bytes_ - 1] == JSONText::kHeapMark)
        text.Free();
    }
    Gone(leaf);
  }
  void Defer(JSONValue* leaf);
  void Settle(Deferred& deferred) {
    if (deferred.node->LeaveShares(deferred.shares))
      Drop(deferred.node);
  }
  // A container emptied, whose last holder was the walk's (the dying one stays to its
  // destructor, which gives its room back).
  template <class Set>
  void Finish(JSONValue* node, Set& children, bool dying) {
    if (dying || node->arenaOffset_ == 0) {
      children.size_ = 0;  // their holders are given up
      if (!dying)
        delete node;
      return;
    }
    if (children.room_ & Set::kOwnsRoom)
      ::operator delete(children.data_);
    Gone(node);
  }
  // A node of an arena is gone.
  void Gone(JSONValue* node) {
    const char* block = reinterpret_cast<const char*>(node) - node->arenaOffset_;
    if (block != block_) {
      block_ = block;
      JSONArena* arena = JSONArena::OfBlock(block);
      if (arena != arena_) {
        if (gone_ != 0)
          arena_->NodesGone(gone_);
        arena_ = arena;
        gone_ = 0;
      }
    }
    ++gone_;
  }

  std::vector<Open> open_;
  // The arena whose nodes are being counted off, its block last met, and the count.
  JSONArena* arena_ = nullptr;
  const char* block_ = nullptr;
  uint64_t gone_ = 0;
  // By a hash of the node's address; set up when the first leaf is deferred.
  Deferred* deferred_ = nullptr;
  unsigned deferredBits_ = 0;
  uint64_t deferrals_ = 0;
  Deferred few_[size_t(1) << kFewDeferredBits];
  std::unique_ptr<Deferred[]> many_;
  // Gives up the deferred shares of every place.
  void SettleAll() {
    for (size_t k = 0; deferred_ != nullptr && k < (size_t(1) << deferredBits_); ++k) {
      if (deferred_[k].node != nullptr)
        Settle(deferred_[k]);
      deferred_[k] = Deferred{nullptr, 0};
    }
  }
};

void JSONTreeWalk::Run(JSONValue& dying) {
  open_.push_back(Open{&dying, 0});
  while (!open_.empty()) {
    const Open top = open_.back();
    open_.pop_back();
    const size_t below = open_.size();
    JSONValue* node = top.node;
    // A parsed tree lies in memory in document order, as the walk goes: the memory a little
    // ahead is asked for before the walk needs it (a hint: never a fault, wherever it is).
    const uintptr_t at = reinterpret_cast<uintptr_t>(node) + kAheadBytes;
    __builtin_prefetch(reinterpret_cast<const void*>(at));
    __builtin_prefetch(reinterpret_cast<const void*>(at + 64));
    const size_t stop = node->children_ == Children::Elements
                            ? Scan(static_cast<JSONArray*>(node)->values, top.next, below)
                            : Scan(static_cast<JSONObject*>(node)->members, top.next, below);
    std::reverse(open_.begin() + std::ptrdiff_t(below), open_.end());
    if (stop != kScanned) {
      // The rest of a wide container waits below the children it gave.
      open_.insert(open_.begin() + std::ptrdiff_t(below), Open{node, stop});
      continue;
    }
    if (node->children_ == Children::Elements)
      Finish(node, static_cast<JSONArray*>(node)->values, node == &dying);
    else
      Finish(node, static_cast<JSONObject*>(node)->members, node == &dying);
  }
  SettleAll();
  if (gone_ != 0)
    arena_->NodesGone(gone_);
}

void JSONTreeWalk::Defer(JSONValue* leaf) {
  if (deferred_ == nullptr) {
    for (Deferred& deferred : few_)
      deferred = Deferred{nullptr, 0};
    deferred_ = few_;
    deferredBits_ = kFewDeferredBits;
  } else if (++deferrals_ == kDeferralsBeforeMany) {
    // Without the memory for it, the walk goes on with the few places.
    many_.reset(new (std::nothrow) Deferred[size_t(1) << kManyDeferredBits]());
    if (many_ != nullptr) {
      SettleAll();
      deferred_ = many_.get();
      deferredBits_ = kManyDeferredBits;
    }
  }
  Deferred& deferred = deferred_[PlaceOf(leaf)];
  if (deferred.node == leaf) {
    ++deferred.shares;
    return;
  }
  if (deferred.node != nullptr)
    Settle(deferred);
  deferred = Deferred{leaf, 1};
}

JSONValue::~JSONValue() = default;

void JSONValue::operator delete(JSONValue* node, std::destroying_delete_t) {
  const uint32_t offset = node->arenaOffset_;
  if (offset != 0) {
    node->~JSONValue();
    JSONArena::NodeGone(node, offset);
    return;
  }
  void* whole = dynamic_cast<void*>(node);
  node->~JSONValue();
  ::operator delete(whole);
}

void JSONValue::AddValue(SharingPtr<JSONValue>) {
  throw CannotAddJSONValue();
}

void JSONValue::AddPair(CopiedUString<UTF8>, SharingPtr<JSONValue>) {
  throw CannotAddJSONPair();
}

void JSONNull::Accept(JSONVisitor& visitor) const {
  visitor.Visit(*this);
}
void JSONBool::Accept(JSONVisitor& visitor) const {
  visitor.Visit(*this);
}
void JSONInteger::Accept(JSONVisitor& visitor) const {
  visitor.Visit(*this);
}
void JSONUnsignedInteger::Accept(JSONVisitor& visitor) const {
  visitor.Visit(*this);
}
void JSONFloat::Accept(JSONVisitor& visitor) const {
  visitor.Visit(*this);
}
void JSONString::Accept(JSONVisitor& visitor) const {
  visitor.Visit(*this);
}
void JSONArray::Accept(JSONVisitor& visitor) const {
  visitor.Visit(*this);
}
void JSONObject::Accept(JSONVisitor& visitor) const {
  visitor.Visit(*this);
}

bool JSONKeyLess::operator()(const UStringRef<UTF8>& a, const UStringRef<UTF8>& b) const {
  return CompareKeys(a, b) < 0;
}

JSONMembers::~JSONMembers() {
  clear();
  if (room_ & kOwnsRoom)
    ::operator delete(data_);
}

void JSONMembers::clear() {
  for (size_t i = size_; i-- > 0;)
    data_[i].~JSONMember();
  size_ = 0;
}

JSONMembers::iterator JSONMembers::LowerBound(const UStringRef<UTF8>& key) {
  return std::lower_bound(begin(), end(), key, [](const JSONMember& m, const UStringRef<UTF8>& k) {
    return CompareKeys(m.first, k) < 0;
  });
}

JSONMembers::iterator JSONMembers::find(const UStringRef<UTF8>& key) {
  iterator at = LowerBound(key);
  return at != end() && CompareKeys(at->first, key) == 0 ? at : end();
}

JSONMembers::const_iterator JSONMembers::find(const UStringRef<UTF8>& key) const {
  return const_cast<JSONMembers&>(*this).find(key);
}

std::pair<JSONMembers::iterator, bool> JSONMembers::try_emplace(const UStringRef<UTF8>& key) {
  iterator at = LowerBound(key);
  if (at != end() && CompareKeys(at->first, key) == 0)
    return {at, false};
  JSONKey made(key);  // before anything changes
  size_t index = size_t(at - data_);
  const uint32_t capacity = room_ & ~kOwnsRoom;
  if (size_ == capacity) {
    // Full (or in an arena): the members move to a heap block of twice the room.
    size_t room = capacity < 4 ? 4 : size_t(capacity) * 2;
    if (room >= kOwnsRoom)
      throw std::bad_array_new_length();
    auto* grown = static_cast<JSONMember*>(::operator new(room * sizeof(JSONMember)));
    for (size_t k = 0; k < size_; ++k) {
      new (grown + k) JSONMember(std::move(data_[k]));
      data_[k].~JSONMember();
    }
    if (room_ & kOwnsRoom)
      ::operator delete(data_);
    data_ = grown;
    room_ = uint32_t(room) | kOwnsRoom;
  }
  // Open a gap at index: the last member moves into the new slot, the rest shift by one.
  new (data_ + size_) JSONMember{JSONKey(), SharingPtr<JSONValue>()};
  ++size_;
  for (size_t k = size_ - 1; k > index; --k)
    data_[k] = std::move(data_[k - 1]);
  data_[index].first = std::move(made);
  data_[index].second = SharingPtr<JSONValue>();
  return {data_ + index, true};
}

template <class Allocate>
void JSONMembers::Adopt(JSONMember* first, const std::vector<uint32_t>& order, Allocate allocate) {
  if (order.empty())
    return;
  if (order.size() >= kOwnsRoom)
    throw std::bad_array_new_length();
  data_ = static_cast<JSONMember*>(allocate(order.size() * sizeof(JSONMember)));
  room_ = uint32_t(order.size());
  for (uint32_t index : order) {
    // The keys stay where they are (in the same tree's arena, or inside).
    JSONMember* member =
        new (data_ + size_++) JSONMember{JSONKey(), std::move(first[index].second)};
    member->first.TakeFrom(first[index].first);
  }
}

template <class Allocate>
void JSONMembers::Adopt(JSONMember* first, size_t n, const uint32_t* at, Allocate allocate) {
  if (n == 0)
    return;
  data_ = static_cast<JSONMember*>(allocate(n * sizeof(JSONMember)));
  room_ = uint32_t(n);
  size_ = uint32_t(n);
  for (size_t k = 0; k < n; ++k) {
    JSONMember* member = new (data_ + at[k]) JSONMember{JSONKey(), std::move(first[k].second)};
    member->first.TakeFrom(first[k].first);
  }
}

JSONElements::~JSONElements() {
  clear();
  if (room_ & kOwnsRoom)
    ::operator delete(data_);
}

void JSONElements::clear() {
  for (size_t i = size_; i-- > 0;)
    data_[i].~SharingPtr<JSONValue>();
  size_ = 0;
}

void JSONElements::push_back(SharingPtr<JSONValue> value) {
  const uint32_t capacity = room_ & ~kOwnsRoom;
  if (size_ == capacity) {
    // Full (or in an arena): the elements move to a heap block of twice the room.
    size_t room = capacity < 4 ? 4 : size_t(capacity) * 2;
    if (room >= kOwnsRoom)
      throw std::bad_array_new_length();
    auto* grown =
        static_cast<SharingPtr<JSONValue>*>(::operator new(room * sizeof(SharingPtr<JSONValue>)));
    for (size_t k = 0; k < size_; ++k) {
      new (grown + k) SharingPtr<JSONValue>(std::move(data_[k]));
      data_[k].~SharingPtr<JSONValue>();
    }
    if (room_ & kOwnsRoom)
      ::operator delete(data_);
    data_ = grown;
    room_ = uint32_t(room) | kOwnsRoom;
  }
  new (data_ + size_) SharingPtr<JSONValue>(std::move(value));
  ++size_;
}

template <class Allocate>
void JSONElements::Adopt(SharingPtr<JSONValue>* first, SharingPtr<JSONValue>* last,
                         Allocate allocate) {
  const size_t n = size_t(last - first);
  if (n == 0)
    return;
  if (n >= kOwnsRoom)
    throw std::bad_array_new_length();
  data_ = static_cast<SharingPtr<JSONValue>*>(allocate(n * sizeof(SharingPtr<JSONValue>)));
  room_ = uint32_t(n);
  for (; first != last; ++first)
    new (data_ + size_++) SharingPtr<JSONValue>(std::move(*first));
}

JSONArray::~JSONArray() {
  if (!values.empty())  // most often emptied by the walk already
    JSONTreeWalk::ReleaseChildren(*this);
}

void JSONArray::AddValue(SharingPtr<JSONValue> value) {
  values.push_back(std::move(value));
}

JSONObject::~JSONObject() {
  if (!members.empty())  // most often emptied by the walk already
    JSONTreeWalk::ReleaseChildren(*this);
}

void JSONObject::AddPair(CopiedUString<UTF8> key, SharingPtr<JSONValue> value) {
  // A replaced value leaves with `value`.
  members.try_emplace(key.Ref()).first->second.swap(value);
}

JSONVisitor::~JSONVisitor() = default;

bool operator==(const JSONString& a, const JSONString& b) {
  return Bytes(a.text) == Bytes(b.text);
}

bool operator==(const JSONArray& a, const JSONArray& b) {
  if (a.values.size() != b.values.size())
    return false;
  for (size_t i = 0; i < a.values.size(); ++i) {
    if (!(a.values[i] == b.values[i]))
      return false;
  }
  return true;
}

bool operator==(const JSONObject& a, const JSONObject& b) {
  if (a.members.size() != b.members.size())
    return false;
  for (auto i = a.members.begin(), j = b.members.begin(); i != a.members.end(); ++i, ++j) {
    if (!(Bytes(i->first) == Bytes(j->first)) || !(i->second == j->second))
      return false;
  }
  return true;
}

bool operator==(const SharingPtr<JSONValue>& a, const SharingPtr<JSONValue>& b) {
  if (!a || !b)
    return !a && !b;
  const JSONValue& x = *a;
  const JSONValue& y = *b;
  if (typeid(x) != typeid(y))
    return false;
  if (typeid(x) == typeid(JSONString))
    return static_cast<const JSONString&>(x) == static_cast<const JSONString&>(y);
  if (typeid(x) == typeid(JSONInteger))
    return static_cast<const JSONInteger&>(x).value == static_cast<const JSONInteger&>(y).value;
  if (typeid(x) == typeid(JSONUnsignedInteger))
    return static_cast<const JSONUnsignedInteger&>(x).value ==
           static_cast<const JSONUnsignedInteger&>(y).value;
  if (typeid(x) == typeid(JSONFloat))
    return static_cast<const JSONFloat&>(x).value == static_cast<const JSONFloat&>(y).value;
  if (typeid(x) == typeid(JSONBool))
    return static_cast<const JSONBool&>(x).value == static_cast<const JSONBool&>(y).value;
  if (typeid(x) == typeid(JSONNull))
    return true;
  if (typeid(x) == typeid(JSONArray))
    return static_cast<const JSONArray&>(x) == static_cast<const JSONArray&>(y);
  if (typeid(x) == typeid(JSONObject))
    return static_cast<const JSONObject&>(x) == static_cast<const JSONObject&>(y);
  return false;  // a kind of some other module: nothing to compare by
}

JSONValueMaker::JSONValueMaker() : arena_(new JSONArena) {}

JSONValueMaker::~JSONValueMaker() {
  for (SharedScalar& literal : literals_)
    Settle(literal);
  if (shared_ != nullptr) {
    for (size_t k = 0; k < 3 * kSharedScalars; ++k)
      Settle(shared_[k]);
  }
  // The nodes still held (the tree, or what a failed parse left) keep the arena.
  arena_->FinishBuilding();
}

template <class T, class... Args>
SharingPtr<JSONValue> JSONValueMaker::Make(Args&&... args) {
  return SharingPtr<JSONValue>(arena_->MakeNode<T>(std::forward<Args>(args)...));
}

SharingPtr<JSONValue> JSONValueMaker::Result() const {
  // Whoever holds what it returns may change that tree and let go of nodes of it.
  ForgetUnheldSlots();
  if (!open_.empty())
    return open_.back().node;
  if (!result_)
    throw NoJSONValue();
  return result_;
}

namespace {

[[noreturn, gnu::noinline]] void ThrowNoJSONValue() {
  throw NoJSONValue();
}

}  // namespace

// A finished value goes to the open container: after an array's staged elements, or as
// the value of the object's last staged key.
[[gnu::always_inline]] inline void JSONValueMaker::AddValue(SharingPtr<JSONValue>&& value) {
  if (open_.empty()) {
    if (result_)
      ForgetUnheldSlots();  // the earlier value goes
    result_ = std::move(value);
    return;
  }
  const Open& top = open_.back();
  if (top.isArray) {
    elements_.push_back(std::move(value));
    return;
  }
  if (members_.size() == top.firstChild || members_.back().second)
    ThrowNoJSONValue();  // no key waits for this value
  members_.back().second = std::move(value);
}

void JSONValueMaker::BeginObject() {
  open_.push_back(Open{Make<JSONObject>(), members_.size(), false});
}

void JSONValueMaker::BeginArray() {
  open_.push_back(Open{Make<JSONArray>(), elements_.size(), true});
}

void JSONValueMaker::PopContainer() {
  if (open_.empty())
    throw NoJSONValue();
  Open closed(std::move(open_.back()));
  open_.pop_back();
  JSONValue& node = *closed.node;
  if (closed.isArray) {
    SharingPtr<JSONValue>* first = elements_.data() + closed.firstChild;
    static_cast<JSONArray&>(node).values.Adopt(
        first, elements_.data() + elements_.size(),
        [this](size_t bytes) { return arena_->Allocate(bytes, alignof(SharingPtr<JSONValue>)); });
    elements_.erase(elements_.begin() + std::ptrdiff_t(closed.firstChild), elements_.end());
  } else {
    JSONMember* first = members_.data() + closed.firstChild;
    JSONMembers& members = static_cast<JSONObject&>(node).members;
    const size_t n = members_.size() - closed.firstChild;
    if (!AdoptFewMembers(members, first, n)) {
      const std::vector<uint32_t>& order = OrderOf(first, members_.data() + members_.size());
      if (order.size() != n)
        ForgetUnheldSlots();  // the values of repeated keys go
      members.Adopt(first, order,
                    [this](size_t bytes) { return arena_->Allocate(bytes, alignof(JSONMember)); });
    }
    members_.erase(members_.begin() + std::ptrdiff_t(closed.firstChild), members_.end());
  }
  AddValue(std::move(closed.node));
}

bool JSONValueMaker::AdoptFewMembers(JSONMembers& members, JSONMember* first, size_t n) {
  constexpr size_t kFew = 8;
  if (n > kFew)
    return false;
  uint64_t rank[kFew];
  bool usable = true;
  for (size_t k = 0; k < n; ++k) {
    usable &= first[k].first.IsInline();
    usable &= bool(first[k].second);
    rank[k] = first[k].first.InlineRank();
  }
  if (!usable)
    return false;
  // Each member's place is the count of keys below its own: comparisons without branches,
  // which the random order of keys would mispredict.
  uint32_t at[kFew];
  bool repeated = false;
  for (size_t i = 0; i < n; ++i) {
    uint32_t below = 0;
    for (size_t j = 0; j < n; ++j) {
      below += rank[j] < rank[i];
      repeated |= j < i && rank[j] == rank[i];
    }
    at[i] = below;
  }
  if (repeated)
    return false;  // the general order drops all but the last
  members.Adopt(first, n, at,
                [this](size_t bytes) { return arena_->Allocate(bytes, alignof(JSONMember)); });
  return true;
}

const std::vector<uint32_t>& JSONValueMaker::OrderOf(JSONMember* first, JSONMember* last) {
  const size_t n = size_t(last - first);
  constexpr size_t kKnownKinds = 8;
  constexpr size_t kMostKnownMembers = 64;
  // Sorting a few keys costs less than looking for their kind, or keeping it.
  constexpr size_t kFewestKnownMembers = 5;
  bool complete = n >= kFewestKnownMembers;
  for (JSONMember* i = first; complete && i < last; ++i)
    complete = bool(i->second);
  if (complete) {
    for (const KnownOrder& known : known_) {
      if (known.keys.size() != n)
        continue;
      size_t same = 0;
      while (same < n && first[same].first.SameAs(known.keys[same]))
        ++same;
      if (same == n)
        return known.order;
    }
  }
  if (n > UINT32_MAX)
    throw std::bad_array_new_length();
  // A stable sort of the positions by key (an insertion sort for the usual small object,
  // which needs no buffer), then the last of each run of equal keys.
  std::vector<uint32_t>& order = order_;
  order.resize(n);
  for (size_t k = 0; k < n; ++k)
    order[k] = uint32_t(k);
  auto less = [first](uint32_t a, uint32_t b) {
    return CompareKeys(first[a].first, first[b].first) < 0;
  };
  if (n <= 32) {
    for (size_t k = 1; k < n; ++k) {
      uint32_t moving = order[k];
      size_t j = k;
      for (; j > 0 && less(moving, order[j - 1]); --j)
        order[j] = order[j - 1];
      order[j] = moving;
    }
  } else {
    std::stable_sort(order.begin(), order.end(), less);
  }
  size_t kept = 0;
  for (size_t k = 0; k < n; ++k) {
    const JSONMember& m = first[order[k]];
    if (m.second && (k + 1 == n || CompareKeys(m.first, first[order[k + 1]].first) != 0))
      order[kept++] = order[k];
  }
  order.resize(kept);
  if (!complete || n > kMostKnownMembers)
    return order;
  // Kept for the next records of this kind.
  if (known_.size() < kKnownKinds) {
    known_.emplace_back();
    nextKnown_ = known_.size() - 1;
  }
  KnownOrder& known = known_[nextKnown_];
  nextKnown_ = (nextKnown_ + 1) % kKnownKinds;
  known.keys.clear();
  for (JSONMember* i = first; i < last; ++i)
    known.keys.push_back(i->first);
  known.order = order;
  return known.order;
}

void JSONValueMaker::EndObject() {
  PopContainer();
}

void JSONValueMaker::EndArray() {
  PopContainer();
}

void JSONValueMaker::TextBuffer::Grow(size_t n) {
  size_t wanted = size + n;
  if (wanted < n)
    throw std::bad_array_new_length();
  size_t grown = room < 64 ? 64 : room;
  while (grown < wanted)
    grown = grown > SIZE_MAX / 2 ? wanted : grown * 2;
  std::unique_ptr<uint8_t[]> more(new uint8_t[grown]);
  if (size)
    std::memcpy(more.get(), bytes.get(), size);
  bytes = std::move(more);
  room = grown;
}

void JSONValueMaker::BeginKey() {
  text_.size = 0;
  view_ = nullptr;
}

void JSONValueMaker::BeginString() {
  text_.size = 0;
  view_ = nullptr;
}

void JSONValueMaker::Receive(const UStringRef<UTF8>& text) {
  const uint8_t* const p = text.begin();
  const size_t n = text.SizeInUnits();
  // Within the document: at (wrapping below its start) leaves room for the n bytes.
  const uintptr_t at = reinterpret_cast<uintptr_t>(p) - stableBegin_;
  if (at <= stableSize_ && n <= stableSize_ - at && (text_.size | uintptr_t(view_)) == 0) {
    view_ = p;
    viewSize_ = n;
    return;
  }
  Collect(p, n);
}

// A second piece (an escape, most often): the text is collected after all.
void JSONValueMaker::Collect(const uint8_t* p, size_t n) {
  if (view_ != nullptr) {
    text_.Append(view_, viewSize_);
    view_ = nullptr;
  }
  text_.Append(p, n);
}

// A long text goes to the arena.
template <size_t N>
void JSONValueMaker::SetText(JSONCompactText<N>& text, const UStringRef<UTF8>& bytes) {
  const size_t n = bytes.SizeInUnits();
  text.Assign(bytes.begin(), n,
              [this](size_t size) { return static_cast<uint8_t*>(arena_->Allocate(size, 1)); });
  if (n > JSONCompactText<N>::kInlineBytes)
    text.bytes_[N - 1] = JSONCompactText<N>::kArenaMark;
}

// A long key goes to the arena, shared with the recent keys of the same bytes.
void JSONValueMaker::EndKey() {
  const UStringRef<UTF8> key = Current();
  view_ = nullptr;
  ReceiveWholeKey(key);
}

void JSONValueMaker::ReceiveWholeKey(const UStringRef<UTF8>& key) {
  JSONMember& member = members_.emplace_back();
  const uint8_t* const p = key.begin();
  const size_t n = key.SizeInUnits();
  if (n > JSONKey::kInlineBytes)
    return SetLongKey(member.first, p, n);
  if constexpr (JSONKey::kTagAt == 0) {
    // The bytes above the tag, the rest zero: one store.
    static_assert(JSONKey::kInlineBytes == kExactTextBytes);
    const uint64_t word = (ShortTextBits(p, n) << 8) | (uint64_t(n) << 2) | JSONKey::kInline;
    std::memcpy(member.first.bytes_, &word, sizeof word);
  } else {
    member.first.Assign(p, n);
  }
}

void JSONValueMaker::SetLongKey(JSONKey& key, const uint8_t* p, size_t n) {
  const uint64_t hash = WordsHash(p, n);
  const uint8_t*& known = keyBlocks_[hash % kKeyBlocks];
  if (known != nullptr) {
    uint32_t size;
    std::memcpy(&size, known, sizeof size);
    if (size == n && std::memcmp(known + JSONKey::kLengthBytes, p, n) == 0)
      return key.SetBlock(known, true);
  }
  if (n > UINT32_MAX - JSONKey::kLengthBytes)
    throw std::bad_array_new_length();
  auto* block = static_cast<uint8_t*>(arena_->Allocate(JSONKey::kLengthBytes + n, 4));
  JSONKey::FillBlock(block, p, n);
  known = block;
  key.SetBlock(block, true);
}

namespace {

// Spreads a value's bits over the slots.
inline uint64_t MixForSlot(uint64_t v) {
  v ^= v >> 33;
  v *= 0xff51afd7ed558ccdu;
  v ^= v >> 29;
  return v;
}

// An integer's slot: its bits folded in tens, so that small and nearby integers (counts,
// codes, sizes in round units) take slots of their own instead of meeting by chance.
inline uint64_t FoldForSlot(uint64_t v) {
  v ^= v >> 40;
  v ^= v >> 20;
  v ^= v >> 10;
  return v;
}

// Equal bytes, for the texts that strings hold inside (at most 24 bytes): without a call.
inline bool SameShortBytes(const uint8_t* a, const uint8_t* b, size_t n) {
  auto same = [a, b](size_t at, auto word) {
    decltype(word) x, y;
    std::memcpy(&x, a + at, sizeof x);
    std::memcpy(&y, b + at, sizeof y);
    return x == y;
  };
  if (n >= 8)
    return same(0, uint64_t()) && same(n - 8, uint64_t()) && (n <= 16 || same(8, uint64_t()));
  if (n >= 4)
    return same(0, uint32_t()) && same(n - 4, uint32_t());
  for (size_t k = 0; k < n; ++k) {
    if (a[k] != b[k])
      return false;
  }
  return true;
}

// The significant bytes of a long double (the x87 form keeps 10, the rest is padding that
// holds whatever was there).
constexpr size_t kLongDoubleBytes =
    std::numeric_limits<long double>::digits == 64 ? 10 : sizeof(long double);

}  // namespace

[[gnu::always_inline]] inline JSONValueMaker::SharedScalar* JSONValueMaker::SharedSlot(
    SharedKind kind, uint64_t key) {
  if (shared_ == nullptr && !StartSharing())
    return nullptr;
  const uint64_t spread = kind == kSharedInteger ? FoldForSlot(key) : MixForSlot(key);
  return &shared_[kind * kSharedScalars + spread % kSharedScalars];
}

bool JSONValueMaker::StartSharing() {
  if (++scalarsMade_ <= kScalarsBeforeSharing)
    return false;
  shared_.reset(new SharedScalar[3 * kSharedScalars]);
  return true;
}

// In line where a value finds its slot's node, which is most values of a large document.
[[gnu::always_inline]] inline SharingPtr<JSONValue> JSONValueMaker::Share(SharedScalar& slot) {
  if (slot.prepaid <= 1) [[unlikely]] {
    slot.node->AddShares(kPrepaidShares);
    slot.prepaid += kPrepaidShares;
  }
  --slot.prepaid;
  return SharingPtr<JSONValue>::AdoptCountedShare(slot.node);
}

void JSONValueMaker::Settle(SharedScalar& slot) noexcept {
  if (slot.prepaid != 0 && slot.node->LeaveShares(slot.prepaid))
    delete slot.node;
  slot.prepaid = 0;
}

void JSONValueMaker::ForgetUnheldSlots() const {
  // Once slots hold shares from the start, none is without one.
  if (slotsHoldShares_)
    return;
  slotsHoldShares_ = true;
  if (shared_ == nullptr)
    return;
  for (size_t k = 0; k < 3 * kSharedScalars; ++k) {
    if (shared_[k].prepaid == 0)
      shared_[k] = SharedScalar();
  }
}

void JSONValueMaker::Offer(SharedScalar* slot, uint64_t key, const SharingPtr<JSONValue>& node,
                           bool exact) {
  if (slot == nullptr)
    return;
  if (slot->node != nullptr && ++slot->misses < kMissesBeforeReplacing)
    return;
  Settle(*slot);
  slot->key = key;
  slot->node = node.Get();
  slot->misses = 0;
  slot->exact = exact;
  if (slotsHoldShares_) {
    slot->node->AddShares(kPrepaidShares);
    slot->prepaid = kPrepaidShares;
  }
}

void JSONValueMaker::EndString() {
  const UStringRef<UTF8> text = Current();
  view_ = nullptr;
  ReceiveWholeString(text);
}

void JSONValueMaker::ReceiveWholeString(const UStringRef<UTF8>& text) {
  const size_t n = text.SizeInUnits();
  SharedScalar* slot = nullptr;
  uint64_t key = 0;
  if (n <= JSONText::kInlineBytes) {
    // The length in the top byte: a key of up to 7 bytes is the text itself.
    const uint8_t* const p = text.begin();
    if (n <= kExactTextBytes) {
      key = ShortTextBits(p, n);
    } else {
      key = WordsHash(p, n) >> 8;
    }
    key |= uint64_t(n) << 56;
    slot = SharedSlot(kSharedString, key);
    if (slot != nullptr && slot->node != nullptr && slot->key == key) {
      if (n <= kExactTextBytes)
        return AddValue(Share(*slot));
      const JSONText& known = static_cast<const JSONString&>(*slot->node).text;
      static_assert(JSONText::kInlineBytes <= 24);
      if (known.SizeInUnits() == n && SameShortBytes(known.begin(), p, n))
        return AddValue(Share(*slot));
    }
  }
  SharingPtr<JSONValue> node = Make<JSONString>();
  SetText(static_cast<JSONString&>(*node).text, text);
  Offer(slot, key, node);
  AddValue(std::move(node));
}

void JSONValueMaker::ReceiveInteger(int64_t value) {
  SharedScalar* slot = SharedSlot(kSharedInteger, uint64_t(value));
  if (slot != nullptr && slot->node != nullptr && slot->key == uint64_t(value))
    return AddValue(Share(*slot));
  SharingPtr<JSONValue> node = Make<JSONInteger>(value);
  Offer(slot, uint64_t(value), node);
  AddValue(std::move(node));
}

void JSONValueMaker::ReceiveUnsignedInteger(uint64_t value) {
  AddValue(Make<JSONUnsignedInteger>(value));
}

// Compared by bits: 0.0 and -0.0 stay apart. A NaN is never exact.
void JSONValueMaker::ReceiveFloatingPoint(long double value) {
  const double narrow = static_cast<double>(value);
  if (static_cast<long double>(narrow) == value)
    return ReceiveDouble(narrow);
  uint64_t bits[2] = {0, 0};
  std::memcpy(bits, &value, kLongDoubleBytes);
  const uint64_t key = bits[0] ^ (bits[1] * 0x9e3779b97f4a7c15u);
  SharedScalar* slot = SharedSlot(kSharedFloat, key);
  if (slot != nullptr && slot->node != nullptr && slot->key == key && !slot->exact &&
      std::memcmp(&static_cast<const JSONFloat&>(*slot->node).value, &value, kLongDoubleBytes) == 0)
    return AddValue(Share(*slot));
  SharingPtr<JSONValue> node = Make<JSONFloat>(value);
  Offer(slot, key, node, false);
  AddValue(std::move(node));
}

void JSONValueMaker::ReceiveDouble(double value) {
  if (value != value)
    return ReceiveFloatingPoint(static_cast<long double>(value));
  uint64_t key;
  std::memcpy(&key, &value, sizeof key);
  SharedScalar* slot = SharedSlot(kSharedFloat, key);
  if (slot != nullptr && slot->node != nullptr && slot->key == key && slot->exact)
    return AddValue(Share(*slot));
  SharingPtr<JSONValue> node = Make<JSONFloat>(static_cast<long double>(value));
  Offer(slot, key, node, true);
  AddValue(std::move(node));
}

SharingPtr<JSONValue> JSONValueMaker::Literal(SharedScalar& made, int kind) {
  if (made.node == nullptr) {
    SharingPtr<JSONValue> node = kind == 0 ? Make<JSONNull>() : Make<JSONBool>(kind == 1);
    made.node = node.Get();
    made.node->AddShares(kPrepaidShares);
    made.prepaid = kPrepaidShares;
    return node;
  }
  return Share(made);
}

void JSONValueMaker::ReceiveBool(bool value) {
  AddValue(value ? Literal(literals_[1], 1) : Literal(literals_[2], 2));
}

void JSONValueMaker::ReceiveNull() {
  AddValue(Literal(literals_[0], 0));
}

// The parser that builds trees, calling the maker directly.
template class BasicJSONParser<JSONValueMaker>;
using JSONTreeParser = BasicJSONParser<JSONValueMaker>;

SharingPtr<JSONValue> ParseJSONToTree(DataReader& reader) {
  JSONValueMaker maker;
  JSONTreeParser parser;
  TextEncodingDataLabeller<UTF8> labeller(parser(maker));
  ReadReader(reader, labeller);
  return maker.Result();
}

SharingPtr<JSONValue> ParseJSONToTree(const FileLocation& location) {
  FileReadingPath path(location, false);
  FileReader reader(path, 0);
  return ParseJSONToTree(reader);
}

// The text is already whole in memory: the parser reads it where it is, in one piece, and
// the maker takes keys and strings without escapes from it directly.
SharingPtr<JSONValue> ParseJSONToTree(const UStringRef<UTF8>& text) {
  JSONValueMaker maker;
  maker.stableBegin_ = reinterpret_cast<uintptr_t>(text.begin());
  maker.stableSize_ = text.SizeInUnits();
  JSONTreeParser parser;
  TextEncodingDataLabeller<UTF8> labeller(parser(maker));
  labeller.Start();
  if (text.SizeInUnits() != 0)
    labeller.Receive(ConstData(text.begin(), text.SizeInUnits()));
  labeller.ReceiveEnd();
  return maker.Result();
}

}  // namespace orv::files

#pragma once

// The notation cache: the in-memory copies of the notations in use, shared by all current
// users of a message. Code that reads or changes a message's notation takes a reference:
//
//   NotationReference          scoped: AddReference on construction, dropped on destruction;
//                              operator-> reads, Set() changes (date changed = now),
//                              SetMutable() changes without touching the dates
//   BufferedNotationReference  the same, but when batched notation writes are on and the
//                              message's record sits in the store's write batch, it works on
//                              that record directly (shared by all buffered references to it)
//                              and packs the change back into the batch
//
// A CachedNotation is loaded from its message file's notation store on first use (or made
// for a new message) and written back when it changed: when it is evicted, flushed or its
// file's notations are released. The cache keeps up to its capacity (166) entries; the
// unreferenced ones wait in a free list, most recently released first, and the least
// recently released one is evicted when room is needed.
//
// Never a lost change: an entry whose write-back fails stays in the cache, marked changed,
// and the failure goes to the client log; it is tried again at its next eviction. When no
// entry can be evicted (all referenced, or their writes fail) the cache grows past its
// capacity, and dropping references shrinks it back. The notations of a side-lined file
// are not written back.
//
// A message file that is destroyed takes its unreferenced cached notations with it,
// unwritten (its notation file goes as well): the index's site services answer its
// DiscardCachedNotations with Discard.
//
// Failures: loading a notation raises MessageFileError (after the client-log line "MFE:
// Turning ... into MessageFileError in NotationFile::Read (...)"), and the location is
// left without a cached notation. Flush() passes write failures on. Misused buffered
// references raise InvalidNotationBufferNotation, InvalidRelease or the batch's
// InvalidNotationBufferRelease.
//
// Main thread only; nothing locks.
//
// Example:
//   {
//     NotationReference n(location);           // loaded from the store on first use
//     if (!(n->Flags() & MessageFlag::relevant))
//       n.Set()->SetRelevant(true);            // written back later
//   }                                           // entry waits on the free list

#include <cstdint>
#include <unordered_set>

#include "foundation/base/errors/debuggable_exception.h"
#include "content/evaluation/message_location.h"
#include "content/evaluation/notation.h"

namespace orv::registry {
class MessageFile;
class NotationFile;
}  // namespace orv::registry

namespace orv::evaluation {

class NotationCache;

// The notation of message n of a file, read from (or written to) the file's notation store
// and unpacked (packed). A stored record that is no notation (an empty or reversed range,
// as a missing row or record reads) raises MessageFileError for the file after the
// client-log line "MFE: Turning DebuggableException into MessageFileError in
// NotationFile::Read (InvalidNotation)"; the store's own failures pass on as they are.
void ReadNotation(registry::MessageFile& file, Notation& notation, uint32_t n);
void WriteNotation(registry::MessageFile& file, const Notation& notation, uint32_t n);

// Texts: the class names.
class InvalidNotationBufferNotation : public base::DebuggableException {};
class InvalidRelease : public base::DebuggableException {};

class CachedNotation : public Notation {
 public:
  // From the content id and the location's data; a new one is marked changed, gets a fresh
  // action state, date true (relevant) or false (otherwise) = now, and announces its record;
  // an existing one is read from the store.
  CachedNotation(MessageLocation& creator, NotationCache& cache, bool isNew,
                 unsigned long long contentId);
  CachedNotation(const CachedNotation&) = delete;
  CachedNotation& operator=(const CachedNotation&) = delete;
  // Writes a changed notation (not for a side-lined file), logging a failure, and clears the
  // location's pointer.
  ~CachedNotation();

  // Writes when changed; failures pass on and the notation stays changed.
  void Flush();
  void CreatorMoved(MessageLocation* creator) { creator_ = creator; }
  // Marks changed and the site changed; date changed = now, and a date analysed in the
  // future is pulled back to one second before now.
  Notation* SettableNotation();
  // Marks changed and the site changed only.
  Notation* SetMutableNotation();

  bool Changed() const { return changed_; }
  uint32_t References() const { return references_; }
  MessageLocation& Creator() const { return *creator_; }
  registry::MessageFile& File() const { return creator_->File(); }

 private:
  friend class NotationCache;
  friend class NotationReference;
  void Write();

  bool changed_ = false;
  NotationCache* cache_;
  MessageLocation* creator_;
  uint32_t references_ = 0;
  CachedNotation* next_ = nullptr;
  CachedNotation* previous_ = nullptr;
};

class NotationCache {
 public:
  static constexpr uint32_t kCapacity = 166;

  // The process's cache, made with capacity 166 on first use.
  static NotationCache* TheNotationCache();
  // The process's cache, or null while none was made.
  static NotationCache* ExistingNotationCache();

  explicit NotationCache(uint32_t capacity);
  NotationCache(const NotationCache&) = delete;
  NotationCache& operator=(const NotationCache&) = delete;
  ~NotationCache();

  // The location's cached notation with one more reference, loaded from the store when the
  // location has none.
  CachedNotation* AddReference(MessageLocation& location);
  // A new message's notation (see CachedNotation), with one reference.
  CachedNotation* AddNewReference(MessageLocation& location, unsigned long long contentId);
  void DeleteCacheReference(CachedNotation* notation);

  // Write back and destroy every unreferenced entry (of the file, of the store); entries
  // whose write fails stay, changed.
  void ReleaseAll();
  void ReleaseAll(registry::MessageFile& file);
  void ReleaseAll(registry::NotationFile& store);
  // Destroys the unreferenced entries of a file that goes away, without writing them.
  void Discard(registry::MessageFile& file);

  // Calls visit(const CachedNotation&) for every entry, referenced or not, in no set order;
  // visit must not change the cache.
  template <class Visit>
  void ForEachEntry(Visit visit) const {
    for (const CachedNotation* c : entries_)
      visit(*c);
  }

  uint32_t Capacity() const { return capacity_; }
  uint32_t Count() const { return count_; }
  const CachedNotation* FreeHead() const { return freeHead_; }
  const CachedNotation* FreeTail() const { return freeTail_; }
  bool IsOnFreeList(const CachedNotation* notation) const;
  // Walks the free list both ways: true when its links agree and it holds exactly the
  // unreferenced entries.
  bool CheckFreeListInvariant() const;

 private:
  CachedNotation* AddCachedNotation(MessageLocation& location, bool isNew,
                                    unsigned long long contentId);
  // Writes back and destroys an unreferenced entry; false (entry kept, failure logged)
  // when the write fails.
  bool TryDeleteCachedNotation(CachedNotation* notation);
  void DeleteCachedNotation(CachedNotation* notation);
  // Evicts the least recently released entry that can be written; false when none can.
  bool EvictOne();
  void AddToHeadOfFreeList(CachedNotation* notation);
  void ExtractFromFreeList(CachedNotation* notation);
  template <class Filter>
  void ReleaseWhere(Filter filter, bool write);

  uint32_t capacity_;
  uint32_t count_ = 0;
  CachedNotation* freeHead_ = nullptr;
  CachedNotation* freeTail_ = nullptr;
  std::unordered_set<CachedNotation*> entries_;
};

class NotationReference {
 public:
  explicit NotationReference(MessageLocation& location)
      : notation_(NotationCache::TheNotationCache()->AddReference(location)) {}
  NotationReference(const NotationReference&) = delete;
  NotationReference& operator=(const NotationReference&) = delete;
  ~NotationReference() { notation_->cache_->DeleteCacheReference(notation_); }

  const Notation* operator->() const { return notation_; }
  const Notation& operator*() const { return *notation_; }
  Notation* Set() { return notation_->SettableNotation(); }
  Notation* SetMutable() { return notation_->SetMutableNotation(); }
  CachedNotation* Cached() const { return notation_; }

 private:
  CachedNotation* notation_;
};

class BufferedNotationReference {
 public:
  explicit BufferedNotationReference(MessageLocation& location);
  BufferedNotationReference(const BufferedNotationReference&) = delete;
  BufferedNotationReference& operator=(const BufferedNotationReference&) = delete;
  ~BufferedNotationReference() noexcept(false);

  const Notation* operator->() const;
  Notation* Set();
  Notation* SetMutable();
  // Whether this reference works on a record of the write batch.
  bool ThroughBatch() const { return record_ != nullptr; }

 private:
  Notation* Shared() const;

  NotationReference* reference_ = nullptr;
  Notation* shared_ = nullptr;
  registry::NotationBuffer* record_ = nullptr;
  bool changed_ = false;
  registry::MessageFile* file_;
};

}  // namespace orv::evaluation

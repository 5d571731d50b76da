#pragma once

// MessageLocation: where one content message lies (its message file, its ordinal in the
// file, counted from 0, and the persistent part of its index entry), and the cached
// notation that the notation cache made for it. The cache and the location point at each
// other: the cache sets the location's notation when it makes an entry and clears it when
// the entry goes; whoever moves a location in memory tells its cached notation
// (CachedNotation::CreatorMoved). A location outlives its cached notation: whoever
// destroys locations releases their file's cached notations first
// (NotationCache::ReleaseAll).
//
// Main thread only.

#include <cstdint>

#include "content/evaluation/notation.h"

class CachedNotation;
class MessageFile;

class MessageLocation {
 public:
  MessageLocation(MessageFile& file, std::uint32_t ordinal,
                  const PersistentMessageLocationData& data)
      : file_(&file), ordinal_(ordinal), data_(data) {}

  MessageFile& File() const { return *file_; }
  std::uint32_t Ordinal() const { return ordinal_; }
  const PersistentMessageLocationData& LocationData() const { return data_; }
  PersistentMessageLocationData& LocationData() { return data_; }

  CachedNotation* GetCachedNotation() const { return notation_; }
  void SetNotation(CachedNotation* notation) { notation_ = notation; }

 private:
  MessageFile* file_;
  std::uint32_t ordinal_;
  PersistentMessageLocationData data_;
  CachedNotation* notation_ = nullptr;
};

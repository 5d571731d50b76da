#pragma once

// PushBackDataReader: a DataReader (foundation/base/bytes/stream.h) in front of another reader, the
// source, that lets its user put bytes back: the next reads return them, in the order they
// were pushed back, before anything further from the source. The archive reader reads an
// archive's first 8 bytes, pushes them back, and then reads the whole archive from its first
// byte through a decompressing reader or directly, by what those bytes were.
//
// The store holds at most 1024 pushed-back bytes inside the object (nothing is allocated);
// pushing back more than its free room raises PushBackBufferOverflow and changes nothing.
// Reading into a Buffer gives pending bytes first and then, when they did not fill the
// buffer, what the source gives; reading into a Data range fills the whole range from the
// pending bytes and then the source, or raises NoMoreData when the source runs out. Reset
// resets the source and drops the pending bytes. Unfinished is true while bytes are pending,
// even when the source is finished. Errors of the source pass through.
//
// The source is borrowed and must outlive the reader. One thread at a time.
//
// This module exists only in the agent (library orv_settings).
//
// Example:
//   PushBackDataReader reader(fileReader);
//   unsigned char head[8];
//   reader >> Data(head, sizeof head);
//   reader.PushBack(ConstData(head, sizeof head));
//   if (IsCompressedSignature(head)) Inflate(reader); else Copy(reader);   // from byte 0

#include <cstddef>

#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/stream.h"
#include "foundation/base/errors/debuggable_exception.h"

namespace orv::settings {

// The bytes to push back do not fit. Its text is its class name.
class PushBackBufferOverflow : public base::DebuggableException {};

class PushBackDataReader : public base::DataReader {
 public:
  static constexpr std::size_t kStoreSize = 1024;

  explicit PushBackDataReader(base::DataReader& source);
  PushBackDataReader(const PushBackDataReader&) = delete;
  PushBackDataReader& operator=(const PushBackDataReader&) = delete;

  // Appends the bytes after those pending.
  void PushBack(base::ConstData bytes);
  std::size_t Pending() const { return static_cast<std::size_t>(pending_.UsedLength()); }

  void Reset() override;
  bool Finished() const override { return !Unfinished(); }
  bool Unfinished() const override;
  PushBackDataReader& operator>>(base::Buffer& out) override;
  PushBackDataReader& operator>>(base::Data d) override;

 private:
  // [Begin(), Position()) are the pending bytes; the rest of the store is free.
  base::BufferMaster pending_;
  unsigned char store_[kStoreSize];
  base::DataReader& source_;
};

}  // namespace orv::settings

#include "trust/crypto/bio.h"

#include <openssl/evp.h>

#include <climits>
#include <cstring>

namespace orv::crypto {

using namespace orv::base;

namespace {

// The library's source/sink type code, shared by both stream kinds of the system's own.
constexpr int kDataStreamType = BIO_TYPE_SOURCE_SINK;

// Lengths handed to the library are 32-bit signed counts.
int CountOf(std::uint64_t length) {
  return length > static_cast<std::uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(length);
}

// Exceptions of the reader or writer must not pass into the library: each callback answers
// the library's failure value instead.

int DataBIO_read(BIO* bio, char* out, int n) {
  try {
    auto* reader = static_cast<DataReader*>(BIO_get_data(bio));
    if (reader->Finished())
      return 0;
    Buffer buffer(reinterpret_cast<unsigned char*>(out),
                  reinterpret_cast<unsigned char*>(out) + (n > 0 ? n : 0));
    unsigned char* before = buffer.Position();
    *reader >> buffer;
    return static_cast<int>(buffer.Position() - before);
  } catch (...) {
    return -1;
  }
}

int DataBIO_write(BIO* bio, const char* in, int n) {
  try {
    auto* writer = static_cast<DataWriter*>(BIO_get_data(bio));
    *writer << ConstData(in, n > 0 ? n : 0);
    return n;
  } catch (...) {
    return -1;
  }
}

int DataBIO_puts(BIO* bio, const char* text) {
  return DataBIO_write(bio, text, CountOf(std::strlen(text)));
}

long ReadingBIO_ctrl(BIO* bio, int command, long, void*) {
  try {
    auto* reader = static_cast<DataReader*>(BIO_get_data(bio));
    if (command == BIO_CTRL_EOF)
      return reader->Finished() ? 1 : 0;
    if (command == BIO_CTRL_PENDING)
      return reader->Finished() ? 0 : 1;
    return 0;
  } catch (...) {
    return 0;
  }
}

long WritingBIO_ctrl(BIO*, int command, long, void*) {
  return command == BIO_CTRL_FLUSH ? 1 : 0;
}

// The stream never owns its reader or writer.
int DataBIO_free(BIO*) {
  return 1;
}

// The two method tables, made once and kept for the life of the process (the library keeps
// pointers to them in every stream).
const BIO_METHOD* ReadingMethod() {
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(kDataStreamType, "data reader");
    if (m) {
      BIO_meth_set_read(m, DataBIO_read);
      BIO_meth_set_ctrl(m, ReadingBIO_ctrl);
      BIO_meth_set_destroy(m, DataBIO_free);
    }
    return m;
  }();
  return method;
}

const BIO_METHOD* WritingMethod() {
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(kDataStreamType, "data writer");
    if (m) {
      BIO_meth_set_write(m, DataBIO_write);
      BIO_meth_set_puts(m, DataBIO_puts);
      BIO_meth_set_ctrl(m, WritingBIO_ctrl);
      BIO_meth_set_destroy(m, DataBIO_free);
    }
    return m;
  }();
  return method;
}

AutoBIO NewDataBIO(const BIO_METHOD* method, void* target) {
  if (!method)
    throw NewBIOFailed();
  AutoBIO bio = NewBIO(method);
  BIO_set_data(bio, target);
  BIO_set_init(bio, 1);
  return bio;
}

}  // namespace

void AutoBIO::DisposeBIO(BIO* bio) {
  if (bio)
    BIO_free(bio);
}

void AutoBIODeque::DisposeBIODeque(BIO* head) {
  while (head) {
    BIO* next = BIO_pop(head);
    BIO_free(head);
    head = next;
  }
}

void AutoBIODeque::PushBack(AutoBIO bio) {
  if (IsEmpty()) {
    Reset(bio.Release());
    return;
  }
  BIO_push(Get(), bio.Release());
}

AutoBIO AutoBIODeque::PopFront() {
  BIO* head = Release();
  if (!head)
    return AutoBIO();
  Reset(BIO_pop(head));
  return AutoBIO(head);
}

AutoBIO NewBIO(const BIO_METHOD* method) {
  BIO* bio = BIO_new(method);
  if (!bio)
    throw NewBIOFailed();
  return AutoBIO(bio);
}

AutoBIO NewBIO(ConstData bytes) {
  // The library refuses a null pointer even for no bytes.
  static const unsigned char nothing = 0;
  const unsigned char* start = bytes.Start() ? bytes.Start() : &nothing;
  BIO* bio = BIO_new_mem_buf(start, CountOf(bytes.Length()));
  if (!bio)
    throw NewBIOFailed();
  return AutoBIO(bio);
}

AutoBIO NewDigestBIO(const EVP_MD* digest) {
  AutoBIO bio = NewBIO(BIO_f_md());
  if (BIO_ctrl(bio, BIO_C_SET_MD, 0, const_cast<EVP_MD*>(digest)) < 1)
    throw NewDigestBIOFailed();
  return bio;
}

AutoBIO NewReadingBIO(DataReader& reader) {
  return NewDataBIO(ReadingMethod(), &reader);
}

AutoBIO NewWritingBIO(DataWriter& writer) {
  return NewDataBIO(WritingMethod(), &writer);
}

void FlushBIO(BIO* bio) {
  if (BIO_ctrl(bio, BIO_CTRL_FLUSH, 0, nullptr) < 1)
    throw FlushBIOFailed();
}

}  // namespace orv::crypto

namespace orv::base {

BIO* operator>>(BIO* bio, Buffer& out) {
  if (out.IsFull())
    return bio;
  int n = BIO_read(bio, out.Position(), orv::crypto::CountOf(out.RoomLength()));
  if (n < 1)
    throw orv::crypto::BIOReadFailed();
  out.Advance(static_cast<std::uint64_t>(n));
  return bio;
}

BIO* operator<<(BIO* bio, ConstData bytes) {
  // One call per range; only a range beyond the library's 32-bit counts takes more.
  const unsigned char* p = bytes.Start();
  for (std::uint64_t left = bytes.Length(); left > 0;) {
    int n = orv::crypto::CountOf(left);
    if (BIO_write(bio, p, n) < 1)
      throw orv::crypto::BIOWriteFailed();
    p += n;
    left -= static_cast<std::uint64_t>(n);
  }
  return bio;
}

}  // namespace orv::base

/*
 * Checks the stream owners and the reader and writer adapters against the real crypto library,
 * which the fixture starts before each test. Data goes in through the stream operators or the
 * library's own calls and is compared at the far end, in a string or a counting writer. Failures
 * are provoked at the end of data, by a throwing writer and by a null digest. The ownership tests
 * depend partly on the leak and address checkers, since a wrong free need not fail an assertion.
 */
#include "trust/crypto/bio.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <stdexcept>
#include <string>

#include "foundation/base/text/text_receivers.h"
#include "testing/trust/crypto_fixtures.h"

namespace orv::crypto {

using namespace orv::base;

namespace {

// A writer that counts its calls and may throw.
class CountingWriter : public DataWriter {
 public:
  // The call is counted before the throw, so a failed write counts too.
  DataWriter& operator<<(ConstData d) override {
    ++calls;
    if (fail)
      throw std::runtime_error("writer failed");
    bytes.append(reinterpret_cast<const char*>(d.Start()), d.Length());
    return *this;
  }
  int calls = 0;
  bool fail = false;
  std::string bytes;
};

class CryptoStreams : public ::testing::Test {
 protected:
  void SetUp() override { StartCryptoForTests(); }
};

// The 7-byte buffer forces many short reads: 5003 bytes take at least 715. The loop ends on 0 and
// on a negative count alike, so an error shows only as missing text.
std::string ReadAll(BIO* bio) {
  std::string out;
  char buffer[7];
  int n;
  while ((n = BIO_read(bio, buffer, sizeof buffer)) > 0)
    out.append(buffer, static_cast<std::size_t>(n));
  return out;
}

TEST_F(CryptoStreams, AMemoryStreamReadsTheCallersBytes) {
  std::string text = "hello, stream";
  AutoBIO in = NewBIO(ConstData(text.data(), text.size()));
  BufferOfSize<64> out;
  in.Get() >> out;
  EXPECT_EQ(MakeString(out.Used()), text);
  BufferOfSize<8> more;
  // The first read took all 13 bytes, and the operator treats the end of data as a failure, not as
  // an empty read.
  EXPECT_THROW(in.Get() >> more, BIOReadFailed);
}

TEST_F(CryptoStreams, EmptyWritesAndFullBuffersMakeNoLibraryCall) {
  CountingWriter writer;
  AutoBIO out = NewWritingBIO(writer);
  out.Get() << ConstData();
  EXPECT_EQ(writer.calls, 0);
  out.Get() << ConstData("abc");
  EXPECT_EQ(writer.calls, 1);
  EXPECT_EQ(writer.bytes, "abc");

  // A read into a full buffer returns before touching the (empty) stream.
  AutoBIO in = NewBIO(ConstData());
  unsigned char byte;
  // Start and end are the same address, so the buffer has no room and counts as full.
  Buffer full(&byte, &byte);
  EXPECT_NO_THROW(in.Get() >> full);
}

TEST_F(CryptoStreams, AReadingStreamPullsFromItsReader) {
  std::string text(5000, 'x');
  text += "end";
  ConstDataReader reader(ConstData(text.data(), text.size()));
  AutoBIO in = NewReadingBIO(reader);
  EXPECT_EQ(BIO_ctrl(in, BIO_CTRL_EOF, 0, nullptr), 0);
  // The answer is a flag and not a byte count: 5003 bytes are waiting here.
  EXPECT_EQ(BIO_ctrl(in, BIO_CTRL_PENDING, 0, nullptr), 1);
  EXPECT_EQ(ReadAll(in), text);
  EXPECT_EQ(BIO_ctrl(in, BIO_CTRL_EOF, 0, nullptr), 1);
  EXPECT_EQ(BIO_ctrl(in, BIO_CTRL_PENDING, 0, nullptr), 0);
}

TEST_F(CryptoStreams, AFinishedReaderEndsTheDataAtOnce) {
  AutoBIO in = NewReadingBIO(DataReader::Empty());
  char byte;
  // The callback asks Finished() before it reads, so the end is 0 and not the -1 of a reader that
  // throws.
  EXPECT_EQ(BIO_read(in, &byte, 1), 0);
  EXPECT_EQ(BIO_ctrl(in, BIO_CTRL_EOF, 0, nullptr), 1);
}

TEST_F(CryptoStreams, AWriterThatThrowsMakesTheWriteFail) {
  CountingWriter writer;
  writer.fail = true;
  AutoBIO out = NewWritingBIO(writer);
  // The callback catches the exception and answers -1; the operator below turns that answer into
  // its own failure class.
  EXPECT_EQ(BIO_write(out, "abc", 3), -1);
  EXPECT_THROW(out.Get() << ConstData("abc"), BIOWriteFailed);
}

TEST_F(CryptoStreams, FlushingAChainIntoAWriterSucceedsThoughTheWriterCannotFlush) {
  std::string sink;
  StringReceiver collect(sink);
  AutoBIODeque chain(NewDigestBIO(EVP_sha256()));
  chain.PushBack(NewWritingBIO(collect));
  chain.Head() << ConstData("abc");
  // The digest filter passes the flush on to the writing stream, whose control callback answers 1
  // for it. Any answer below 1 would make FlushBIO throw.
  EXPECT_NO_THROW(FlushBIO(chain.Head()));
  // The filter hands the data on unchanged; the digest is not written to the sink.
  EXPECT_EQ(sink, "abc");
}

TEST_F(CryptoStreams, ADequeOwnsEveryStreamOfItsChain) {
  // Leaks would be reported by the leak checker when the deque is gone.
  AutoBIODeque chain;
  chain.PushBack(NewDigestBIO(EVP_sha1()));  // an empty deque takes the stream as its head
  chain.PushBack(NewDigestBIO(EVP_sha256()));
  chain.PushBack(NewBIO(BIO_s_null()));
  // Only borrowed: the chain still owns this stream, and after the pop it must be the new head.
  BIO* second = BIO_next(chain.Head());
  ASSERT_NE(second, nullptr);
  AutoBIO first = chain.PopFront();
  EXPECT_EQ(chain.Head(), second);
  EXPECT_EQ(BIO_next(first), nullptr);
}

TEST_F(CryptoStreams, AnOwnerOfAChainsHeadFreesOnlyTheHead) {
  // Both streams are released to raw pointers so that the chain has no owner and each can then be
  // given one of its own.
  BIO* head = NewDigestBIO(EVP_sha1()).Release();
  BIO* sink = NewBIO(BIO_s_null()).Release();
  BIO_push(head, sink);
  { AutoBIO owner(head); }
  // The sink is still alive (a use after free would be reported by the address checker).
  AutoBIO rest(sink);
  EXPECT_EQ(BIO_write(rest, "x", 1), 1);
}

TEST_F(CryptoStreams, ADigestStreamNeedsADigest) {
  EXPECT_THROW(NewDigestBIO(nullptr), NewDigestBIOFailed);
}

}  // namespace

}  // namespace orv::crypto

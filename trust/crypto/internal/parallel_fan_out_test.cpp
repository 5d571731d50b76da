#include "trust/crypto/internal/parallel_fan_out.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>

#include "foundation/base/text/text_receivers.h"
#include "testing/foundation/test_support.h"

namespace orv::crypto {

using namespace orv::base;

namespace crypto_internal {
namespace {

std::string RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s)
    c = static_cast<char>(rng());
  return s;
}

// Collects what it receives and how many pieces came; may throw after a number of bytes.
class Recorder : public DataReceiver {
 public:
  using DataReceiver::Receive;
  void Start() override {
    ++starts;
    bytes.clear();
  }
  void Receive(ConstData d) override {
    if (failAfter >= 0 && static_cast<long>(bytes.size()) >= failAfter)
      throw std::runtime_error("recorder failed");
    bytes.append(reinterpret_cast<const char*>(d.Start()), d.Length());
    ++pieces;
  }
  void ReceiveEnd() override { ++ends; }

  std::string bytes;
  int starts = 0, ends = 0, pieces = 0;
  long failAfter = -1;
};

TEST(ParallelFanOut, EveryReceiverGetsTheWholeStreamInOrder) {
  const std::size_t sizes[] = {0,
                               1,
                               ParallelFanOut::kBlockSize - 1,
                               ParallelFanOut::kBlockSize,
                               ParallelFanOut::kBlockSize + 1,
                               5 * ParallelFanOut::kBlockSize + 77};
  for (std::size_t size : sizes) {
    std::string data = RandomBytes(size, static_cast<unsigned>(size));
    Recorder a, b, c;
    ParallelFanOut fanOut({&a, &b, &c});
    PushInPieces(fanOut, ConstData(data.data(), data.size()), 5, 70000);
    for (Recorder* r : {&a, &b, &c}) {
      EXPECT_EQ(r->bytes, data) << size;
      EXPECT_EQ(r->starts, 1);
      EXPECT_EQ(r->ends, 1);
    }
    EXPECT_EQ(fanOut.UsedWorkers(), size >= ParallelFanOut::kBlockSize) << size;
  }
}

TEST(ParallelFanOut, AReceiversFailureReachesTheCaller) {
  std::string data = RandomBytes(4 * ParallelFanOut::kBlockSize, 9);
  Recorder good, bad;
  bad.failAfter = ParallelFanOut::kBlockSize;
  ParallelFanOut fanOut({&good, &bad});
  try {
    PushInPieces(fanOut, ConstData(data.data(), data.size()), 3, 100000);
    ADD_FAILURE() << "no failure";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "recorder failed");
  }
  EXPECT_EQ(bad.bytes.size(), ParallelFanOut::kBlockSize);
  EXPECT_EQ(bad.ends, 0);
}

}  // namespace
}  // namespace crypto_internal

}  // namespace orv::crypto

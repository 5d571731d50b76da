/*
 * Tests replacing and restoring the list, and reading it while another thread writes, on local
 * objects so that the process-wide list stays untouched.
 */
#include "net/http/tls_cipher_list.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace orv::http {

namespace {

TEST(TLSCipherList, TheMastheadsListReplacesTheDefaultAndEmptyRestoresIt) {
  TLSCipherList list;
  EXPECT_EQ(list.GetCipherList(), "HIGH:!ADH:!AECDH:!kDH:!kECDH:!kRSA:!PSK:!SRP:!SHA1");
  list.SetCipherList("HIGH+aRSA");
  EXPECT_EQ(list.GetCipherList(), "HIGH+aRSA");
  list.SetCipherList("");
  EXPECT_EQ(list.GetCipherList(), TLSCipherList::cDefaultCiphersCString);
}

TEST(TLSCipherList, ReadersSeeWholeListsWhileAWriterChangesThem) {
  TLSCipherList list;
  // Texts of very different length and content, so a mixture of the two would match neither.
  const std::string a(4000, 'a'), b = TLSCipherList::cBroaderCiphersCString;
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::thread writer([&] {
    for (int i = 0; i < 20000; ++i)
      list.SetCipherList(i % 2 ? a : b);
    done = true;
  });
  while (!done) {
    const std::string seen = list.GetCipherList();
    // The default counts as whole too: the reader may run before the first write.
    if (seen != a && seen != b && seen != TLSCipherList::cDefaultCiphersCString)
      ++torn;
  }
  writer.join();
  EXPECT_EQ(torn.load(), 0);
}

}  // namespace

}  // namespace orv::http

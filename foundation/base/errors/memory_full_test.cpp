#include "foundation/base/errors/memory_full.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <exception>
#include <limits>
#include <new>

namespace orv::base {

namespace {

TEST(MemoryFull, InstalledHandlerThrowsMemoryFullErrorWithSizeZero) {
  std::new_handler previous = std::get_new_handler();
  SetNewHandler();
  std::new_handler installed = std::get_new_handler();
  std::set_new_handler(previous);
  ASSERT_EQ(installed, &handle_program_memory_depletion);
  try {
    installed();
    FAIL() << "handler returned";
  } catch (const std::bad_alloc& e) {
    const auto* full = dynamic_cast<const MemoryFullError*>(&e);
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->size, 0u);
    EXPECT_STREQ(e.what(), std::bad_alloc().what());
  }
}

TEST(MemoryFull, ConstructorKeepsTheByteCount) {
  MemoryFullError e(4096);
  EXPECT_EQ(e.size, 4096u);
  const std::exception& base = e;
  EXPECT_STREQ(base.what(), std::bad_alloc().what());
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The sanitizers replace the allocator and report exhaustion themselves
// instead of calling the new-handler, so this runs only in plain builds.
TEST(MemoryFull, FailedAllocationThrowsMemoryFullError) {
  std::new_handler previous = std::get_new_handler();
  SetNewHandler();
  volatile std::size_t huge = std::numeric_limits<std::size_t>::max() / 2;
  bool caught = false;
  try {
    char* p = new char[huge];
    std::memset(p, 0, 1);
    delete[] p;
  } catch (const MemoryFullError& e) {
    caught = true;
    EXPECT_EQ(e.size, 0u);
  }
  std::set_new_handler(previous);
  EXPECT_TRUE(caught);
}
#endif

}  // namespace

}  // namespace orv::base

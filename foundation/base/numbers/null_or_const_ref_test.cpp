#include "foundation/base/numbers/null_or_const_ref.h"

#include <gtest/gtest.h>

#include <string>

namespace orv::base {

namespace {

TEST(NullOrConstRef, NullAndReference) {
  const std::string item = "icon.png";
  NullOrConstRef<std::string> none;
  NullOrConstRef<std::string> found(item);
  EXPECT_TRUE(none.IsNull());
  EXPECT_EQ(none.Get(), nullptr);
  ASSERT_FALSE(found.IsNull());
  EXPECT_EQ(&*found, &item);  // the object itself, not a copy
  EXPECT_EQ(found->size(), 8u);
  NullOrConstRef<std::string> copy = found;
  EXPECT_EQ(copy.Get(), &item);
}

TEST(NullOrConstRef, SharedNull) {
  EXPECT_TRUE(NullOrConstRef<int>::Null().IsNull());
  EXPECT_EQ(&NullOrConstRef<int>::Null(), &NullOrConstRef<int>::Null());
}

}  // namespace

}  // namespace orv::base

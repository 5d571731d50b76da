#include "foundation/base/errors/current_exception_text.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/base/errors/debuggable_exception.h"

namespace orv::base {

namespace {

struct Nested {
  class ReadError : public DebuggableException {};
};

class TextedError : public DebuggableException {
 public:
  UStringRef<UTF8> uwhat() const noexcept override { return U8("the disk is full"); }
};

std::string U(UStringRef<UTF8> text) {
  return std::string(text.begin(), text.end());
}

TEST(CurrentExceptionText, NamesWhatTheHandlerCaught) {
  struct Case {
    std::function<void()> thrower;
    std::string text;
  };
  const std::vector<Case> cases = {
      {[] { throw Nested::ReadError(); }, "(anonymous namespace)::Nested::ReadError"},
      {[] { throw TextedError(); }, "the disk is full"},
      {[] { throw std::runtime_error("socket closed"); }, "socket closed"},
      {[] { throw 42; }, "unknown exception"},
  };
  for (const Case& c : cases) {
    try {
      c.thrower();
      ADD_FAILURE() << "nothing thrown";
    } catch (...) {
      EXPECT_EQ(U(CurrentExceptionText()), c.text);
      // Asking again inside the same handler still sees the same exception.
      EXPECT_EQ(U(CurrentExceptionText()), c.text);
    }
  }
}

TEST(CurrentExceptionText, OutsideAHandlerSaysSo) {
  EXPECT_EQ(U(CurrentExceptionText()), "no exception");
  try {
    throw std::runtime_error("gone");
  } catch (...) {
  }
  EXPECT_EQ(U(CurrentExceptionText()), "no exception");
}

}  // namespace

}  // namespace orv::base

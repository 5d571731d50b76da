/*
 * Checks that InspectorStringToUTF8 returns an owned copy of exactly the bytes a value shows, both
 * for a whole text and for a view into a longer shared one.
 */
#include <gtest/gtest.h>

#include <string>

#include "relevance/engine/inspector_string.h"
#include "testing/foundation/test_support.h"

namespace orv::relevance_engine {

using namespace orv::base;

namespace {

TEST(InspectorStringToUTF8, CopiesTheWholeValue) {
  AutoUString<UTF8> text =
      MakeUString(U8("Stra\xc3\x9f"
                     "e"));
  inspector_string s(std::move(text));
  EXPECT_EQ(StringOf(InspectorStringToUTF8(s)),
            "Stra\xc3\x9f"
            "e");
  EXPECT_EQ(StringOf(InspectorStringToUTF8(inspector_string())), "");
}

TEST(InspectorStringToUTF8, CopiesOnlyTheViewAndOutlivesIt) {
  // Characters 2 to 5 of a text longer than the inline size, so the body is shared.
  std::string longText =
      "a\xc3\xa9"
      "bcd" +
      std::string(100, 'x');
  const uint8_t* p = reinterpret_cast<const uint8_t*>(longText.data());
  AutoUString<UTF8> copy;
  {
    // The block ends the life of the view and the body before the copy is read.
    SharedUString<UTF8> shared(UStringRef<UTF8>(p, p + longText.size()));
    // Positions count from 0: characters 1 to 3, which are bytes 1 to 4.
    inspector_string view(shared, 1, 4);
    copy = InspectorStringToUTF8(view);
  }
  EXPECT_EQ(StringOf(copy),
            "\xc3\xa9"
            "bc");
}

}  // namespace

}  // namespace orv::relevance_engine

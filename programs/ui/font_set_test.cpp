// The font set choice: patterns of installed names and the missing-charset bookkeeping.

#include "programs/ui/font_set.h"

#include <gtest/gtest.h>

namespace orv::xorvclientui {

namespace {

TEST(FontSetPattern, DropsTheCharsetFields) {
  struct Case {
    const char* name;
    const char* pattern;
  } cases[] = {
      {"-misc-fixed-medium-r-normal--13-120-75-75-c-70-iso8859-1",
       "-misc-fixed-medium-r-normal--13-120-75-75-c-70-*,*"},
      {"-misc-fixed-medium-r-normal--13-120-75-75-c-70-iso10646-1",
       "-misc-fixed-medium-r-normal--13-120-75-75-c-70-*,*"},
      {"-a-b-c-r-d--12-120-75-75-p-60-", "-a-b-c-r-d--12-120-75-75-p-60-*,*"},
      {"-misc-fixed-medium-r-normal--13-120-75-75-c-70", ""},
      {"fixed", ""},
      {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FontSetPattern(c.name), c.pattern) << c.name;
}

TEST(MissingCharSetBook, KeepsTheAttemptsMissingFewest) {
  MissingCharSetBook book;
  EXPECT_EQ(book.Smallest(), INT_MAX);
  book.Record("Default Xt font type: x", {"KSC5601.1987-0", "JISX0208.1983-0"});
  EXPECT_EQ(book.Smallest(), 2);
  book.Record("Search font type: a", {"p", "q", "r"});  // more: not recorded
  book.Record("Search font type: b", {"s", "t"});       // as many: appended
  EXPECT_EQ(book.Lines(),
            (std::vector<std::string>{"Default Xt font type: x", "KSC5601.1987-0",
                                      "JISX0208.1983-0", "Search font type: b", "s", "t"}));
  book.Record("Search font type: c", {"u"});  // fewer: starts again
  EXPECT_EQ(book.Lines(), (std::vector<std::string>{"Search font type: c", "u"}));
  // A font set lacking nothing records nothing and never lowers the smallest count.
  book.Record("Search font type: d", {});
  EXPECT_EQ(book.Smallest(), 1);
  EXPECT_EQ(book.Lines(), (std::vector<std::string>{"Search font type: c", "u"}));
}

}  // namespace

}  // namespace orv::xorvclientui

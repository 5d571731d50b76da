// The registered vocabulary of every inspector family, listed through the registry's own
// introspection ("types", "properties", "casts", "unary operators", "binary operators")
// and compared with the checked-in list beside this file, so that a registration the
// linker dropped, or one added without being reviewed, fails here.
//
// To accept a changed vocabulary: ORV_UPDATE_VOCABULARY=1 ctest -R vocabulary_test, then
// review the difference of testing/vocabulary/vocabulary.txt.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "testing/relevance/expression_table.h"

using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

// The string values of a plural expression, as the query tools show them.
std::vector<std::string> Values(const char* expression) {
  static struct Context : InspectorContext {
  } context;
  InspectorExpression* e = Create_New_Inspector_Expression(&context);
  std::vector<std::string> values;
  try {
    const std::uint8_t* text = reinterpret_cast<const std::uint8_t*>(expression);
    Add_Text_To_Inspector_Expression(e, UStringRef<UTF8>(text, text + std::strlen(expression)));
    End_Text_Of_Inspector_Expression(e);
    Coerce_Inspector_Expression(e, "string", "string");
    for (const void* v = First_Value_Of_Inspector_Expression(e); v != nullptr;
         v = Next_Value_Of_Inspector_Expression(e)) {
      const inspector_string& s = *static_cast<const inspector_string*>(v);
      values.emplace_back(s.Begin(), s.End());
    }
  } catch (const std::exception& error) {
    ADD_FAILURE() << expression << ": " << expression_table::MessageOf(error);
  }
  Delete_Inspector_Expression(e);
  return values;
}

std::vector<std::string> Registered() {
  static const char* const kKinds[][2] = {
      {"type", "types"},
      {"property", "properties"},
      {"cast", "casts"},
      {"unary operator", "unary operators"},
      {"binary operator", "binary operators"},
  };
  std::vector<std::string> lines;
  for (const auto& kind : kKinds) {
    std::vector<std::string> values = Values(kind[1]);
    std::sort(values.begin(), values.end());
    for (const std::string& v : values)
      lines.push_back(std::string(kind[0]) + ": " + v);
  }
  return lines;
}

std::vector<std::string> Listed() {
  std::ifstream in(ORV_VOCABULARY_FILE);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#')
      lines.push_back(line);
  return lines;
}

TEST(Vocabulary, RegisteredIsListed) {
  std::vector<std::string> registered = Registered();
  ASSERT_FALSE(registered.empty());
  const char* update = std::getenv("ORV_UPDATE_VOCABULARY");
  if (update != nullptr && std::string(update) == "1") {
    std::ofstream out(ORV_VOCABULARY_FILE);
    out << "# The registered vocabulary of every inspector family (see vocabulary_test.cpp).\n";
    for (const std::string& line : registered)
      out << line << "\n";
    GTEST_SKIP() << "wrote " << ORV_VOCABULARY_FILE;
  }
  std::vector<std::string> listed = Listed();
  std::multiset<std::string> a(registered.begin(), registered.end());
  std::multiset<std::string> b(listed.begin(), listed.end());
  std::vector<std::string> missing, unlisted;
  std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(missing));
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(unlisted));
  for (const std::string& line : missing)
    ADD_FAILURE() << "listed but not registered: " << line;
  for (const std::string& line : unlisted)
    ADD_FAILURE() << "registered but not listed: " << line;
}

}  // namespace

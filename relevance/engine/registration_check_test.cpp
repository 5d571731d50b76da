/*
 * Tests the check by comparing its complete list of lines, so an extra line, a lost one or a
 * changed order fails as much as wrong wording. The fixture registers a small vocabulary without
 * faults, and a table of cases adds one fault at a time to it through a second, short-lived
 * vocabulary. A separate test without the fixture leaves out core types, which the fixture would
 * have registered.
 */
#include "relevance/engine/registration_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "relevance/engine/engine_context.h"
#include "testing/relevance/test_vocabulary.h"

namespace orv::relevance_engine {

namespace {

// A sound vocabulary in a context of its own; each case plants one fault on top of it.
class RegistrationCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    v_.CoreTypes();
    v_.Type("file", 16);
    // At 32 bytes the folder is larger than its 16-byte parent, so the size rule holds.
    v_.Type("folder", 32, "file");
    v_.Property("name", "names", "", "file", "string");
    v_.Property("line", "lines", "integer", "file", "string");
    v_.Property("data", "data", "", "file", "string");  // one name for both: as meant
    v_.Cast("string", "file", "string");
    v_.Cast("string", "integer", "string");
    v_.Unary(UnaryOperatorID::Minus, "integer", "integer");
    v_.Binary(BinaryOperatorID::Plus, "integer", "integer", "integer");
    // Shares its operator and right operand with the line above; the left type alone keeps the two
    // apart.
    v_.Binary(BinaryOperatorID::Plus, "string", "integer", "string");
  }
  // Called once per case on the same registry, while registrations come and go. The cases rely on
  // each change being linked anew before the next check: the parents "a" and "b", for example,
  // must be found by name.
  std::vector<std::string> Problems() { return CheckRegistrations(context_.GetTypeRegistry()); }

  // The order of these members counts: the scope takes the context's address, and destruction runs
  // backwards, so the vocabulary goes first and the context last.
  EngineContext context_;
  EngineContextMaintainer scope_{&context_};
  TestVocabulary v_;
};

TEST_F(RegistrationCheckTest, ASoundVocabularyHasNoProblem) {
  EXPECT_EQ(Problems(), std::vector<std::string>{});
}

// Each fault the linking would deal with silently is told, as one line naming it.
TEST_F(RegistrationCheckTest, EachPlantedFaultIsToldByName) {
  // What is planted, and the exact lines expected for it, in the order the check adds them.
  struct Case {
    const char* fault;
    std::function<void(TestVocabulary&)> plant;
    std::vector<std::string> told;
  };
  // One fault may give several lines. A second "file" leaves that name without a type, so the
  // folder's parent, three properties and a cast are told after the duplicate itself. The unknown
  // "real" is told twice, once as right operand and once as result.
  const std::vector<Case> cases = {
      {"a type name twice",
       [](TestVocabulary& v) { v.Type("file", 16); },
       {"type \"file\": registered 2 times, so the name names no type",
        "type \"folder\": parent \"file\" names no type",
        "property \"name\" (\"names\") of <file>: object type \"file\" names no type",
        "property \"line\" (\"lines\") of <file> with <integer>: object type \"file\" names no "
        "type",
        "property \"data\" of <file>: object type \"file\" names no type",
        "cast <file> as \"string\": source type \"file\" names no type"}},
      {"an unknown parent",
       [](TestVocabulary& v) { v.Type("link", 16, "symlink"); },
       {"type \"link\": parent \"symlink\" names no type"}},
      {"a parent with larger values",
       [](TestVocabulary& v) { v.Type("small", 8, "folder"); },
       {"type \"small\": parent \"folder\" has larger values (32 bytes, the type's 8)"}},
      {"a cycle of parents",
       [](TestVocabulary& v) {
         // Both types have 8 bytes, so the size rule stays silent and only the cycle is told, once
         // for each type in it.
         v.Type("a", 8, "b");
         v.Type("b", 8, "a");
       },
       {"type \"a\": its parents make a cycle", "type \"b\": its parents make a cycle"}},
      {"a property of an unknown type",
       [](TestVocabulary& v) { v.Property("size", "sizes", "", "file", "bytes"); },
       {"property \"size\" (\"sizes\") of <file>: result type \"bytes\" names no type"}},
      {"a property with an unknown index",
       [](TestVocabulary& v) { v.Property("size", "sizes", "unit", "file", "integer"); },
       {"property \"size\" (\"sizes\") of <file> with <unit>: index type \"unit\" names no "
        "type"}},
      {"a property of world on an unknown object",
       [](TestVocabulary& v) { v.Property("size", "sizes", "", "disk", "integer"); },
       {"property \"size\" (\"sizes\") of <disk>: object type \"disk\" names no type"}},
      {"a property name taken",
       [](TestVocabulary& v) { v.Property("name", "titles", "", "file", "string"); },
       {"property \"name\" of <file>: the name is registered already by property \"name\" "
        "(\"names\") of <file>"}},
      {"a plural name taken by another singular",
       [](TestVocabulary& v) { v.Property("lines", "lineses", "integer", "file", "integer"); },
       {"property \"lines\" of <file> with <integer>: the name is registered already by "
        "property \"line\" (\"lines\") of <file> with <integer>"}},
      {"a cast of an unknown type",
       [](TestVocabulary& v) { v.Cast("text", "file", "txt"); },
       {"cast <file> as \"text\": result type \"txt\" names no type"}},
      {"a cast twice",
       [](TestVocabulary& v) { v.Cast("string", "file", "string"); },
       {"cast <file> as \"string\": registered already for <file>"}},
      {"a structured name that is malformed",
       [](TestVocabulary& v) { v.Cast("pair", "file", "( integer, "); },
       {"cast <file> as \"pair\": result type \"( integer, \" names no type"}},
      {"no such unary operator",
       [](TestVocabulary& v) { v.Unary(7, "integer", "integer"); },
       {"unary operator 7 of <integer>: not a unary operator"}},
      {"a unary operator twice",
       [](TestVocabulary& v) { v.Unary(UnaryOperatorID::Minus, "integer", "integer"); },
       {"unary operator \"-\" of <integer>: registered already (the later one replaces it)"}},
      {"no such binary operator",
       [](TestVocabulary& v) { v.Binary(40, "integer", "integer", "integer"); },
       {"binary operator 40 of <integer> and <integer>: not a binary operator"}},
      {"a binary operator of an unknown type",
       [](TestVocabulary& v) { v.Binary(BinaryOperatorID::Plus, "integer", "real", "real"); },
       {"binary operator \"+\" of <integer> and <real>: right type \"real\" names no type",
        "binary operator \"+\" of <integer> and <real>: result type \"real\" names no type"}},
      {"a binary operator twice",
       [](TestVocabulary& v) { v.Binary(BinaryOperatorID::Plus, "string", "integer", "string"); },
       {"binary operator \"+\" of <string> and <integer>: registered already"}},
  };
  for (const Case& c : cases) {
    // Adds the case's name to a failure message; the loop goes on after a failed EXPECT_EQ, so one
    // run shows every failing case.
    SCOPED_TRACE(c.fault);
    // Lives for one turn of the loop, and the next case expects its registrations to be gone. They
    // are made after the fixture's, which is why the "titles" case expects the fixture's "name" to
    // be told as the holder.
    TestVocabulary planted;
    c.plant(planted);
    EXPECT_EQ(Problems(), c.told);
  }
}

// Does not use the fixture, whose SetUp registers the core types.
TEST(RegistrationCheck, AMissingCoreTypeIsTold) {
  EngineContext context;
  EngineContextMaintainer scope(&context);
  TestVocabulary v;
  // Three of the five core names are registered, the world's empty one among them. The two left
  // over are expected in the order in which the check lists them, "integer" before "undefined".
  v.Type("", 0);
  v.Type("boolean", 1);
  v.Type("string", 16);
  EXPECT_EQ(CheckRegistrations(context.GetTypeRegistry()),
            (std::vector<std::string>{"core type \"integer\" is not registered",
                                      "core type \"undefined\" is not registered"}));
}

}  // namespace

}  // namespace orv::relevance_engine

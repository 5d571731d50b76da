/*
 * Checks how registrations become look-up tables, through a context's registry and the types it
 * hands out. A test registers types, properties, casts and operators through a vocabulary helper,
 * then asks the registry for types; that request validates whatever was registered since the last
 * one. The tag text given with a registration comes back in the accessor's data, so comparing tags
 * tells which of several candidates a look-up chose. Type pointers and references last only until
 * the next validation, so tests fetch them again after registering. The last tests cover the
 * parsing of structured names and the heap sort without a registry.
 */
#include "relevance/engine/type_registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "relevance/engine/array_heap.h"
#include "relevance/engine/engine_context.h"
#include "relevance/engine/engine_errors.h"
#include "testing/relevance/test_vocabulary.h"

namespace orv::relevance_engine {

using namespace orv::base;

namespace {

// Runs body(i) on count threads that start together, and joins them.
void AllAtOnce(int count, const std::function<void(int)>& body) {
  // The lambdas hold references to ready, count and body, which stay valid because every thread is
  // joined before this function returns.
  std::vector<std::thread> threads;
  std::atomic<int> ready{0};
  for (int i = 0; i < count; ++i) {
    threads.emplace_back([&, i] {
      ready.fetch_add(1);
      // Each thread spins until all have arrived, so the bodies overlap as much as possible and a
      // first look-up is contended. Starting the bodies directly could let the first thread finish
      // linking before the last one exists.
      while (ready.load() < count) {
      }
      // The body must not let an exception out: one that leaves a thread's function ends the whole
      // process instead of failing the test.
      body(i);
    });
  }
  for (std::thread& t : threads)
    t.join();
}

std::string S(ConstData d) {
  return MakeString(d);
}
// Takes the length from the terminating null, so s must be a non-null C string; "" gives the empty
// name, which is the world type.
ConstData D(const char* s) {
  return ConstData(s, std::strlen(s));
}

// Each test registers into a context of its own.
class RegistryTest : public ::testing::Test {
 protected:
  // Goes through the validating accessor, so the first call after a registration rebuilds the
  // types and ends the life of every type reference taken before it.
  TypeRegistry& Registry() { return context_.GetTypeRegistry(); }
  // Looks the name up anew at each call, so T("file") after a late registration gives the current
  // type, where a reference kept from before would dangle. Structured names work too.
  const GuardType& T(const char* name) {
    const GuardType* t = Registry().MutableLookup(D(name));
    // A fatal assertion cannot stand here, because it returns without a value and this function
    // returns a reference.
    EXPECT_NE(t, nullptr) << name;
    return *t;
  }

  // The order of these three members matters: the context exists first, the scope makes it
  // current, and the vocabulary then registers into the current context. Destruction runs the
  // other way, so the vocabulary goes while its context is still there.
  EngineContext context_;
  EngineContextMaintainer scope_{&context_};
  TestVocabulary v_;
};

// Keeps each reported name as a string of its own, in the order of the reports, so a test can
// compare the whole list after the validation.
struct RecordingLog : InspectorBlacklistLog {
  void LogBlacklistedInspector(ConstData name) override { names.push_back(S(name)); }
  std::vector<std::string> names;
};

// A small vocabulary: files and folders (a folder is a file), versions, a plural
// property, casts and operators, and the refused ambiguous operator pair.
class VocabularyTest : public RegistryTest {
 protected:
  // Runs before each test body and only registers; nothing is validated until the test first asks
  // for the registry. Each derived type is at least as large as its parent (folder 32 over file
  // 16, build 8 over version 8), since a larger parent would be dropped.
  void SetUp() override {
    v_.CoreTypes();
    v_.Type("file", 16);
    v_.Type("folder", 32, "file");
    v_.Type("version", 8);
    v_.Type("build", 8, "version");  // build derives from version

    // The arguments are singular name, plural name, index type, object type, result type and tag.
    // An empty index type means that the property takes no index, an empty object type that it
    // belongs to the world.
    v_.Property("name", "names", "", "file", "string", "name of file");
    v_.Property("file", "files", "string", "folder", "file", "file <string> of folder");
    v_.Property("line", "lines", "integer", "file", "string", "line <integer> of file");
    // The three "item" entries set an exact index type on the parent object against a parent index
    // type on the derived object, so a look-up has to show which chain it follows first.
    v_.Property("item", "items", "version", "file", "string", "item <version> of file");
    v_.Property("item", "items", "build", "file", "string", "item <build> of file");
    v_.Property("item", "items", "version", "folder", "string", "item <version> of folder");
    v_.Property("folder", "folders", "string", "", "folder", "folder <string>");
    v_.Property("answer", "answers", "", "", "integer", "answer");

    // The arguments are cast name, source type, result type and tag. No cast starts from version,
    // which the tests of missing casts rely on.
    v_.Cast("string", "integer", "string", "integer as string");
    v_.Cast("string", "file", "string", "file as string");
    v_.Cast("string", "folder", "string", "folder as string");
    v_.Cast("version", "string", "version", "string as version");

    v_.Unary(UnaryOperatorID::Minus, "integer", "integer", "minus integer");
    // After the operator come the left, right and result types. Order matters for pairs of
    // different types, such as the two Equal registrations below.
    v_.Binary(BinaryOperatorID::Plus, "integer", "integer", "integer", "integer + integer");
    // The ambiguous pair: (folder, version) and (file, build), folder < file, build < version.
    v_.Binary(BinaryOperatorID::Equal, "folder", "version", "boolean", "folder = version");
    v_.Binary(BinaryOperatorID::Equal, "file", "build", "boolean", "file = build");
    v_.Binary(BinaryOperatorID::LessThan, "version", "version", "boolean", "version < version");
  }
};

// For each object type, nearest first, the index type and then its parents are tried. With folder,
// "item" and build, folder has no entry for build but has one for version, so that one is returned
// and file's exact entry for build is not used.
TEST_F(VocabularyTest, PropertyLookupsFollowObjectThenIndexChains) {
  struct Case {
    const char* object;
    const char* name;
    const char* index;
    const char* found;  // tag, or null for "not defined"
    bool plural;
  } cases[] = {
      {"file", "name", "", "name of file", false},
      {"file", "names", "", "name of file", true},
      {"folder", "name", "", "name of file", false},  // inherited from the parent object type
      {"folder", "files", "string", "file <string> of folder", true},
      {"file", "item", "build", "item <build> of file", false},  // exact index type
      {"file", "item", "version", "item <version> of file", false},
      {"folder", "item", "build", "item <version> of folder", false},  // own object type wins
      {"", "answer", "", "answer", false},
      {"", "folders", "string", "folder <string>", true},
      {"file", "files", "string", nullptr, false},  // only folders have it
      {"file", "line", "string", nullptr, false},   // wrong index type
      {"file", "size", "", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.object) + " / " + c.name);
    // Both references stay good for the whole iteration, because nothing is registered between
    // them and the look-up.
    const GuardType& object = T(c.object);
    const GuardType& index = T(c.index);
    if (c.found == nullptr) {
      try {
        // A missing property is told by an exception, not by a null accessor, so reaching the next
        // line is itself the failure.
        object.Property(D(c.name), index);
        ADD_FAILURE() << "found";
      } catch (const OperationNotDefined& e) {
        // The exception carries the name as it was asked for, so a plural such as "files" comes
        // back plural.
        EXPECT_EQ(S(e.Name()), c.name);
      }
      continue;
    }
    PropertyDefinition d = object.Property(D(c.name), index);
    EXPECT_STREQ(TestVocabulary::Tag(d.accessor->data), c.found);
    EXPECT_EQ(d.plural, c.plural);
  }
  PropertyDefinition lines = T("file").Property(D("lines"), T("integer"));
  // Linking replaces the registered type names by pointers to the registry's own types, so
  // comparing addresses is enough. The plural name leads to an accessor with the same three types
  // as the registration.
  EXPECT_EQ(lines.accessor->resultType, Registry().String());
  EXPECT_EQ(lines.accessor->objectType, &T("file"));
  EXPECT_EQ(lines.accessor->indexType, Registry().Integer());
}

// A validation leaves the property tables for the first look-up: a question that names no
// property never links them. Threads that look up at once all find the same entries, linked
// once; a later validation (after a registration) links them again at its first look-up.
TEST_F(VocabularyTest, PropertyTablesAreLinkedAtTheFirstLookUp) {
  // Returns the registration's own record, not a copy. Its accessor's result type therefore shows
  // whether the linking has filled it in yet.
  auto lines = [&]() -> const PropertyRegistration* {
    const PropertyRegistration* found = nullptr;
    Registry().properties.ForEach([&](const PropertyRegistration& r) {
      if (std::strcmp(r.singularName, "line") == 0)
        found = &r;
    });
    return found;
  };
  // The call to Registry() does the validation here; the checks after it look at the state between
  // validation and first property look-up.
  ASSERT_TRUE(Registry().IsValidated());
  ASSERT_NE(lines(), nullptr);
  EXPECT_EQ(lines()->accessor.resultType, nullptr);  // not linked yet
  // Linking the casts and operators leaves the property tables as they are.
  EXPECT_STREQ(TestVocabulary::Tag(T("integer").Cast(D("string")).data), "integer as string");
  EXPECT_EQ(lines()->accessor.resultType, nullptr);

  // Both types are fetched before the threads start, so the threads do nothing but the property
  // look-up, and the linking is the only work they contend for.
  const GuardType& folder = T("folder");
  const GuardType& world = T("");
  constexpr int kThreads = 8;
  std::vector<const PropertyAccessor*> found(kThreads, nullptr);
  // Each thread writes only its own element of a vector that already has its full size, so the
  // writes need no lock; the joins make them visible to the checks below.
  AllAtOnce(kThreads, [&](int i) { found[i] = folder.Property(D("name"), world).accessor; });
  for (const PropertyAccessor* a : found) {
    ASSERT_NE(a, nullptr);
    // Equal addresses, not just equal tags, show that all threads were given the accessor of one
    // and the same record.
    EXPECT_EQ(a, found[0]);
    EXPECT_STREQ(TestVocabulary::Tag(a->data), "name of file");
  }
  EXPECT_EQ(lines()->accessor.resultType, Registry().String());

  // This registration ends the current validation. From the next Registry() call on, folder and
  // world above must not be used, which is why the checks below call T again.
  v_.Property("late", "lates", "", "folder", "integer", "late of folder");
  TypeRegistry& again = Registry();  // validated anew
  EXPECT_STREQ(TestVocabulary::Tag(T("folder").Property(D("late"), T("")).accessor->data),
               "late of folder");
  EXPECT_EQ(again.World(), &T(""));
}

// A validation leaves the cast and operator tables for the first cast or operator look-up,
// or the first tuple type made. Threads that do all three at once find the same accessors,
// linked once, and no thread waits for ever on another (a tuple type is made while the
// tables are linked); a later validation links them again at their first use.
TEST_F(VocabularyTest, CastAndOperatorTablesAreLinkedAtTheFirstUse) {
  TypeRegistry& registry = Registry();
  const GuardType& folder = T("folder");
  const GuardType& integer = T("integer");
  // Looking up plain registered names, as the lines above do, must not link the operator tables;
  // otherwise the threads below would have no first use to race for.
  ASSERT_FALSE(registry.OperatorsLinked());
  // Nine threads give three of each kind of look-up, chosen by i % 3.
  constexpr int kThreads = 9;
  std::vector<const void*> found(kThreads, nullptr);
  AllAtOnce(kThreads, [&](int i) {
    switch (i % 3) {
      case 0:
        found[i] = &folder.Cast(D("string"));
        break;
      case 1:
        found[i] = &integer.BinaryOperator(BinaryOperatorID::Plus, integer);
        break;
      default: {
        // Making a tuple type needs its members' casts, so this look-up links the operator tables
        // itself, possibly while other threads wait for the same linking.
        const GuardType* pair = registry.MutableLookup(D("( integer, folder )"));
        // The pair has a "string" cast because both its members have one: integer its own, folder
        // its own as well.
        found[i] = pair != nullptr ? &pair->Cast(D("string")) : nullptr;
      }
    }
  });
  EXPECT_TRUE(registry.OperatorsLinked());
  for (int i = 0; i < kThreads; ++i) {
    ASSERT_NE(found[i], nullptr) << i;
    // The first three elements stand for the three kinds, so thread 7, which looked up the binary
    // operator, is compared with thread 1.
    EXPECT_EQ(found[i], found[i % 3]) << i;
  }
  // The elements are untyped, so each must be cast back to the type its branch stored: unary
  // accessors at 0 and 2, a binary accessor at 1.
  EXPECT_STREQ(TestVocabulary::Tag(static_cast<const UnaryAccessor*>(found[0])->data),
               "folder as string");
  EXPECT_STREQ(TestVocabulary::Tag(static_cast<const BinaryAccessor*>(found[1])->data),
               "integer + integer");
  // The tuple's cast comes from no registration in this vocabulary, so its result type is compared
  // instead of a tag.
  EXPECT_EQ(static_cast<const UnaryAccessor*>(found[2])->resultType, registry.String());

  // Each kind of look-up, made first after a validation, links the tables.
  v_.Cast("number", "folder", "integer", "folder as number");
  // The look-ups are stored as functions, not results, so each calls T after the validation made
  // for it in the loop. A type captured here would be stale by then.
  const std::vector<std::pair<const char*, std::function<const char*()>>> firsts = {
      {"folder as number", [&] { return TestVocabulary::Tag(T("folder").Cast(D("number")).data); }},
      {"exists", [&] { return T("folder").ExistsCast(D("number")) ? "exists" : "missing"; }},
      {"minus integer",
       [&] {
         return TestVocabulary::Tag(T("integer").UnaryOperator(UnaryOperatorID::Minus).data);
       }},
      {"integer + integer",
       [&] {
         return TestVocabulary::Tag(
             T("integer").BinaryOperator(BinaryOperatorID::Plus, T("integer")).data);
       }},
      {"version < version",
       [&] {
         const BinaryAccessor* a =
             GuardType::ExactBinaryOperator(T("version"), BinaryOperatorID::LessThan, T("version"));
         return a != nullptr ? TestVocabulary::Tag(a->data) : "missing";
       }},
  };
  for (const auto& [expected, lookUp] : firsts) {
    SCOPED_TRACE(expected);
    // Tables stay linked until the next validation, so without this the second and later look-ups
    // would find the work already done. Invalidate only clears the flag; the Registry() call after
    // it rebuilds.
    Registry().Invalidate();
    TypeRegistry& again = Registry();  // validated anew
    // Has to come before lookUp(), which is expected to turn the answer to true.
    EXPECT_FALSE(again.OperatorsLinked());
    EXPECT_STREQ(lookUp(), expected);
    EXPECT_TRUE(again.OperatorsLinked());
  }
}

// A tuple type made while the property tables are linked (a property's result type) takes
// its members' casts when the cast tables are linked; threads that ask for its cast at once
// all find it, none while the tuple type is being given it.
TEST_F(VocabularyTest, ATupleTypeMadeByThePropertyLinkingHasItsCastInEveryThread) {
  // The result type is a structured name, so resolving this registration makes the tuple type in
  // the middle of linking the properties, before any cast has been asked for.
  v_.Property("pair", "pairs", "", "", "( integer, folder )", "pair");
  const GuardType& world = T("");
  constexpr int kThreads = 8;
  std::vector<const UnaryAccessor*> found(kThreads, nullptr);
  AllAtOnce(kThreads, [&](int i) {
    // The first thread to get here links the property tables; the cast look-ups that follow then
    // link the cast tables, so both lazy steps are raced in one body.
    const PropertyAccessor* pair = world.Property(D("pair"), world).accessor;
    // Cast throws when there is none, and a throw would leave the thread. Asking first leaves a
    // null in found instead, which the main thread reports with its index.
    if (pair->resultType->ExistsCast(D("string")))
      found[i] = &pair->resultType->Cast(D("string"));
  });
  for (int i = 0; i < kThreads; ++i) {
    ASSERT_NE(found[i], nullptr) << i;
    EXPECT_EQ(found[i], found[0]);
  }
}

// A tuple type made while only the types are linked (its name is a type's parent) takes its
// members' casts and relations once the tables are linked.
TEST_F(RegistryTest, ATupleTypeMadeByTheTypeLinkingTakesItsMembersFunctions) {
  v_.CoreTypes();
  // The size must be no less than that of the tuple named as parent, or the parent would be
  // dropped and there would be nothing to inherit.
  v_.Type("pair", 64, "( integer, integer )");
  v_.Cast("string", "integer", "string", "integer as string");
  v_.Binary(BinaryOperatorID::Equal, "integer", "integer", "boolean", "integer = integer");
  TypeRegistry& registry = Registry();
  ASSERT_NE(T("pair").Parent(), nullptr);
  EXPECT_FALSE(registry.OperatorsLinked());
  // Keeps the tuple made by the validation, before any table is linked. The checks below need this
  // same object to gain its functions later, not a second tuple made afterwards.
  const GuardType& tuple = *T("pair").Parent();
  // The first cast look-up, so it links the tables. The cast is found by inheritance: "pair"
  // registers none, its parent tuple has one from its integer members.
  EXPECT_TRUE(T("pair").ExistsCast(D("string")));
  EXPECT_EQ(tuple.Cast(D("string")).resultType, registry.String());
  // Equality of two tuples follows from the registered equality of integer with integer, the type
  // of both members.
  EXPECT_NE(tuple.FindBinaryOperator(BinaryOperatorID::Equal, tuple), nullptr);
}

TEST_F(VocabularyTest, TypesParentsAndCoreTypes) {
  EXPECT_EQ(T("folder").Parent(), &T("file"));
  EXPECT_TRUE(T("folder").InheritsFrom(T("file")));
  EXPECT_FALSE(T("file").InheritsFrom(T("folder")));
  EXPECT_EQ(Registry().World(), &T(""));
  EXPECT_TRUE(Registry().Undefined()->IsUndefined());
  EXPECT_FALSE(Registry().Integer()->IsUndefined());
  EXPECT_EQ(Registry().MutableLookup(D("File")), nullptr);  // names are case-sensitive

  EXPECT_EQ(CommonAncestor(&T("folder"), &T("file")), &T("file"));
  // The undefined type gives way to the other one, on either side, so it never spoils a common
  // type. Two defined types without a shared ancestor give null, as folder and version do below.
  EXPECT_EQ(CommonAncestor(Registry().Undefined(), &T("folder")), &T("folder"));
  EXPECT_EQ(CommonAncestor(&T("build"), Registry().Undefined()), &T("build"));
  EXPECT_EQ(CommonAncestor(&T("folder"), &T("version")), nullptr);

  // The five core types and the four of this vocabulary, with the world under its empty name. A
  // set makes the comparison independent of registration order.
  std::set<std::string> names = Registry().RegisteredTypes();
  EXPECT_EQ(names, (std::set<std::string>{"", "boolean", "build", "file", "folder", "integer",
                                          "string", "undefined", "version"}));
}

TEST_F(VocabularyTest, CastsAndUnaryOperatorsFallBackToParents) {
  // Both folder and its parent file have a "string" cast; the nearest one is taken.
  EXPECT_STREQ(TestVocabulary::Tag(T("folder").Cast(D("string")).data), "folder as string");
  EXPECT_STREQ(TestVocabulary::Tag(T("string").Cast(D("version")).data), "string as version");
  EXPECT_EQ(T("string").Cast(D("version")).resultType, &T("version"));
  EXPECT_TRUE(T("folder").ExistsCast(D("string")));
  EXPECT_FALSE(T("folder").ExistsCast(D("version")));
  // A cast works in one direction only: string to version is registered, version to string is not.
  try {
    T("version").Cast(D("string"));
    ADD_FAILURE();
  } catch (const OperationNotDefined& e) {
    EXPECT_EQ(S(e.Name()), "string");
  }

  EXPECT_STREQ(TestVocabulary::Tag(T("integer").UnaryOperator(UnaryOperatorID::Minus).data),
               "minus integer");
  try {
    T("string").UnaryOperator(UnaryOperatorID::Minus);
    ADD_FAILURE();
  } catch (const OperationNotDefined& e) {
    // Operators have no name in the request, so the exception gives the operator's word, "minus"
    // here and "equal" for the binary case.
    EXPECT_EQ(S(e.Name()), "minus");
  }
}

TEST_F(VocabularyTest, BinaryOperatorsPickTheMostSpecificPairAndRefuseAmbiguity) {
  const BinaryAccessor& plus = T("integer").BinaryOperator(BinaryOperatorID::Plus, T("integer"));
  EXPECT_STREQ(TestVocabulary::Tag(plus.data), "integer + integer");
  EXPECT_EQ(plus.id, BinaryOperatorID(BinaryOperatorID::Plus));
  EXPECT_EQ(plus.leftType, &T("integer"));

  // Derived operands find the ancestors' pair.
  EXPECT_STREQ(
      TestVocabulary::Tag(T("build").BinaryOperator(BinaryOperatorID::LessThan, T("build")).data),
      "version < version");
  // Registered pairs are found exactly.
  EXPECT_STREQ(
      TestVocabulary::Tag(T("folder").BinaryOperator(BinaryOperatorID::Equal, T("version")).data),
      "folder = version");
  EXPECT_STREQ(
      TestVocabulary::Tag(T("file").BinaryOperator(BinaryOperatorID::Equal, T("build")).data),
      "file = build");
  // (folder, build): folder has (folder, version), file has (file, build): ambiguous.
  try {
    // Neither candidate is better on both sides: (folder, version) is closer on the left, (file,
    // build) on the right. The look-up refuses instead of letting registration order decide.
    T("folder").BinaryOperator(BinaryOperatorID::Equal, T("build"));
    ADD_FAILURE();
  } catch (const OperationNotDefined& e) {
    EXPECT_EQ(S(e.Name()), "equal");
  }
  // The only Plus takes two integers, and string does not derive from integer, so one fitting
  // operand is not enough.
  EXPECT_THROW(T("string").BinaryOperator(BinaryOperatorID::Plus, T("integer")),
               OperationNotDefined);
}

TEST_F(VocabularyTest, RegisteringTheExactPairResolvesTheAmbiguity) {
  // An exact pair is nearest on both sides, so it beats the two candidates that were tied without
  // it.
  v_.Binary(BinaryOperatorID::Equal, "folder", "build", "boolean", "folder = build");
  // Reads the flag through the accessor that does not validate; GetTypeRegistry would rebuild
  // first and the answer would be true.
  EXPECT_FALSE(context_.GetUnvalidatedTypeRegistry().IsValidated());
  EXPECT_STREQ(
      TestVocabulary::Tag(T("folder").BinaryOperator(BinaryOperatorID::Equal, T("build")).data),
      "folder = build");
}

TEST_F(VocabularyTest, BlacklistedPropertiesAndCastsAreFoundButRefused) {
  RecordingLog log;
  v_.Cast("string", "integer", "string", "never");  // duplicate of an earlier cast
  // Entries are split at semicolons, outer spaces and letter case do not count, and empty entries
  // are ignored. The two entries give three reports, since a property is reported under both its
  // singular and its plural name. The log makes this validation link all tables at once, so the
  // list is complete on return.
  Registry().SetBlacklist(D("  Name Of <File> ; <folder> as string;;"), &log);
  EXPECT_EQ(log.names,
            (std::vector<std::string>{"name of <file>", "names of <file>", "<folder> as string"}));

  // Naming the singular form blocks the plural too. The exception is a different one from that of
  // an unknown property, so a caller can tell refused from not defined.
  try {
    T("file").Property(D("names"), T(""));
    ADD_FAILURE();
  } catch (const InspectorBlacklisted& e) {
    EXPECT_EQ(e.Name(), "names of <file>");
  }
  // The refusal names the types asked for, not the type that has the property.
  try {
    T("folder").Property(D("name"), T(""));
    ADD_FAILURE();
  } catch (const InspectorBlacklisted& e) {
    EXPECT_EQ(e.Name(), "name of <folder>");
  }
  // A blacklisted cast on a derived type hides its parent's cast for Cast, not ExistsCast.
  EXPECT_TRUE(T("folder").ExistsCast(D("string")));
  try {
    T("folder").Cast(D("string"));
    ADD_FAILURE();
  } catch (const InspectorBlacklisted& e) {
    EXPECT_EQ(e.Name(), "<folder> as string");
  }
  // The blacklist entry is tied to the source type it names, so the parent's cast of the same name
  // still works.
  EXPECT_STREQ(TestVocabulary::Tag(T("file").Cast(D("string")).data), "file as string");

  // Every validation refuses again, and an empty blacklist restores everything.
  Registry().Validate(nullptr);
  // The blacklist text is kept from the call that set it. Without a log the tables are linked only
  // by this look-up, and the marks must be applied then as well.
  EXPECT_THROW(T("file").Property(D("name"), T("")), InspectorBlacklisted);
  // Setting the blacklist validates at once, so the types are fetched again in the next check.
  Registry().SetBlacklist(ConstData(), nullptr);
  EXPECT_STREQ(TestVocabulary::Tag(T("file").Property(D("name"), T("")).accessor->data),
               "name of file");
}

TEST_F(RegistryTest, ATypeNameRegisteredTwiceNamesNoType) {
  v_.CoreTypes();
  v_.Type("version", 8);
  v_.Type("version", 8);
  // The doubled name is used as an object type, as a result type and as a cast's source type; each
  // use makes its registration one that cannot be resolved.
  v_.Property("major", "majors", "", "version", "integer");
  v_.Property("version", "versions", "", "", "version");
  v_.Cast("string", "version", "string");
  EXPECT_EQ(Registry().MutableLookup(D("version")), nullptr);
  EXPECT_EQ(Registry().RegisteredTypes().count("version"), 0u);
  // The world itself is a sound type; the look-up fails because the property's result type names
  // no type, which leaves the whole property out.
  EXPECT_THROW(Registry().World()->Property(D("version"), *Registry().World()),
               OperationNotDefined);
}

TEST_F(RegistryTest, UnresolvedNamesAndInvalidOperatorsAreLeftOut) {
  v_.CoreTypes();
  v_.Property("p", "ps", "", "", "no such type");
  // Asking for this name directly throws, as the last check shows, but linking must treat it like
  // an unknown name, or one bad registration would stop all the others.
  v_.Property("q", "qs", "", "", "bad(name)");  // malformed structured name
  v_.Property("r", "rs", "", "", "integer");
  v_.Binary(12, "integer", "integer", "integer");
  v_.Unary(1, "integer", "integer");
  const GuardType& world = *Registry().World();
  EXPECT_THROW(world.Property(D("p"), world), OperationNotDefined);
  EXPECT_THROW(world.Property(D("q"), world), OperationNotDefined);
  // A good registration beside the bad ones is still linked.
  EXPECT_NO_THROW(world.Property(D("r"), world));
  EXPECT_THROW(Registry().MutableLookup(D("bad(name)")), BadStructuredTypeName);
}

TEST_F(RegistryTest, ParentsWithLargerValuesOrClosingACycleAreDropped) {
  v_.CoreTypes();
  v_.Type("big", 32);
  // The value size 8 is below the parent's 32, so the type is kept and only its parent is lost.
  v_.Type("small", 8, "big");
  v_.Type("missing parent", 8, "nowhere");
  // The parents run a, b, c and back to a. Cutting a's link leaves b, c, a as a chain that ends,
  // so b and c keep theirs. Type d hangs from the cycle without being part of it and loses
  // nothing.
  v_.Type("a", 8, "b");
  v_.Type("b", 8, "c");
  v_.Type("c", 8, "a");
  v_.Type("d", 8, "a");
  v_.Property("pa", "pas", "", "a", "integer");
  EXPECT_EQ(T("small").Parent(), nullptr);
  EXPECT_EQ(T("missing parent").Parent(), nullptr);
  // The first of the cycle in name order loses its parent; the rest of the chain stays.
  EXPECT_EQ(T("a").Parent(), nullptr);
  EXPECT_EQ(T("c").Parent(), &T("a"));
  EXPECT_EQ(T("b").Parent(), &T("c"));
  EXPECT_EQ(T("d").Parent(), &T("a"));
  // No type has "pb", so the look-up must walk the entire parent chain, d then a, and stop. With
  // the cycle still closed, that walk would have no end.
  EXPECT_THROW(T("d").Property(D("pb"), *Registry().World()), OperationNotDefined);
  // Found two steps up, from b over c to a, which shows that the remaining links are usable.
  EXPECT_NO_THROW(T("b").Property(D("pa"), *Registry().World()));
}

// Duplicates must not be resolved by chance (the heap sort is not stable): the earliest
// registration wins, whatever else is registered around it.
TEST_F(RegistryTest, TheEarliestOfDuplicateRegistrationsWins) {
  v_.CoreTypes();
  // The outcome of an unstable sort depends on how many entries there are and where the equal ones
  // lie, so the test goes through forty layouts, from no fillers to 39.
  for (int fillers = 0; fillers < 40; ++fillers) {
    // A fresh context for each round, made current over the fixture's, so that the registrations
    // of one round do not count in the next.
    EngineContext context;
    EngineContextMaintainer scope(&context);
    TestVocabulary v;
    v.CoreTypes();
    // All names are in place before the first c_str() is taken. The registrations hold on to these
    // pointers, and a later push_back could move the strings and leave them dangling.
    std::vector<std::string> names;
    for (int i = 0; i < fillers; ++i)
      names.push_back("filler " + std::to_string(i));
    // The earlier registration is tagged A in even rounds and B in odd ones, so a choice made by
    // comparing the tags could not pass.
    const bool firstA = fillers % 2 == 0;
    const char* first = firstA ? "A" : "B";
    const char* second = firstA ? "B" : "A";
    for (int i = 0; i < fillers; ++i) {
      v.Property(names[i].c_str(), names[i].c_str(), "", "", "integer");
      v.Cast(names[i].c_str(), "integer", "string");
      v.Binary(i % 12, "integer", i % 3 ? "integer" : "string", "integer");
      // Puts the first of each duplicate pair in the middle of the fillers: with five of them,
      // after the one numbered 2. Fillers then lie on both sides of it.
      if (i == fillers / 2) {
        v.Property("dup", "dups", "", "", "integer", first);
        v.Cast("dup", "integer", "string", first);
        v.Binary(BinaryOperatorID::Contains, "string", "string", "boolean", first);
      }
    }
    // With no fillers the loop above never runs, so the first registrations are made here.
    if (fillers == 0) {
      v.Property("dup", "dups", "", "", "integer", first);
      v.Cast("dup", "integer", "string", first);
      v.Binary(BinaryOperatorID::Contains, "string", "string", "boolean", first);
    }
    // The second of each pair always comes last, after every filler.
    v.Property("dup", "dups", "", "", "integer", second);
    v.Cast("dup", "integer", "string", second);
    v.Binary(BinaryOperatorID::Contains, "string", "string", "boolean", second);
    v.Unary(UnaryOperatorID::Minus, "integer", "integer", first);
    v.Unary(UnaryOperatorID::Minus, "integer", "integer", second);

    TypeRegistry& r = context.GetTypeRegistry();
    SCOPED_TRACE(fillers);
    EXPECT_STREQ(TestVocabulary::Tag(r.World()->Property(D("dup"), *r.World()).accessor->data),
                 first);
    // The plural is looked up by a name of its own, so its order among duplicates is checked
    // separately from the singular's.
    EXPECT_STREQ(TestVocabulary::Tag(r.World()->Property(D("dups"), *r.World()).accessor->data),
                 first);
    EXPECT_STREQ(TestVocabulary::Tag(r.Integer()->Cast(D("dup")).data), first);
    EXPECT_STREQ(TestVocabulary::Tag(
                     r.String()->BinaryOperator(BinaryOperatorID::Contains, *r.String()).data),
                 first);
    // A unary operator is replaced by the later registration.
    EXPECT_STREQ(TestVocabulary::Tag(r.Integer()->UnaryOperator(UnaryOperatorID::Minus).data),
                 second);
  }
}

TEST_F(RegistryTest, EqualSingularAndPluralNamesGiveTheSingularEntryFirst) {
  v_.CoreTypes();
  // One registration gives two entries with the same name, object and index type, which differ
  // only in the plural flag; the singular must come first so that the answer is fixed.
  v_.Property("sheep", "sheep", "", "", "integer");
  EXPECT_FALSE(Registry().World()->Property(D("sheep"), *Registry().World()).plural);
}

TEST_F(RegistryTest, TupleAndTaggedTypesAreMadeOnDemand) {
  v_.CoreTypes();
  v_.Type("file", 16);
  v_.Property("pair", "pairs", "", "", "( integer, string )");
  // The size equals that of the tuple, checked as 32 below. Equal sizes are allowed; only a larger
  // parent is dropped.
  v_.Type("stamp", 32, "( integer, string )");

  TypeRegistry& r = Registry();
  GuardType* pair = r.MutableLookup(D("( integer, string )"));
  ASSERT_NE(pair, nullptr);
  EXPECT_STREQ(pair->Name(), "( integer, string )");
  EXPECT_EQ(pair->HeadType(), r.Integer());
  ASSERT_NE(pair->TailType(), nullptr);
  // A tuple is a chain of head and tail: ( integer, string ) is integer followed by the tuple (
  // string ), whose tail is the world, which marks the end.
  EXPECT_STREQ(pair->TailType()->Name(), "( string )");
  EXPECT_EQ(pair->TailType()->HeadType(), r.String());
  EXPECT_EQ(pair->TailType()->TailType(), r.World());
  EXPECT_EQ(pair->ValueSize(), 32u);
  EXPECT_EQ(pair->Parent(), nullptr);
  EXPECT_EQ(r.MutableLookup(D("( integer, string )")), pair);  // made once
  // Asking by head and tail reaches the same type object as asking by name, so types can be
  // compared by address.
  EXPECT_EQ(r.MutableTupleType(*r.Integer(), *pair->TailType()), pair);
  EXPECT_EQ(r.World()->Property(D("pair"), *r.World()).accessor->resultType, pair);
  EXPECT_EQ(T("stamp").Parent(), pair);  // a parent may be structured

  GuardType* single = r.MutableLookup(D("( integer )"));
  ASSERT_NE(single, nullptr);
  EXPECT_EQ(single->HeadType(), r.Integer());
  EXPECT_EQ(single->TailType(), r.World());

  GuardType* nested = r.MutableLookup(D("( file, ( integer, string ) )"));
  ASSERT_NE(nested, nullptr);
  EXPECT_EQ(nested->HeadType(), &T("file"));
  // The inner parentheses make one member of the pair. The tail is thus a tuple with a single
  // member, and that member is the pair.
  EXPECT_EQ(nested->TailType()->HeadType(), pair);

  GuardType* tagged = r.MutableLookup(D("when( integer, string )"));
  ASSERT_NE(tagged, nullptr);
  EXPECT_STREQ(tagged->Name(), "when( integer, string )");
  // A tagged type derives from the plain tuple of its members, so it can use what is registered on
  // the tuple.
  EXPECT_EQ(tagged->Parent(), pair);
  EXPECT_EQ(tagged->HeadType(), r.Integer());
  EXPECT_EQ(r.TaggedType(*pair, D("when")), tagged);
  EXPECT_EQ(r.TaggedType(*pair, ConstData()), pair);
  EXPECT_EQ(r.MutableStructureType(*r.Integer(), *pair->TailType(), D("when")), tagged);

  // A well-formed name with an unknown member gives null. The malformed ones below throw, and a
  // missing space after a comma is told as an error of the list, not of the structured name.
  EXPECT_EQ(r.MutableLookup(D("( integer, nothing )")), nullptr);
  EXPECT_THROW(r.MutableLookup(D("( )")), BadStructuredTypeName);
  EXPECT_THROW(r.MutableLookup(D("(integer )")), BadStructuredTypeName);
  EXPECT_THROW(r.MutableLookup(D("( integer,string )")), BadTypeList);
}

// Properties of structured object types lie apart from those of registered types; several
// such object types, each with names out of order, a duplicate and a registered type's
// properties between them, must each find their own.
TEST_F(RegistryTest, PropertiesOfStructuredObjectTypesAreFoundAmongTheOthers) {
  v_.CoreTypes();
  v_.Type("file", 16);
  // Here "zeta" is registered before "alpha" on the same tuple, and registrations of other object
  // types come between them, so the linking must gather and sort each type's entries itself.
  v_.Property("zeta", "zetas", "", "( integer, string )", "integer", "zeta of pair");
  v_.Property("size", "sizes", "", "file", "integer", "size of file");
  v_.Property("alpha", "alphas", "", "when( integer, string )", "integer", "alpha of when");
  v_.Property("alpha", "alphas", "", "( integer, string )", "integer", "alpha of pair");
  v_.Property("mid", "mids", "integer", "( file, string )", "string", "mid of file pair");
  v_.Property("alpha", "alphas", "", "( integer, string )", "integer", "later alpha of pair");
  v_.Property("beta", "betas", "", "when( integer, string )", "integer", "beta of when");
  v_.Property("alpha", "alphas", "", "file", "integer", "alpha of file");

  TypeRegistry& r = Registry();
  struct Case {
    const char* object;
    const char* name;
    const char* index;
    const char* found;
  } cases[] = {
      {"( integer, string )", "zeta", "", "zeta of pair"},
      {"( integer, string )", "alphas", "", "alpha of pair"},  // the earliest registration
      {"when( integer, string )", "alpha", "", "alpha of when"},
      {"when( integer, string )", "betas", "", "beta of when"},
      {"when( integer, string )", "zeta", "", "zeta of pair"},  // from the parent tuple
      {"( file, string )", "mid", "integer", "mid of file pair"},
      {"file", "alpha", "", "alpha of file"},
      {"file", "size", "", "size of file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.object) + " / " + c.name);
    const GuardType* object = r.MutableLookup(D(c.object));
    ASSERT_NE(object, nullptr);
    PropertyDefinition d = object->Property(D(c.name), T(c.index));
    EXPECT_STREQ(TestVocabulary::Tag(d.accessor->data), c.found);
  }
  EXPECT_THROW(T("file").Property(D("zeta"), *r.World()), OperationNotDefined);
  // Having file as its first member does not give the tuple file's properties, and the "alpha"
  // entries of the other structured types must not show through either.
  EXPECT_THROW(r.MutableLookup(D("( file, string )"))->Property(D("alpha"), *r.World()),
               OperationNotDefined);
}

TEST_F(RegistryTest, RegisteringAfterValidationRebuildsEverything) {
  v_.CoreTypes();
  TypeRegistry& r = Registry();
  EXPECT_TRUE(r.IsValidated());
  v_.Property("late", "lates", "", "", "integer");
  EXPECT_FALSE(context_.GetUnvalidatedTypeRegistry().IsValidated());
  // Fetches the world again from the new validation, since a pointer taken before the registration
  // would no longer be valid.
  const GuardType* world = context_.GetTypeRegistry().World();
  EXPECT_NO_THROW(world->Property(D("late"), *world));
}

TEST(TypeRegistryLists, UnregisteringFromAnotherRegistryInvalidatesIt) {
  EngineContext mine;
  // Holds the storage of the registration, so it is declared outside the scope below and outlives
  // the time it is linked into the list.
  PropertyRegistrationBlock block;
  {
    EngineContextMaintainer scope(&mine);
    Register_Property(&block, sizeof block, "x", "xs", "", "", "integer", nullptr, nullptr,
                      nullptr);
  }
  mine.GetTypeRegistry();
  ASSERT_TRUE(mine.GetUnvalidatedTypeRegistry().IsValidated());
  // No context is passed, and the current one is not the owner, so the registration has to be
  // taken out of the list it was put in. The checks below look at that owner.
  Unregister_Property(&block);  // with the global context current
  EXPECT_FALSE(mine.GetUnvalidatedTypeRegistry().IsValidated());
  EXPECT_EQ(mine.GetUnvalidatedTypeRegistry().properties.Count(), 0u);
}

TEST(StructuredTypeNames, MembersWalkBothWays) {
  // The comma inside the parentheses does not divide the list, so there are three members, not
  // four.
  ConstData list("integer, ( string, boolean ), version");
  MemberTypeIterator it = TypeListBegin(list);
  EXPECT_EQ(S(*it), "integer");
  EXPECT_EQ(S(*++it), "( string, boolean )");
  EXPECT_EQ(S(*++it), "version");
  EXPECT_TRUE((++it).AtEnd());
  // Stepping on from the end stays at the end, so a single step back gives the last member again.
  EXPECT_TRUE((++it).AtEnd());
  EXPECT_EQ(S(*--it), "version");
  EXPECT_EQ(S(*--it), "( string, boolean )");
  EXPECT_EQ(S(*--it), "integer");
  EXPECT_TRUE((--it).BeforeFirst());
  // A comma must be followed by a space and another type; the two lists break one part of this
  // each.
  EXPECT_THROW(FirstType(ConstData("a,b")), BadTypeList);
  EXPECT_THROW(FirstType(ConstData("a,")), BadTypeList);

  EXPECT_EQ(TupleTypeName(ConstData("integer"), ConstData("")), "( integer )");
  // The tail's members are joined into the same list and its parentheses go, giving three members
  // and not a nested tuple.
  EXPECT_EQ(TupleTypeName(ConstData("integer"), ConstData("( string, boolean )")),
            "( integer, string, boolean )");
  StructuredTypeNameInfo info(ConstData("tag( a, b )"));
  EXPECT_EQ(S(info.Tag()), "tag");
  EXPECT_EQ(S(info.Members()), "a, b");
}

TEST(ArrayHeap, SortsInPlace) {
  // Starts at 0 and 1, where there is nothing to exchange, and covers full and partly filled last
  // levels of the heap.
  for (std::uint32_t n = 0; n < 40; ++n) {
    std::vector<int> v;
    // The values are spread over 0 to 30 and out of order: 0, 14, 28, 11 and so on. They repeat
    // from the 32nd on, so the larger sizes also sort duplicates.
    for (std::uint32_t i = 0; i < n; ++i)
      v.push_back(static_cast<int>((i * 7919u) % 31u));
    std::vector<int> expected = v;
    std::sort(expected.begin(), expected.end());
    // The comparison returns a negative, zero or positive number. The subtraction cannot overflow
    // with values this small.
    HeapSort(v.data(), n, [](int a, int b) { return a - b; });
    EXPECT_EQ(v, expected) << n;
  }
}

}  // namespace

}  // namespace orv::relevance_engine

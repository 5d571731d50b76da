#include "relevance/engine/evaluation_stack.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <typeinfo>

#include "foundation/base/threads/stack_room.h"
#include "relevance/engine/automaton.h"
#include "relevance/engine/engine_errors.h"
#include "relevance/engine/inspector_expression.h"
#include "relevance/engine/parser.h"
#include "relevance/engine/boolean.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/integer.h"

namespace orv::relevance_engine {

using namespace orv::base;

namespace {

struct Installed {
  Installed() { InstallGuardExpressionEngine(); }
};
const Installed installed;

class TestContext : public InspectorContext {};

constexpr std::size_t kKiB = 1024;

std::string Repeated(const std::string& piece, std::uint32_t n) {
  std::string s;
  s.reserve(piece.size() * n);
  for (std::uint32_t i = 0; i < n; ++i)
    s += piece;
  return s;
}

// What a user of the interface sees: the values joined by " | " (as strings), or the
// error's class. Then the same first value again with a fingerprint, and a fingerprint
// check, so that every walk over the tree runs: bind, evaluation, fingerprinted
// evaluation, re-fingerprinting, stopping and destruction.
struct Outcome {
  std::string values;
  std::uint32_t depth = 0;
  bool unchanged = false;
};

std::string ValueText(GuardInspectorExpression& e, const void* v) {
  const std::string type(e.TypeName().begin(), e.TypeName().end());
  if (type == "integer")
    return std::to_string(static_cast<const integer*>(v)->Value());
  if (type == "boolean")
    return static_cast<const boolean*>(v)->Byte() != 0 ? "True" : "False";
  if (type == "string") {
    const auto& s = *static_cast<const inspector_string*>(v);
    return std::string(s.Begin(), s.End());
  }
  return "<" + type + ">";
}

Outcome Evaluate(const std::string& text, std::size_t maximumValues = 3) {
  TestContext context;
  GuardInspectorExpression e(&context);
  Outcome outcome;
  try {
    e.AddText(UStringRef<UTF8>(reinterpret_cast<const std::uint8_t*>(text.data()),
                               reinterpret_cast<const std::uint8_t*>(text.data()) + text.size()));
    e.EndText();
    outcome.depth = e.Depth();
    std::size_t count = 0;
    for (const void* v = e.FirstValue(); v != nullptr; v = e.NextValue()) {
      if (++count > maximumValues) {
        outcome.values += " ...";
        break;  // the rest is stopped by the next request
      }
      outcome.values += (count == 1 ? "" : " | ") + ValueText(e, v);
    }
    InspectionFingerprint fingerprint;
    e.FirstValueWithFingerprint(fingerprint);
    outcome.unchanged = e.SeemsUnchanged(fingerprint);
  } catch (const std::exception& error) {
    const ConstData message = ParseErrorMessage(error);
    outcome.values = message.IsEmpty() ? "!" + ClassNameOf(typeid(error))
                                       : "!" + std::string(message.begin(), message.end());
  }
  return outcome;
}

// Runs f on a thread with exactly `stack` bytes of stack.
void OnThreadWithStack(std::size_t stack, const std::function<void()>& f) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, stack), 0);
  pthread_t thread;
  auto routine = [](void* work) -> void* {
    (*static_cast<const std::function<void()>*>(work))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, routine, const_cast<std::function<void()>*>(&f)),
            0);
  pthread_attr_destroy(&attributes);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
}

// ---- Chains of a left-associative operator -------------------------------------------

struct ChainCase {
  const char* id;
  std::string text;
  const char* values;
};

TEST(EvaluationStack, ChainsOfALeftAssociativeOperatorNeedNoDeeperStack) {
  // Long chains, evaluated on a thread with the least stack the system's own threads get:
  // the work must run there (the tree is shallow), and it fits. "or" and "+" get 100,000
  // links, the others 20,000.
  const std::uint32_t n = 100000;
  const std::uint32_t m = 20000;
  const std::string ms = std::to_string(m);
  const ChainCase cases[] = {
      {"or", "false" + Repeated(" or false", n - 1) + " or true", "True"},
      {"or-decided", "true" + Repeated(" or false", m), "True"},
      {"and", "true" + Repeated(" and true", m), "True"},
      {"and-or", "false" + Repeated(" and true or false", m), "False"},
      {"plus", "0" + Repeated(" + 1", n), "100000"},
      {"plus-minus", "0" + Repeated(" + 2 - 1", m), ms.c_str()},
      {"times", "1" + Repeated(" * 1", m), "1"},
      {"concatenate", "\"x\"" + Repeated(" & \"\"", m), "x"},
      {"relation", "0" + Repeated(" + 1", m) + " = " + ms, "True"},
      {"relation-reversed", std::to_string(m + 1) + " > 0" + Repeated(" + 1", m), "True"},
      {"collection", "number of (1" + Repeated("; 1", m - 1) + ")", ms.c_str()},
      {"collection-values", "0" + Repeated("; 1", m), "0 | 1 | 1 ..."},
      {"bar", Repeated("null | ", m) + "5", "5"},
      {"bar-first", "5" + Repeated(" | null", m), "5"},
      // A failure half way stops everything computed below it, in a loop too.
      {"plus-fails", "0" + Repeated(" + 1", m / 2) + " + 1 / 0" + Repeated(" + 1", m / 2),
       "!ArgumentDoesNotExist"},
      {"and-fails",
       "true" + Repeated(" and true", m / 2) + " and (1 / 0 = 1)" + Repeated(" and true", m / 2),
       "!ArgumentDoesNotExist"},
      {"bind-fails", "0" + Repeated(" + 1", m) + " + \"a\"", "!OperationNotDefined"},
  };
  for (const ChainCase& c : cases) {
    Outcome outcome;
    OnThreadWithStack(512 * kKiB, [&] { outcome = Evaluate(c.text); });
    EXPECT_EQ(outcome.values, c.values) << c.id;
    if (outcome.values[0] != '!') {
      EXPECT_LT(EvaluationStackBytes(outcome.depth), 512 * kKiB) << c.id;
    }
  }
}

TEST(EvaluationStack, AChainIsFingerprintedWithoutRecursion) {
  const std::uint32_t n = 100000;
  // Sums depend on their operands alone: the fingerprint is re-checked by walking the
  // chain; "or" writes a path bit per link, more than a fingerprint keeps, and is run
  // without one.
  Outcome plus;
  Outcome collection;
  OnThreadWithStack(512 * kKiB, [&] {
    plus = Evaluate("0" + Repeated(" + 1", n));
    collection = Evaluate("1" + Repeated("; 2", n));
  });
  EXPECT_EQ(plus.values, "100000");
  EXPECT_TRUE(plus.unchanged);
  EXPECT_EQ(collection.values, "1 | 2 | 2 ...");
}

// ---- True nesting ------------------------------------------------------------------------

// Texts nested `levels` deep for real, one kind of nesting each, and their answers.
struct Nesting {
  const char* id;
  std::function<std::string(std::uint32_t)> text;
  std::function<std::string(std::uint32_t)> values;
};

std::string Wrap(std::uint32_t n, const std::string& before, const std::string& inner,
                 const std::string& after) {
  std::string s = inner;
  for (std::uint32_t i = 0; i < n; ++i)
    s = before + s + after;
  return s;
}

const Nesting kNestings[] = {
    {"not", [](std::uint32_t n) { return Repeated("not ", n) + "true"; },
     [](std::uint32_t n) { return std::string(n % 2 == 0 ? "True" : "False"); }},
    {"minus", [](std::uint32_t n) { return Repeated("- ", n) + "1"; },
     [](std::uint32_t n) { return std::string(n % 2 == 0 ? "1" : "-1"); }},
    {"exists", [](std::uint32_t n) { return Repeated("exists ", n) + "1"; },
     [](std::uint32_t) { return std::string("True"); }},
    {"parenthesised-sum",
     [](std::uint32_t n) { return Repeated("1 + (", n) + "0" + std::string(n, ')'); },
     [](std::uint32_t n) { return std::to_string(n); }},
    {"parenthesised-join",
     [](std::uint32_t n) {
       return "length of (" + Repeated("\"a\" & (", n) + "\"\"" + std::string(n, ')') + ")";
     },
     [](std::uint32_t n) { return std::to_string(n); }},
    {"parenthesised-or",
     [](std::uint32_t n) { return Repeated("false or (", n) + "true" + std::string(n, ')'); },
     [](std::uint32_t) { return std::string("True"); }},
    {"length", [](std::uint32_t n) { return Wrap(n / 2, "length of (", "\"abc\"", " as string)"); },
     [](std::uint32_t) { return std::string("1"); }},
    {"cast", [](std::uint32_t n) { return "1" + Repeated(" as string as integer", n / 2); },
     [](std::uint32_t) { return std::string("1"); }},
    {"computed", [](std::uint32_t n) { return Wrap(n, "(it + 1) of (", "0", ")"); },
     [](std::uint32_t n) { return std::to_string(n); }},
    {"if", [](std::uint32_t n) { return Wrap(n, "if true then (", "7", ") else 0"); },
     [](std::uint32_t) { return std::string("7"); }},
    {"whose", [](std::uint32_t n) { return Wrap(n / 2, "(1 whose (it = ", "1", "))"); },
     [](std::uint32_t) { return std::string("1"); }},
    {"tuple",
     [](std::uint32_t n) {
       return "item " + std::to_string(n - 1) + " of (0" + [n] {
         std::string s;
         for (std::uint32_t i = 1; i < n; ++i)
           s += ", " + std::to_string(i);
         return s;
       }() + ")";
     },
     [](std::uint32_t n) { return std::to_string(n - 1); }},
    {"tuple-string",
     [](std::uint32_t n) {
       std::string s = "0";
       for (std::uint32_t i = 1; i < n; ++i)
         s += ", " + std::to_string(i);
       return "length of ((" + s + ") as string)";
     },
     [](std::uint32_t n) {
       std::string s = "0";
       for (std::uint32_t i = 1; i < n; ++i)
         s += ", " + std::to_string(i);
       return std::to_string(s.size());
     }},
};

TEST(EvaluationStack, TrueNestingEvaluatesOnAThreadWithASmallStack) {
  // 2,000 levels of each kind need more stack than the thread has: the work moves to a
  // helper with the stack it needs, and the answer is the same as on a large stack.
  const std::uint32_t levels = 2000;
  for (const Nesting& nesting : kNestings) {
    const std::string text = nesting.text(levels);
    Outcome small;
    OnThreadWithStack(512 * kKiB, [&] { small = Evaluate(text); });
    EXPECT_EQ(small.values, nesting.values(levels)) << nesting.id;
    EXPECT_GE(small.depth, levels / 2) << nesting.id;
    EXPECT_GT(EvaluationStackBytes(small.depth), 512 * kKiB) << nesting.id;
    Outcome here = Evaluate(text);
    EXPECT_EQ(here.values, small.values) << nesting.id;
    EXPECT_EQ(here.unchanged, small.unchanged) << nesting.id;
  }
}

TEST(EvaluationStack, TheDeepestTreeEvaluatesAndOneLevelMoreIsAParseError) {
  const std::uint32_t limit = maximumEvaluationDepth;
  Outcome deepest;
  Outcome tooDeep;
  Outcome hostile;
  OnThreadWithStack(512 * kKiB, [&] {
    // A numeral is one level, each minus one more.
    deepest = Evaluate(Repeated("- ", limit - 1) + "1");
    tooDeep = Evaluate(Repeated("- ", limit) + "1");
    hostile = Evaluate(Repeated("-(", 100000) + "1" + std::string(100000, ')'));
  });
  EXPECT_EQ(deepest.values, (limit - 1) % 2 == 0 ? "1" : "-1");
  EXPECT_EQ(deepest.depth, limit);
  EXPECT_EQ(tooDeep.values, "!This expression could not be parsed.");
  EXPECT_EQ(hostile.values, "!This expression could not be parsed.");
}

// ---- The budget of a level -------------------------------------------------------------

// The deepest point of a thread's stack that f reached: f runs on a thread whose stack is
// painted beforehand, and the paint is looked for from the bottom afterwards.
constexpr unsigned char kPaint = 0xA5;

[[gnu::no_sanitize_address]] std::size_t UntouchedBytes(const unsigned char* bottom,
                                                        std::size_t size) {
  std::size_t n = 0;
  while (n < size && bottom[n] == kPaint)
    ++n;
  return n;
}

std::size_t StackUsedBy(std::size_t stack, const std::function<void()>& f) {
  void* memory = mmap(nullptr, stack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  EXPECT_NE(memory, MAP_FAILED);
  if (memory == MAP_FAILED)
    return 0;
  std::memset(memory, kPaint, stack);
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstack(&attributes, memory, stack);
  pthread_t thread;
  auto routine = [](void* work) -> void* {
    (*static_cast<const std::function<void()>*>(work))();
    return nullptr;
  };
  const int started =
      pthread_create(&thread, &attributes, routine, const_cast<std::function<void()>*>(&f));
  pthread_attr_destroy(&attributes);
  EXPECT_EQ(started, 0);
  if (started == 0)
    pthread_join(thread, nullptr);
  const std::size_t used = stack - UntouchedBytes(static_cast<unsigned char*>(memory), stack);
  munmap(memory, stack);
  return used;
}

TEST(EvaluationStack, TheStackOfALevelIsWithinItsBudget) {
  // Each kind of nesting at two depths, on a stack large enough for all of it to run on
  // that thread: what a level costs must stay within half its budget (the other half is
  // the margin), and a shallow expression within half the reserve.
  const std::uint32_t low = 200;
  const std::uint32_t high = 1200;
  for (const Nesting& nesting : kNestings) {
    std::uint32_t depths[2] = {};
    std::size_t used[2] = {};
    const std::uint32_t levels[2] = {low, high};
    for (int i = 0; i < 2; ++i) {
      const std::string text = nesting.text(levels[i]);
      Outcome outcome;
      used[i] = StackUsedBy(EvaluationStackBytes(2 * high) + 1024 * kKiB,
                            [&] { outcome = Evaluate(text); });
      depths[i] = outcome.depth;
      EXPECT_EQ(outcome.values, nesting.values(levels[i])) << nesting.id;
    }
    ASSERT_GT(depths[1], depths[0]) << nesting.id;
    const std::size_t perLevel = (used[1] - used[0]) / (depths[1] - depths[0]);
    std::printf("%-20s %6zu bytes a level, %7zu at depth %u\n", nesting.id, perLevel, used[0],
                depths[0]);
    EXPECT_LE(perLevel, evaluationBytesPerLevel / 2) << nesting.id;
  }
  // What the system keeps of a thread's stack (its thread-locals) is no part of it.
  const std::size_t stack = EvaluationStackBytes(100) + 2048 * kKiB;
  const std::size_t nothing = StackUsedBy(stack, [] {});
  const std::size_t shallow =
      StackUsedBy(stack,
                  [] { EXPECT_EQ(Evaluate("length of (\"abc\" as string) + 1").values, "4"); }) -
      nothing;
  std::printf("shallow expression: %zu bytes\n", shallow);
  EXPECT_LE(shallow, evaluationStackReserve / 2);
}

}  // namespace

}  // namespace orv::relevance_engine

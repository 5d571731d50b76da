#pragma once

// A GrammarTable (grammar_parser.h) written out as C++ source at build time, so that a
// process-wide grammar is constant-initialised data instead of work at every start; and the
// check that two tables agree entry for entry, for the test that the written table is the
// one the rules give.
//
//   WriteGrammarTableSource  writes the table's states, choices, gotos and lookahead rows
//                            as constinit arrays in a namespace of the caller's naming;
//                            the productions' operations, lengths and results are taken
//                            from the caller's rule table by index, so the source holds
//                            only what the construction worked out. The source defines
//                              <ns>::productions[]  <ns>::states[]  <ns>::grammar
//                            and needs the language, the semantics and the rule table
//                            declared before it is included.
//   GrammarTablesAgree       true when two grammars over state arrays of the same length
//                            have the same roots, states, productions, choices, gotos and
//                            lookahead rows, every pointer compared as an index into its
//                            own array; the first difference is described in `why`.
//
// Example (a generator run by the build, and the program's use of what it wrote):
//   static const GrammarTable<L, S, count, StateCount(rules)> table(rules);
//   WriteGrammarTableSource(std::cout, table, "made", "L", "S", "rules");
//   ...
//   #include "grammar_table.inc"          // after L, S and rules
//   const Grammar<L, S>& g = made::grammar;

#include <cstddef>
#include <cstdint>
#include <map>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "foundation/base/time/grammar_parser.h"

namespace orv::base {

namespace grammar_table_source_internal {

template <class State>
std::string StateRef(const State* s, const State* first) {
  return s == nullptr ? std::string("nullptr") : "&states[" + std::to_string(s - first) + "]";
}

// The number of production results the lookahead rows are indexed by (End excluded).
template <class L, class ProductionType>
std::size_t ResultCount(std::span<const ProductionType> productions) {
  std::size_t n = 0;
  for (std::size_t r = 0; r < static_cast<std::size_t>(L::End); ++r) {
    bool isResult = false;
    for (const ProductionType& p : productions)
      isResult = isResult || static_cast<std::size_t>(p.result) == r;
    n += isResult ? 1 : 0;
  }
  return n;
}

}  // namespace grammar_table_source_internal

template <class L, class S, std::size_t productionCount, std::size_t stateCount>
void WriteGrammarTableSource(std::ostream& out,
                             const GrammarTable<L, S, productionCount, stateCount>& table,
                             const std::string& ns, const std::string& language,
                             const std::string& semantics, const std::string& rules) {
  using namespace grammar_table_source_internal;
  using GrammarType = Grammar<L, S>;
  using State = typename GrammarType::State;
  using Goto = typename GrammarType::Goto;
  using Entry = typename GrammarType::LookaheadEntry;
  constexpr std::size_t choiceCount = static_cast<std::size_t>(L::End) + 1;
  constexpr std::size_t results = static_cast<std::size_t>(L::End);

  const GrammarType& grammar = table.TheGrammar();
  const std::span<const State> states = table.States();
  const State* first = states.data();
  const auto* lookahead = grammar.Lookahead();
  const std::size_t resultCount = ResultCount<L>(table.Productions());

  out << "// Written by the build from the production table " << rules << ": do not edit.\n"
      << "namespace " << ns << " {\n\n"
      << "using State = ::orv::base::GrammaticState<" << language << ", " << semantics << ">;\n"
      << "using Production = ::orv::base::Production<" << language << ", " << semantics << ">;\n"
      << "using Grammar = ::orv::base::Grammar<" << language << ", " << semantics << ">;\n"
      << "using P = " << language << "::PartOfSpeech;\n\n"
      << "extern State states[" << stateCount << "];\n\n";

  out << "constinit const Production productions[" << productionCount << "] = {\n";
  for (std::size_t i = 0; i < productionCount; ++i)
    out << "    {" << rules << "[" << i << "].operation, " << rules << "[" << i << "].length, "
        << rules << "[" << i << "].result},\n";
  out << "};\n\n";

  // Choice rows, in the order of the states that have one.
  std::map<const State*, std::size_t> choiceRow;
  std::size_t choiceRows = 0;
  for (const State& s : states)
    if (s.choices != nullptr)
      choiceRow[&s] = choiceRows++;
  if (choiceRows > 0) {
    out << "constinit const State* const choices[" << choiceRows << "][" << choiceCount
        << "] = {\n";
    for (const State& s : states) {
      if (s.choices == nullptr)
        continue;
      out << "    {";
      for (std::size_t p = 0; p < choiceCount; ++p)
        out << StateRef(s.choices[p], first) << (p + 1 < choiceCount ? ", " : "");
      out << "},\n";
    }
    out << "};\n\n";
  }

  // Goto rows: one per state, then the empty stack's.
  auto writeGotoRow = [&](const void* row) {
    const Goto* gotos = static_cast<const Goto*>(row);
    out << "    {";
    for (std::size_t r = 0; r < results; ++r)
      out << "{" << StateRef(gotos[r].below, first) << ", " << StateRef(gotos[r].top, first) << "}"
          << (r + 1 < results ? ", " : "");
    out << "},\n";
  };
  out << "constinit const Grammar::Goto gotos[" << stateCount + 1 << "][" << results << "] = {\n";
  for (const State& s : states) {
    if (s.gotos != nullptr)
      writeGotoRow(s.gotos);
    else
      out << "    {},\n";
  }
  if (grammar.EmptyGotos() != nullptr)
    writeGotoRow(grammar.EmptyGotos());
  else
    out << "    {},\n";
  out << "};\n\n";

  // Lookahead rows, each distinct one once, and the pointers to them by (state, result).
  std::map<const void*, std::size_t> rowIndex;
  std::vector<const void*> rowOrder;
  auto noteRows = [&](const void* const* pointers) {
    for (std::size_t k = 0; k < resultCount; ++k)
      if (rowIndex.try_emplace(pointers[k], rowOrder.size()).second)
        rowOrder.push_back(pointers[k]);
  };
  if (lookahead != nullptr) {
    for (const State& s : states)
      noteRows(s.lookaheadRows);
    noteRows(lookahead->emptyRows);
    out << "constinit const Grammar::LookaheadEntry lookaheadRows[" << rowOrder.size() << "]["
        << choiceCount << "] = {\n";
    for (const void* row : rowOrder) {
      const Entry* entries = static_cast<const Entry*>(row);
      out << "    {";
      for (std::size_t p = 0; p < choiceCount; ++p)
        out << "{" << unsigned(entries[p].below) << ", " << unsigned(entries[p].top) << "}"
            << (p + 1 < choiceCount ? ", " : "");
      out << "},\n";
    }
    out << "};\n\n";
    out << "constinit const void* const lookaheadRowPointers[" << (stateCount + 1) * resultCount
        << "] = {\n";
    auto writePointers = [&](const void* const* pointers) {
      out << "   ";
      for (std::size_t k = 0; k < resultCount; ++k)
        out << " lookaheadRows[" << rowIndex[pointers[k]] << "],";
      out << "\n";
    };
    for (const State& s : states)
      writePointers(s.lookaheadRows);
    writePointers(lookahead->emptyRows);
    out << "};\n\n";
  }

  out << "constinit State states[" << stateCount << "] = {\n";
  for (std::size_t i = 0; i < stateCount; ++i) {
    const State& s = states[i];
    out << "    State(static_cast<P>(" << static_cast<std::size_t>(s.expected) << "), "
        << StateRef(s.next, first) << ", " << StateRef(s.alternate, first) << ", "
        << "&productions[" << (s.production - table.Productions().data()) << "], "
        << (s.choices != nullptr ? "choices[" + std::to_string(choiceRow[&s]) + "]"
                                 : std::string("nullptr"))
        << ", " << (s.gotos != nullptr ? "gotos[" + std::to_string(i) + "]" : "nullptr") << ", "
        << (s.lookaheadRows != nullptr
                ? "&lookaheadRowPointers[" + std::to_string(i * resultCount) + "]"
                : std::string("nullptr"))
        << ", " << unsigned(s.lookaheadResult) << "),\n";
  }
  out << "};\n\n";

  if (lookahead != nullptr)
    out << "constinit const Grammar::LookaheadGotos lookahead{states, &lookaheadRowPointers["
        << stateCount * resultCount << "]};\n\n";
  out << "constinit Grammar grammar({";
  for (std::size_t p = 0; p < results; ++p)
    out << StateRef(grammar.Root(static_cast<typename L::PartOfSpeech>(p)), first)
        << (p + 1 < results ? ", " : "");
  out << "}, "
      << (grammar.EmptyGotos() != nullptr ? "gotos[" + std::to_string(stateCount) + "]"
                                          : std::string("nullptr"))
      << ", " << (lookahead != nullptr ? "&lookahead" : "nullptr") << ");\n\n"
      << "}  // namespace " << ns << "\n";
}

template <class L, class S>
bool GrammarTablesAgree(const Grammar<L, S>& a, std::span<const GrammaticState<L, S>> aStates,
                        std::span<const Production<L, S>> aProductions, const Grammar<L, S>& b,
                        std::span<const GrammaticState<L, S>> bStates,
                        std::span<const Production<L, S>> bProductions, std::string& why) {
  using namespace grammar_table_source_internal;
  using GrammarType = Grammar<L, S>;
  using State = GrammaticState<L, S>;
  using Goto = typename GrammarType::Goto;
  using Entry = typename GrammarType::LookaheadEntry;
  constexpr std::size_t choiceCount = static_cast<std::size_t>(L::End) + 1;
  constexpr std::size_t results = static_cast<std::size_t>(L::End);

  // -2: null; -1: outside its array.
  auto indexIn = [](const auto* p, const auto span) -> std::ptrdiff_t {
    if (p == nullptr)
      return -2;
    for (std::size_t i = 0; i < span.size(); ++i)
      if (&span[i] == p)
        return std::ptrdiff_t(i);
    return -1;
  };
  auto sameState = [&](const State* x, const State* y) {
    const std::ptrdiff_t i = indexIn(x, aStates), j = indexIn(y, bStates);
    return i == j && i != -1;
  };
  auto fail = [&](const std::string& what) {
    why = what;
    return false;
  };
  auto sameGotoRow = [&](const void* x, const void* y) {
    if (x == nullptr || y == nullptr)
      return x == y;
    const Goto* gx = static_cast<const Goto*>(x);
    const Goto* gy = static_cast<const Goto*>(y);
    for (std::size_t r = 0; r < results; ++r)
      if (!sameState(gx[r].below, gy[r].below) || !sameState(gx[r].top, gy[r].top))
        return false;
    return true;
  };
  const std::size_t resultCount = ResultCount<L>(aProductions);
  auto sameRows = [&](const void* const* x, const void* const* y) {
    if (x == nullptr || y == nullptr)
      return x == y;
    for (std::size_t k = 0; k < resultCount; ++k) {
      const Entry* ex = static_cast<const Entry*>(x[k]);
      const Entry* ey = static_cast<const Entry*>(y[k]);
      for (std::size_t p = 0; p < choiceCount; ++p)
        if (ex[p].below != ey[p].below || ex[p].top != ey[p].top)
          return false;
    }
    return true;
  };

  if (aStates.size() != bStates.size() || aProductions.size() != bProductions.size())
    return fail("different numbers of states or productions");
  for (std::size_t i = 0; i < aProductions.size(); ++i) {
    const auto &x = aProductions[i], &y = bProductions[i];
    if (x.operation != y.operation || x.length != y.length || x.result != y.result)
      return fail("production " + std::to_string(i));
  }
  for (std::size_t p = 0; p < results; ++p) {
    const auto part = static_cast<typename L::PartOfSpeech>(p);
    if (!sameState(a.Root(part), b.Root(part)))
      return fail("root " + std::to_string(p));
  }
  for (std::size_t i = 0; i < aStates.size(); ++i) {
    const State &x = aStates[i], &y = bStates[i];
    const std::string at = "state " + std::to_string(i) + ": ";
    if (x.expected != y.expected || !sameState(x.next, y.next) ||
        !sameState(x.alternate, y.alternate) ||
        indexIn(x.production, aProductions) != indexIn(y.production, bProductions) ||
        x.lookaheadResult != y.lookaheadResult)
      return fail(at + "its links");
    if ((x.choices == nullptr) != (y.choices == nullptr))
      return fail(at + "choices");
    for (std::size_t p = 0; x.choices != nullptr && p < choiceCount; ++p)
      if (!sameState(x.choices[p], y.choices[p]))
        return fail(at + "choice " + std::to_string(p));
    if (!sameGotoRow(x.gotos, y.gotos))
      return fail(at + "gotos");
    if (!sameRows(x.lookaheadRows, y.lookaheadRows))
      return fail(at + "lookahead rows");
  }
  if (!sameGotoRow(a.EmptyGotos(), b.EmptyGotos()))
    return fail("the empty stack's gotos");
  const auto *la = a.Lookahead(), *lb = b.Lookahead();
  if ((la == nullptr) != (lb == nullptr))
    return fail("lookahead table");
  if (la != nullptr && (la->states != aStates.data() || lb->states != bStates.data() ||
                        !sameRows(la->emptyRows, lb->emptyRows)))
    return fail("the empty stack's lookahead rows");
  return true;
}

}  // namespace orv::base

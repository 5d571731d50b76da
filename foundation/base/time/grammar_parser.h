#pragma once

// A table-driven parser for small context-free languages: the one machinery
// behind every grammar of the system (the relevance language's among them). A
// language is a set of productions attached to a Grammar once; a Parser walks
// the grammar as tokens arrive from a lexer, one at a time, and calls the
// semantic operation of each production it recognises on a separate semantics
// object. The parser sees only parts of speech, never values: the semantics
// object works in reverse Polish style (each token with a value pushes it, each
// operation pops its production's values and pushes the result).
//
//   GrammaticState<L, S>  one position inside a production
//   Production<L, S>      operation, length and result of one production
//   Grammar<L, S>         the roots of the state trees, by first symbol; either
//                         owning productions made with Add, or pointing into
//                         tables its caller keeps (AttachProduction)
//   GrammarTable<...>     a fixed table of ProductionRule lines built into
//                         arrays once, with no allocation per production: the
//                         form for a language's process-wide grammar
//   Parser<L, S>          the shift/reduce machine over a grammar
//
// The language L supplies `L::PartOfSpeech`, an enumeration of small
// consecutive integers from 0, and `L::End`, its largest value: the goal. End
// is never a symbol of a right side; productions whose result is End are the
// sentences, and End is what a final state expects. The semantics class S
// supplies the operations, member functions `void (S::*)()` (virtual ones
// too).
//
// How the tables are walked. Every production X1 ... Xn has n states: state k
// has seen k symbols and expects X(k+1); state n is final, or complete (it
// expects End and has no next). Productions that begin alike share their
// states: the grammar's root for X is the state after a first symbol X, and
// each state links to an "alternate" that may be tried in the same place. The
// parser keeps a stack of states, one per symbol seen in each open
// production. Before a token p is taken, the top state is replaced by the
// first of its alternates that is complete or expects p, and complete states
// are reduced (their production's states popped, the operation called, the
// result taken as a symbol of the production below). A state that is complete
// when it is pushed is reduced at once, so:
// - productions are attached in order, and an alternate attached later is
//   tried later; a final state must come last among its alternates (attach
//   A -> x y z before A -> x y);
// - a production whose last symbol is a nonterminal completes as soon as that
//   nonterminal does. For operator precedence, either give every level above
//   the lowest a right side that begins with the tighter level (T -> F * T,
//   not T -> T * F), so that the lookahead on F decides, or put a renaming
//   production between the levels (E -> O, O -> T, T -> T * F): the result of
//   a left-recursive production then meets its own continuation first. A
//   left-recursive production makes its operator left-associative.
// A GrammarTable works the walk out in advance: the alternate for every part of
// speech (choices), what each reduction leaves (gotos), and, for a reduction
// while a token waits, what it leaves once that token's choice is made and the
// renaming productions the choice completes are reduced (the lookahead table),
// so that a run of precedence levels costs one step instead of one per level.
//
// Driving a parser, for each token: Append(its part of speech), then (for a
// token with a value) push the value on the semantics object, then Shift();
// at the end of the text Flush(). A token's value is pushed after the
// reductions its arrival causes, so every operation finds exactly its own
// production's values on top of the value stack.
//
// Failures: every syntax error throws ParsingFailure (no data; the caller
// knows which token it was appending, and so the position): a token for which
// no state and no production start exists, a token after a complete sentence,
// a sentence completed inside an unfinished production (refused before the
// sentence's operation runs, so that operation only ever sees a whole text),
// an end of text before a sentence is complete. Exceptions from the semantics' operations pass
// through unchanged. After any exception the parser is half way; Reset()
// prepares it for another text; the semantics object is reset by its owner.
//
// Memory and threads: a grammar is built once and is read-only afterwards,
// safe to share between threads (build a process-wide one during static
// initialisation or under a one-time initialisation). A parser belongs to one
// thread; it allocates nothing for texts of up to 100 open states and
// continues on the heap beyond that, so nesting depth is bounded only by
// memory (the parser does not recurse).
//
// Example (sums of numbers):
//   struct Sum { enum PartOfSpeech { Number, Plus, Expression, End }; };
//   struct Adder { std::vector<int> values; void Add(); };
//   Grammar<Sum, Adder> grammar;
//   grammar.Add(Sum::Expression, {Sum::Expression, Sum::Plus, Sum::Number}, &Adder::Add);
//   grammar.Add(Sum::Expression, {Sum::Number});
//   grammar.Add(Sum::End, {Sum::Expression});
//   Adder adder;
//   Parser<Sum, Adder> parser(grammar, adder);
//   parser.Append(Sum::Number); adder.values.push_back(1); parser.Shift();
//   parser.Append(Sum::Plus); parser.Shift();
//   parser.Append(Sum::Number); adder.values.push_back(2); parser.Shift();
//   parser.Flush();  // adder.values == {3}
//
// The same grammar as a fixed table (the lengths count every symbol):
//   constexpr ProductionRule<Sum, Adder, 3> rules[] = {
//       {Sum::Expression, 3, {Sum::Expression, Sum::Plus, Sum::Number}, &Adder::Add},
//       {Sum::Expression, 1, {Sum::Number}, nullptr},
//       {Sum::End, 1, {Sum::Expression}, nullptr}};
//   static const GrammarTable<Sum, Adder, 3, StateCount(rules)> table(rules);
//   Parser<Sum, Adder> parser(table.TheGrammar(), adder);

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/base/errors/stacks.h"
#include "foundation/base/time/parsing_failure.h"

namespace orv::base {

template <class L, class S>
struct Production;

// One position inside a production: `expected` must come next and leads to
// `next`; `alternate` is the next alternative at the same point (another
// production with the same beginning). A final state expects L::End and has
// no next: its production is complete.
template <class L, class S, class P = typename L::PartOfSpeech>
struct GrammaticState {
  using ProductionType = Production<L, S>;

  P expected = L::End;
  GrammaticState* next = nullptr;
  GrammaticState* alternate = nullptr;
  const ProductionType* production = nullptr;
  // When set (by a GrammarTable, once its productions are attached): the answer of
  // AlternateExpecting for every part of speech, End included, so that the parser takes
  // one look instead of walking the chain for each token.
  const GrammaticState* const* choices = nullptr;
  // When set (by a GrammarTable): for each production result R, what a reduction to R
  // leaves when this state lies below it, every renaming production that follows at once
  // (one symbol, no operation) reduced too. See Grammar::Goto.
  const void* gotos = nullptr;
  // When set (by a GrammarTable): for each production result R (in the grammar's dense
  // numbering of results), the row of Grammar::LookaheadGotos that a reduction to R with
  // this state below it follows, by the part of speech about to be appended; and the dense
  // number of this state's own production result (0xFF: none, or not in the table).
  const void* const* lookaheadRows = nullptr;
  std::uint8_t lookaheadResult = 0xFF;

  GrammaticState() = default;
  // Every field given: the form of a table written out at build time
  // (grammar_table_source.h), constant-initialised.
  constexpr GrammaticState(P expect, GrammaticState* after, GrammaticState* other,
                           const ProductionType* p, const GrammaticState* const* choiceRow,
                           const void* gotoRow, const void* const* lookaheadRowsOf,
                           std::uint8_t lookaheadResultOf)
      : expected(expect),
        next(after),
        alternate(other),
        production(p),
        choices(choiceRow),
        gotos(gotoRow),
        lookaheadRows(lookaheadRowsOf),
        lookaheadResult(lookaheadResultOf) {}
  // A state expecting a symbol.
  GrammaticState(const ProductionType& p, P expect, GrammaticState* after)
      : expected(expect), next(after), production(&p) {}
  // The final state.
  explicit GrammaticState(const ProductionType& p) : production(&p) {}

  bool Complete() const { return next == nullptr; }

  // From this state along its alternates, the first one that is complete or
  // expects p; null when the chain ends without one. A complete state
  // therefore wins over every later alternate, and attachment order is the
  // only tie-break.
  const GrammaticState* AlternateExpecting(P p) const {
    if (choices != nullptr)
      return choices[static_cast<std::size_t>(p)];
    for (const GrammaticState* s = this; s != nullptr; s = s->alternate) {
      if (s->Complete() || s->expected == p)
        return s;
    }
    return nullptr;
  }
};

template <class L, class S>
struct Production {
  using PartOfSpeech = typename L::PartOfSpeech;
  using Operation = void (S::*)();
  using State = GrammaticState<L, S, PartOfSpeech>;

  Operation operation = nullptr;  // null: the production only renames (or drops brackets)
  std::uint16_t length = 0;       // symbols on the right side, the first one included
  PartOfSpeech result = L::End;
};

// One line of a fixed production table: result := symbols[0 .. length).
template <class L, class S, std::size_t maxLength>
struct ProductionRule {
  typename L::PartOfSpeech result;
  std::uint16_t length;
  typename L::PartOfSpeech symbols[maxLength];
  typename Production<L, S>::Operation operation;
};

// The number of states a table's productions have (one per symbol).
template <class L, class S, std::size_t maxLength, std::size_t count>
constexpr std::size_t StateCount(const ProductionRule<L, S, maxLength> (&rules)[count]) {
  std::size_t n = 0;
  for (const auto& r : rules)
    n += r.length;
  return n;
}

template <class L, class S>
class Grammar {
 public:
  using PartOfSpeech = typename L::PartOfSpeech;
  using State = GrammaticState<L, S, PartOfSpeech>;
  using ProductionType = Production<L, S>;
  using Operation = typename ProductionType::Operation;
  // Roots for the parts of speech below End.
  static constexpr std::size_t rootCount = static_cast<std::size_t>(L::End);

  // What a reduction to a result leaves on the stack, worked out once: the state below
  // becomes `below` (its alternate for the result), and `top` is pushed above it. Renaming
  // productions completed by the way are already reduced: they call nothing, so only the
  // states they leave matter. A null `top` means "walk it step by step" (a syntax error on
  // the way, or a chain the table does not cover).
  struct Goto {
    const State* below = nullptr;
    const State* top = nullptr;
  };

  // A reduction while a token of part of speech p waits to be appended: the Goto, then
  // the top's alternate for p, and every renaming production that this alternate
  // completes reduced too, worked out once. Entries are indices into `states`; a `below`
  // of kSame leaves the state below as it is, a `top` of kNone means "walk it step by
  // step". Rows are shared by every (state below, result) pair that has the same one.
  struct LookaheadEntry {
    std::uint8_t below;
    std::uint8_t top;
  };
  static constexpr std::uint8_t kSame = 0xFF;
  static constexpr std::uint8_t kNone = 0xFF;
  struct LookaheadGotos {
    const State* states = nullptr;
    const void* const* emptyRows = nullptr;  // the rows for an empty stack, by dense result
  };
  static constexpr std::uint8_t kNoResult = 0xFF;

  Grammar() = default;
  // Over tables that are complete already (a GrammarTable written out at build time,
  // grammar_table_source.h): constant-initialised, nothing attached.
  constexpr Grammar(const std::array<State*, rootCount>& roots, const Goto* emptyGotos,
                    const LookaheadGotos* lookahead)
      : emptyGotos_(emptyGotos), lookahead_(lookahead) {
    for (std::size_t i = 0; i < rootCount; ++i)
      roots_[i] = roots[i];
  }
  Grammar(Grammar&&) noexcept = default;
  Grammar& operator=(Grammar&&) noexcept = default;
  Grammar(const Grammar&) = delete;
  Grammar& operator=(const Grammar&) = delete;

  // Makes the production result -> symbols [operation], owned by the grammar,
  // and attaches it. Called only while the grammar is built. Throws
  // std::invalid_argument for a right side that is empty, too long, or holds
  // End or a value outside the enumeration (a fault in the language's tables).
  void Add(PartOfSpeech result, std::initializer_list<PartOfSpeech> symbols,
           Operation operation = nullptr) {
    Check(result, symbols.begin(), symbols.size());
    auto owned = std::make_unique<OwnedProduction>();
    owned->production.operation = operation;
    owned->production.length = static_cast<std::uint16_t>(symbols.size());
    owned->production.result = result;
    owned->states = std::make_unique<State[]>(symbols.size());
    State* first = MakeStates(owned->production, symbols.begin(), owned->states.get());
    owned_.push_back(std::move(owned));
    AttachProduction(*symbols.begin(), first);
  }

  // Adds a production under `leading`, its first symbol; `first` is the state
  // after that symbol (the one expecting the second symbol, or the final
  // state). The production's states must outlive the grammar. Productions
  // that begin alike share their common beginning; otherwise the new branch
  // becomes the last alternate at the level where it differs.
  void AttachProduction(PartOfSpeech leading, State* first) {
    assert(static_cast<std::size_t>(leading) < rootCount);
    State*& root = roots_[static_cast<std::size_t>(leading)];
    if (root == nullptr) {
      root = first;
      return;
    }
    State* at = root;
    State* add = first;
    for (;;) {
      // Two final states never merge: a repeated right side is kept, as an
      // alternate that is never reached.
      if (at->expected == add->expected && !at->Complete() && !add->Complete()) {
        at = at->next;
        add = add->next;
      } else if (at->alternate != nullptr) {
        at = at->alternate;
      } else {
        at->alternate = add;
        return;
      }
    }
  }

  // The state after a production's first symbol p; null where no production
  // starts with p (End included).
  const State* Root(PartOfSpeech p) const {
    const auto i = static_cast<std::size_t>(p);
    return i < rootCount ? roots_[i] : nullptr;
  }

  // The row of Gotos for an empty stack (indexed by result), or null.
  const Goto* EmptyGotos() const { return emptyGotos_; }
  void SetEmptyGotos(const Goto* row) { emptyGotos_ = row; }
  // The lookahead table, or null.
  const LookaheadGotos* Lookahead() const { return lookahead_; }
  void SetLookahead(const LookaheadGotos* table) { lookahead_ = table; }

  // Throws std::invalid_argument unless result := symbols[0 .. count) is a
  // production this grammar can hold.
  static void Check(PartOfSpeech result, const PartOfSpeech* symbols, std::size_t count) {
    if (count == 0 || count > UINT16_MAX)
      throw std::invalid_argument("production of no symbols or too many");
    if (static_cast<std::size_t>(result) > rootCount)
      throw std::invalid_argument("production result outside the parts of speech");
    for (std::size_t k = 0; k < count; ++k) {
      if (static_cast<std::size_t>(symbols[k]) >= rootCount)
        throw std::invalid_argument("production symbol outside the parts of speech");
    }
  }

  // Fills states[0 .. production.length) for the right side symbols: state k
  // expects symbols[k + 1], the last is final. Returns the first state.
  static State* MakeStates(const ProductionType& production, const PartOfSpeech* symbols,
                           State* states) {
    const std::size_t n = production.length;
    states[n - 1] = State(production);
    for (std::size_t k = n - 1; k >= 1; --k)
      states[k - 1] = State(production, symbols[k], &states[k]);
    return &states[0];
  }

 private:
  struct OwnedProduction {
    ProductionType production;
    std::unique_ptr<State[]> states;
  };

  State* roots_[rootCount] = {};
  const Goto* emptyGotos_ = nullptr;
  const LookaheadGotos* lookahead_ = nullptr;
  std::vector<std::unique_ptr<OwnedProduction>> owned_;  // those made by Add
};

// A grammar built from a fixed table of productionCount rules into arrays held
// here, the productions attached in table order. Neither copied nor moved:
// the states point into it. Throws std::invalid_argument for a malformed rule
// or a stateCount that is not the sum of the lengths (see StateCount).
template <class L, class S, std::size_t productionCount, std::size_t stateCount>
class GrammarTable {
 public:
  using GrammarType = Grammar<L, S>;
  using ProductionType = Production<L, S>;
  using State = typename GrammarType::State;

  template <std::size_t maxLength>
  explicit GrammarTable(const ProductionRule<L, S, maxLength> (&rules)[productionCount]) {
    std::size_t used = 0;
    for (std::size_t i = 0; i < productionCount; ++i) {
      const ProductionRule<L, S, maxLength>& r = rules[i];
      if (r.length > maxLength || stateCount - used < r.length)
        throw std::invalid_argument("production table of a wrong length");
      GrammarType::Check(r.result, r.symbols, r.length);
      ProductionType& p = productions_[i];
      p.operation = r.operation;
      p.length = r.length;
      p.result = r.result;
      grammar_.AttachProduction(r.symbols[0],
                                GrammarType::MakeStates(p, r.symbols, &states_[used]));
      used += r.length;
    }
    if (used != stateCount)
      throw std::invalid_argument("production table of a wrong length");
    MakeChoices();
    MakeGotos();
    MakeLookaheadGotos();
  }
  GrammarTable(const GrammarTable&) = delete;
  GrammarTable& operator=(const GrammarTable&) = delete;

  const GrammarType& TheGrammar() const { return grammar_; }
  // In table order.
  std::span<const ProductionType> Productions() const { return productions_; }
  // Every state, each production's in table order (for writing the table out).
  std::span<const State> States() const { return states_; }

 private:
  // The parts of speech End included.
  static constexpr std::size_t choiceCount = static_cast<std::size_t>(L::End) + 1;

  // Gives every state that has alternates its row of choices, worked out by walking its
  // chain as the parser would.
  void MakeChoices() {
    std::size_t rows = 0;
    for (const State& s : states_)
      rows += s.alternate != nullptr ? 1 : 0;
    choices_.assign(rows * choiceCount, nullptr);
    std::size_t at = 0;
    for (State& s : states_) {
      if (s.alternate == nullptr)
        continue;
      const State** row = choices_.data() + at;
      at += choiceCount;
      for (std::size_t p = 0; p < choiceCount; ++p)
        row[p] = s.AlternateExpecting(static_cast<typename L::PartOfSpeech>(p));
      s.choices = row;
    }
  }

  using Goto = typename GrammarType::Goto;

  // The Goto for a reduction to result r with `below` on top of the rest (null: the stack
  // is otherwise empty), found by doing what Parser::Reduce does, step by step.
  Goto Walk(const State* below, typename L::PartOfSpeech r) const {
    for (std::size_t steps = 0; steps <= stateCount; ++steps) {
      if (below != nullptr) {
        if (const State* a = below->AlternateExpecting(r))
          below = a;
      }
      const State* top = below != nullptr && !below->Complete() && below->expected == r
                             ? below->next
                             : grammar_.Root(r);
      if (top == nullptr)
        return Goto{};
      const ProductionType& p = *top->production;
      if (!top->Complete() || p.operation != nullptr || p.length != 1 || p.result == L::End)
        return Goto{below, top};
      r = p.result;
    }
    return Goto{};
  }

  void MakeGotos() {
    constexpr std::size_t results = static_cast<std::size_t>(L::End);
    gotos_.assign((stateCount + 1) * results, Goto{});
    for (std::size_t i = 0; i <= stateCount; ++i) {
      const State* below = i < stateCount ? &states_[i] : nullptr;
      Goto* row = gotos_.data() + i * results;
      for (std::size_t r = 0; r < results; ++r)
        row[r] = Walk(below, static_cast<typename L::PartOfSpeech>(r));
      if (i < stateCount)
        states_[i].gotos = row;
      else
        grammar_.SetEmptyGotos(row);
    }
  }

  using LookaheadEntry = typename GrammarType::LookaheadEntry;

  std::size_t IndexOf(const State* s) const { return std::size_t(s - states_.data()); }

  // What Parser::Append does after a reduction to r with `below` on top of the rest (null:
  // the stack is otherwise empty) while p waits: the Goto, the top's alternate for p, and
  // while that alternate is a complete renaming production, its reduction and the next
  // Goto. An entry of kNone where a step leaves the table (a syntax error on the way).
  LookaheadEntry WalkAhead(const State* below, std::size_t r, std::size_t p) const {
    constexpr std::size_t results = static_cast<std::size_t>(L::End);
    const State* const original = below;
    for (std::size_t steps = 0; steps <= stateCount; ++steps) {
      const Goto& g = gotos_[(below != nullptr ? IndexOf(below) : stateCount) * results + r];
      if (g.top == nullptr)
        break;
      const State* top = g.top->AlternateExpecting(static_cast<typename L::PartOfSpeech>(p));
      if (top == nullptr)
        top = g.top;  // the parser keeps the state; the next step finds no way on
      below = g.below;
      const ProductionType& production = *top->production;
      if (top->Complete() && production.operation == nullptr && production.length == 1 &&
          production.result != L::End) {
        r = static_cast<std::size_t>(production.result);
        continue;  // a renaming: popped, and its result goes to the same state below
      }
      LookaheadEntry entry;
      entry.below =
          below == original ? GrammarType::kSame : static_cast<std::uint8_t>(IndexOf(below));
      entry.top = static_cast<std::uint8_t>(IndexOf(top));
      return entry;
    }
    return LookaheadEntry{GrammarType::kSame, GrammarType::kNone};
  }

  void MakeLookaheadGotos() {
    // Entries name states in a byte (small, so that the rows stay in the cache); a larger
    // grammar goes without the table.
    if constexpr (stateCount >= GrammarType::kNone)
      return;
    constexpr std::size_t results = static_cast<std::size_t>(L::End);
    // The dense numbering of the production results (End has no Goto).
    std::size_t resultCount = 0;
    for (std::size_t r = 0; r < results; ++r) {
      bool isResult = false;
      for (const ProductionType& p : productions_)
        isResult = isResult || static_cast<std::size_t>(p.result) == r;
      resultIndex_[r] = isResult && resultCount < GrammarType::kNoResult
                            ? static_cast<std::uint8_t>(resultCount++)
                            : GrammarType::kNoResult;
    }
    resultIndex_[results] = GrammarType::kNoResult;
    std::vector<std::uint16_t> rowIds((stateCount + 1) * resultCount, 0);
    std::vector<LookaheadEntry> row(choiceCount);
    std::unordered_map<std::string, std::size_t> rowOf;
    for (std::size_t i = 0; i <= stateCount; ++i) {
      const State* below = i < stateCount ? &states_[i] : nullptr;
      for (std::size_t r = 0; r < results; ++r) {
        if (resultIndex_[r] == GrammarType::kNoResult)
          continue;
        for (std::size_t p = 0; p < choiceCount; ++p)
          row[p] = WalkAhead(below, r, p);
        // The same row as an earlier one, or a new one.
        std::string key(reinterpret_cast<const char*>(row.data()),
                        row.size() * sizeof(LookaheadEntry));
        const std::size_t known = rows_.size() / choiceCount;
        auto [at, added] = rowOf.try_emplace(std::move(key), known);
        if (added) {
          if (known >= 0xFFFF)
            throw std::invalid_argument("lookahead table too large");
          rows_.insert(rows_.end(), row.begin(), row.end());
        }
        rowIds[i * resultCount + resultIndex_[r]] = static_cast<std::uint16_t>(at->second);
      }
    }
    // The rows are final now: each (state, result) points at its own.
    rowPointers_.resize(rowIds.size());
    for (std::size_t k = 0; k < rowIds.size(); ++k)
      rowPointers_[k] = rows_.data() + std::size_t(rowIds[k]) * choiceCount;
    for (std::size_t i = 0; i < stateCount; ++i) {
      states_[i].lookaheadRows = rowPointers_.data() + i * resultCount;
      states_[i].lookaheadResult =
          resultIndex_[static_cast<std::size_t>(states_[i].production->result)];
    }
    lookahead_.states = states_.data();
    lookahead_.emptyRows = rowPointers_.data() + stateCount * resultCount;
    grammar_.SetLookahead(&lookahead_);
  }

  std::array<ProductionType, productionCount> productions_;
  std::array<State, stateCount> states_;
  GrammarType grammar_;
  std::vector<const State*> choices_;
  std::vector<Goto> gotos_;
  std::array<std::uint8_t, choiceCount> resultIndex_{};
  std::vector<LookaheadEntry> rows_;
  std::vector<const void*> rowPointers_;
  typename GrammarType::LookaheadGotos lookahead_;
};

template <class L, class S>
class Parser {
 public:
  using PartOfSpeech = typename L::PartOfSpeech;
  using State = GrammaticState<L, S, PartOfSpeech>;
  using GrammarType = Grammar<L, S>;

  // Both are borrowed and must outlive the parser.
  Parser(const GrammarType& grammar, S& semantics) : grammar_(grammar), semantics_(semantics) {}
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // Empties the stack and forgets the pending token and the finished sentence.
  void Reset() {
    stack_.PopAll();
    pending_ = nullptr;
    finished_ = false;
  }

  // Prepares the next token: performs the reductions its arrival causes and
  // chooses the state it leads to.
  void Append(PartOfSpeech p) {
    TryToExpect(p);
    while (!stack_.IsEmpty() && stack_.Top()->Complete()) {
      if (!Reduce(p))
        TryToExpect(p);
    }
    if (finished_)
      throw ParsingFailure();  // a token after a complete sentence
    pending_ = Towards(p);
  }

  // Commits the token prepared by Append and reduces what it completes.
  void Shift() {
    assert(pending_ != nullptr);
    stack_.Push(pending_);
    pending_ = nullptr;
    while (!stack_.IsEmpty() && stack_.Top()->Complete())
      Reduce();
  }

  // The text has ended: reduces until a sentence is recognised.
  void Flush() {
    while (!finished_) {
      TryToExpect(L::End);
      if (finished_)
        return;
      if (stack_.IsEmpty() || !stack_.Top()->Complete())
        throw ParsingFailure();
      static_cast<void>(Reduce(L::End));
    }
  }

  bool Finished() const { return finished_; }
  // Open states (for inspection).
  std::int32_t Depth() const { return stack_.Count(); }

 private:
  void TryToExpect(PartOfSpeech p) {
    if (stack_.IsEmpty())
      return;
    if (const State* a = stack_.Top()->AlternateExpecting(p))
      stack_.Top() = a;
  }

  // The state a symbol p leads to: on in the open production when its top
  // state expects p, else the start of a new production nested in it (how a
  // left-recursive production is entered).
  const State* Towards(PartOfSpeech p) const {
    const State* s = nullptr;
    if (!stack_.IsEmpty() && !stack_.Top()->Complete() && stack_.Top()->expected == p)
      s = stack_.Top()->next;
    else
      s = grammar_.Root(p);
    if (s == nullptr)
      throw ParsingFailure();
    return s;
  }

  // A reduction while p waits to be appended: where the grammar's lookahead table covers
  // it, the renamings that p forces after it are done in the same step, and the top is
  // already the alternate for p (true).
  bool Reduce(PartOfSpeech p) {
    const typename GrammarType::LookaheadGotos* table = grammar_.Lookahead();
    const State* complete = stack_.Top();
    const std::uint8_t r = complete->lookaheadResult;
    if (table == nullptr || r == GrammarType::kNoResult) {
      Reduce();
      return false;
    }
    const Production<L, S>& production = *complete->production;
    assert(production.length <= stack_.Count());
    stack_.Pop(production.length);
    if (production.operation != nullptr)
      (semantics_.*production.operation)();
    const State* below = stack_.IsEmpty() ? nullptr : stack_.Top();
    const void* const* rows = below != nullptr ? below->lookaheadRows : table->emptyRows;
    const typename GrammarType::LookaheadEntry e =
        static_cast<const typename GrammarType::LookaheadEntry*>(rows[r])[p];
    if (e.top != GrammarType::kNone) {
      if (e.below != GrammarType::kSame)
        stack_.Top() = table->states + e.below;
      stack_.Push(table->states + e.top);
      return true;
    }
    GoTo(production.result);
    return false;
  }

  void Reduce() {
    const Production<L, S>& production = *stack_.Top()->production;
    assert(production.length <= stack_.Count());
    stack_.Pop(production.length);
    // A sentence inside an unfinished production is refused before its operation runs:
    // the operation of a sentence may take the semantics' values as a whole text, and
    // here they are only part of one.
    if (production.result == L::End && !stack_.IsEmpty())
      throw ParsingFailure();
    if (production.operation != nullptr)
      (semantics_.*production.operation)();
    if (production.result != L::End)
      GoTo(production.result);
    else
      finished_ = true;
  }

  // After a reduction to result (not End): its Goto, or the steps that find it.
  void GoTo(PartOfSpeech result) {
    {
      const auto r = static_cast<std::size_t>(result);
      const State* below = stack_.IsEmpty() ? nullptr : stack_.Top();
      const void* row = below != nullptr ? below->gotos : grammar_.EmptyGotos();
      if (row != nullptr) {
        const typename GrammarType::Goto& g =
            static_cast<const typename GrammarType::Goto*>(row)[r];
        if (g.top != nullptr) {
          if (below != nullptr)
            stack_.Top() = g.below;
          stack_.Push(g.top);
          return;
        }
      }
      TryToExpect(result);
      stack_.Push(Towards(result));
    }
  }

  // The open states: a plain array, in place for the first 100, then on the heap
  // (doubling). Pushed and popped several times per token, so kept minimal.
  class StateStack {
   public:
    StateStack() = default;
    StateStack(const StateStack&) = delete;
    StateStack& operator=(const StateStack&) = delete;

    bool IsEmpty() const { return count_ == 0; }
    std::int32_t Count() const { return count_; }
    const State*& Top() {
      assert(count_ > 0);
      return base_[count_ - 1];
    }
    const State* Top() const {
      assert(count_ > 0);
      return base_[count_ - 1];
    }
    void Push(const State* s) {
      if (count_ == capacity_)
        Grow();
      base_[count_++] = s;
    }
    void Pop(std::int32_t n) {
      assert(n >= 0 && n <= count_);
      count_ -= n;
    }
    // Empties the stack and gives back the heap.
    void PopAll() {
      count_ = 0;
      heap_.reset();
      base_ = inPlace_;
      capacity_ = inPlaceCount;
    }

   private:
    static constexpr std::int32_t inPlaceCount = 100;

    void Grow() {
      if (capacity_ > INT32_MAX / 2)
        throw std::bad_alloc();
      const std::int32_t capacity = capacity_ * 2;
      auto bigger = std::make_unique<const State*[]>(static_cast<std::size_t>(capacity));
      for (std::int32_t i = 0; i < count_; ++i)
        bigger[i] = base_[i];
      heap_ = std::move(bigger);
      base_ = heap_.get();
      capacity_ = capacity;
    }

    const State* inPlace_[inPlaceCount];
    const State** base_ = inPlace_;
    std::int32_t count_ = 0;
    std::int32_t capacity_ = inPlaceCount;
    std::unique_ptr<const State*[]> heap_;
  };

  const GrammarType& grammar_;
  S& semantics_;
  const State* pending_ = nullptr;
  bool finished_ = false;
  StateStack stack_;
};

}  // namespace orv::base

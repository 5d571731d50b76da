#pragma once

// A table-driven parser for small context-free languages (time texts,
// interval texts). A language is a set of productions attached to a Grammar
// once; a Parser walks the grammar as tokens arrive from a lexer, one at a
// time, and calls the semantic action of each production it recognises on a
// separate semantics object. The parser sees only parts of speech, never
// values: the semantics object works in reverse Polish style (each token with
// a value pushes it, each action pops its production's values and pushes the
// result).
//
// The language L supplies `L::PartOfSpeech`, an enumeration of small
// consecutive integers from 0, and `L::End`, its largest value: the goal. End
// is never a symbol of a right side; productions whose result is End are the
// sentences. The semantics class S supplies the actions, member functions
// `void (S::*)()`.
//
// How the tables are walked. Every production X1 ... Xn has n states: state k
// has seen k symbols and expects X(k+1); state n is final (it expects End).
// Productions that begin alike share their states: the grammar's entry for X
// is the state after a first symbol X, and each state links to an
// "alternative" that may be tried in the same place. The parser keeps a stack
// of states, one per symbol seen in each open production. Before a token p is
// taken, the top state is replaced by the first of its alternatives that is
// final or expects p, and final states are reduced (their production's states
// popped, the action called, the result taken as a symbol of the production
// below). A state that is final when it is pushed is reduced at once, so:
// - productions are attached in order, and an alternative attached later is
//   tried later; a final state must come last among its alternatives (attach
//   A -> x y z before A -> x y);
// - a production whose last symbol is a nonterminal completes as soon as that
//   nonterminal does. For operator precedence, give every level above the
//   lowest a right side that begins with the tighter level (T -> F * T, not
//   T -> T * F), so that the lookahead on F decides; the lowest level may be
//   left-recursive (E -> E + T), which makes its operators left-associative.
//
// Driving a parser, for each token: Append(its part of speech), then (for a
// token with a value) push the value on the semantics object, then Shift();
// at the end of the text Flush(). A token's value is pushed after the
// reductions its arrival causes, so every action finds exactly its own
// production's values on top of the value stack.
//
// Failures: every syntax error throws ParsingFailure (no data; the caller
// knows which token it was appending, and so the position): a token for which
// no state and no production start exists, a token after a complete sentence,
// a sentence completed inside an unfinished production, an end of text before
// a sentence is complete. Reset() prepares the parser for another text; the
// semantics object is reset by its owner.
//
// Memory and threads: a grammar is built once (it allocates its productions
// then) and is read-only afterwards, safe to share between threads. A parser
// belongs to one thread; it allocates nothing for texts of up to 100 open
// states and continues on the heap beyond that, so nesting depth is bounded
// only by memory (the parser does not recurse).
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

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <vector>

#include "base/errors/stacks.h"
#include "base/time/parsing_failure.h"

template <class L, class S>
struct Production;

template <class L, class S, class P = typename L::PartOfSpeech>
struct GrammaticState {
  P expected;                          // L::End for a final state
  const GrammaticState* next;          // after expected arrives; null when final
  GrammaticState* alternative;         // tried in the same place, or null
  const Production<L, S>* production;  // the production this state belongs to

  bool IsFinal() const { return next == nullptr; }

  // From this state along the alternatives, the first state that is final or
  // expects p; null when the chain ends without one.
  const GrammaticState* AlternateExpecting(P p) const {
    for (const GrammaticState* s = this; s != nullptr; s = s->alternative) {
      if (s->IsFinal() || s->expected == p)
        return s;
    }
    return nullptr;
  }
};

template <class L, class S>
struct Production {
  using PartOfSpeech = typename L::PartOfSpeech;
  using Action = void (S::*)();
  using State = GrammaticState<L, S, PartOfSpeech>;

  Action action;         // null when the production has none
  std::uint16_t length;  // symbols on the right side
  PartOfSpeech result;
  std::unique_ptr<State[]> states;  // length states; the last is final
};

template <class L, class S>
class Grammar {
 public:
  using PartOfSpeech = typename L::PartOfSpeech;
  using State = GrammaticState<L, S, PartOfSpeech>;
  using Action = typename Production<L, S>::Action;
  static constexpr std::size_t symbolCount = static_cast<std::size_t>(L::End);

  Grammar() = default;
  Grammar(Grammar&&) noexcept = default;
  Grammar& operator=(Grammar&&) noexcept = default;
  Grammar(const Grammar&) = delete;
  Grammar& operator=(const Grammar&) = delete;

  // Makes the production result -> symbols [action] and attaches it. Called
  // only while the grammar is built. Throws std::invalid_argument for a right
  // side that is empty, too long, or holds End or a value outside the
  // enumeration (a fault in the language's tables).
  void Add(PartOfSpeech result, std::initializer_list<PartOfSpeech> symbols,
           Action action = nullptr) {
    if (symbols.size() == 0 || symbols.size() > UINT16_MAX)
      throw std::invalid_argument("production of no symbols or too many");
    if (static_cast<std::size_t>(result) > symbolCount)
      throw std::invalid_argument("production result outside the parts of speech");
    for (PartOfSpeech p : symbols) {
      if (static_cast<std::size_t>(p) >= symbolCount)
        throw std::invalid_argument("production symbol outside the parts of speech");
    }
    auto production = std::make_unique<Production<L, S>>();
    production->action = action;
    production->length = static_cast<std::uint16_t>(symbols.size());
    production->result = result;
    production->states = std::make_unique<State[]>(symbols.size());
    State* states = production->states.get();
    const PartOfSpeech* symbol = symbols.begin();
    for (std::size_t k = 0; k < symbols.size(); ++k) {
      const bool final = k + 1 == symbols.size();
      states[k] = State{final ? L::End : symbol[k + 1], final ? nullptr : &states[k + 1], nullptr,
                        production.get()};
    }
    productions_.push_back(std::move(production));
    AttachProduction(*symbols.begin(), states[0]);
  }

  // Adds a production whose first symbol is first and whose state after that
  // symbol is state; the production's states must outlive the grammar.
  // Productions that begin alike share their common beginning; otherwise the
  // new branch becomes the last alternative at the level where it differs.
  void AttachProduction(PartOfSpeech first, State& state) {
    State*& entry = entries_[static_cast<std::size_t>(first)];
    if (entry == nullptr) {
      entry = &state;
      return;
    }
    State* c = entry;
    State* n = &state;
    for (;;) {
      // Two final states never merge: a repeated right side is kept, as an
      // alternative that is never reached.
      if (c->expected == n->expected && !c->IsFinal() && !n->IsFinal()) {
        c = const_cast<State*>(c->next);
        n = const_cast<State*>(n->next);
      } else if (c->alternative != nullptr) {
        c = c->alternative;
      } else {
        c->alternative = n;
        return;
      }
    }
  }

  // The state after a production's first symbol p, or null.
  const State* Entry(PartOfSpeech p) const {
    const auto i = static_cast<std::size_t>(p);
    return i < symbolCount ? entries_[i] : nullptr;
  }

 private:
  State* entries_[symbolCount] = {};
  std::vector<std::unique_ptr<Production<L, S>>> productions_;
};

template <class L, class S>
class Parser {
 public:
  using PartOfSpeech = typename L::PartOfSpeech;
  using State = GrammaticState<L, S, PartOfSpeech>;

  // Both are borrowed and must outlive the parser.
  Parser(const Grammar<L, S>& grammar, S& semantics) : grammar_(grammar), semantics_(semantics) {}
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // Empties the stack and forgets the pending token and the finished sentence.
  void Reset() {
    stack_.PopAll();
    pending_ = nullptr;
    finished_ = false;
  }

  // Prepares the next token: performs the reductions its arrival causes.
  void Append(PartOfSpeech p) {
    TryToExpect(p);
    while (!stack_.IsEmpty() && stack_.Top()->IsFinal()) {
      Reduce();
      TryToExpect(p);
    }
    if (finished_)
      throw ParsingFailure();
    pending_ = Towards(p);
  }

  // Commits the token prepared by Append and reduces what it completes.
  void Shift() {
    assert(pending_ != nullptr);
    stack_.Push(pending_);
    pending_ = nullptr;
    while (!stack_.IsEmpty() && stack_.Top()->IsFinal())
      Reduce();
  }

  // The text has ended: reduces until a sentence is recognised.
  void Flush() {
    while (!finished_) {
      TryToExpect(L::End);
      if (finished_)
        return;
      if (stack_.IsEmpty() || !stack_.Top()->IsFinal())
        throw ParsingFailure();
      Reduce();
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
  // state expects p, else the start of a new production nested in it.
  const State* Towards(PartOfSpeech p) const {
    const State* s = nullptr;
    if (!stack_.IsEmpty() && stack_.Top()->expected == p && !stack_.Top()->IsFinal())
      s = stack_.Top()->next;
    else
      s = grammar_.Entry(p);
    if (s == nullptr)
      throw ParsingFailure();
    return s;
  }

  void Reduce() {
    const Production<L, S>& production = *stack_.Top()->production;
    assert(production.length <= stack_.Count());
    stack_.Pop(production.length);
    if (production.action != nullptr)
      (semantics_.*production.action)();
    if (production.result != L::End) {
      TryToExpect(production.result);
      stack_.Push(Towards(production.result));
    } else if (!stack_.IsEmpty()) {
      throw ParsingFailure();  // a sentence inside an unfinished production
    } else {
      finished_ = true;
    }
  }

  const Grammar<L, S>& grammar_;
  S& semantics_;
  const State* pending_ = nullptr;
  bool finished_ = false;
  Stack<const State*, 100> stack_;
};

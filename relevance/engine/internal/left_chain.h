#pragma once
// Walks over left chains of binary nodes, without recursion (engine-internal).
//
// A left-associative operator written n times ('a or b or c ...', '1 + 2 - 3 ...',
// 'x; y; z ...') makes a tree whose left edge is n nodes of one kind long. Were each node
// to call its left child, the machine stack would grow with n. Instead the node at the
// top of such a chain does the work of the whole chain in one loop: it walks down the left
// edge while the left child is a node of its own kind (linking each node to the one above
// it on the way, in the node's `chainParent`), does the bottom node's part with the one
// child that is not of its kind, and climbs back through the links doing each node's own
// part. A right operand is still called as a child, one level down: only the left edge is
// flattened, and that is where left-associative text grows.
//
// A Node kind taking part provides public members `left` (Expression*), `chainParent`
// (Node*) and `chainRun` (ChainRun), and its constructor sets `chainKind` to
// ChainKind<Node>(); kinds that fingerprint their own runs also `fingerprintable`. A
// node's chainParent is always the node above it in its chain (the top's is left as it
// is: every walk stops at the node it started from), so the walks that set it all write
// the same value and a run may follow links that its start set. A tree is used by one
// thread at a time (expression_tree.h), which makes the writing safe, also from const
// operations. chainRun is set when a run starts and holds until it ends.
//
// Fingerprinted runs. A node asked for a fingerprinted run that does not fingerprint its
// own runs takes Expression's default forms: it runs plainly and feeds its values' bytes
// (ChainRun::byValues); everything below it then runs plainly. ChainRunBelow gives the run
// of the node below from the run of the one above, as the recursive calls would have
// chosen it.

#include <cstdint>

#include "relevance/engine/evaluation_interface.h"
#include "relevance/engine/expression_tree.h"

namespace orv::relevance_engine {

enum class ChainRun : std::uint8_t {
  plain,          // no fingerprint
  fingerprinted,  // the node's own fingerprinted forms, fp and path passed on
  byValues        // Expression's defaults: a plain run, the values' bytes fed
};

inline ChainRun ChainRunBelow(ChainRun above, bool belowFingerprintsRuns) {
  if (above != ChainRun::fingerprinted)
    return ChainRun::plain;
  return belowFingerprintsRuns ? ChainRun::fingerprinted : ChainRun::byValues;
}

// The tag of a chain kind: its constructor sets Expression::chainKind to it, so that
// telling a node of the kind (or of a class derived from it) costs a comparison rather
// than a run-time type check, on every walk and every run.
template <class Node>
inline constexpr char chainKindTag = 0;

template <class Node>
constexpr const void* ChainKind() {
  return &chainKindTag<Node>;
}

// node as a node of the chain kind Node, or null.
template <class Node>
Node* AsChainNode(Expression* node) {
  return node != nullptr && node->chainKind == ChainKind<Node>() ? static_cast<Node*>(node)
                                                                 : nullptr;
}
template <class Node>
const Node* AsChainNode(const Expression* node) {
  return AsChainNode<Node>(const_cast<Expression*>(node));
}

// The left child of node when it continues the chain, else null.
template <class Node>
Node* ChainBelow(const Node& node) {
  return AsChainNode<Node>(node.left);
}

// Links the chain below top and returns its bottom node (top itself when its left child
// is of another kind).
template <class Node>
Node* LinkChain(const Node& top) {
  Node* n = const_cast<Node*>(&top);
  while (Node* below = ChainBelow(*n)) {
    below->chainParent = n;
    n = below;
  }
  return n;
}

// Does a chain's work bottom up after linking it: bottom(node) once, for the lowest node,
// then above(node) for each node from the lowest up to top.
template <class Node, class Bottom, class Above>
void ClimbChain(const Node& top, Bottom&& bottom, Above&& above) {
  Node* n = LinkChain(top);
  bottom(*n);
  for (;; n = n->chainParent) {
    above(*n);
    if (n == &top)
      return;
  }
}

// The same as LinkChain, also setting every node's chainRun from top's run (which the caller has
// set) and calling enter(node) for each node from top down, before the one below is linked.
template <class Node, class Enter>
Node* LinkRunningChain(Node& top, Enter enter) {
  Node* n = &top;
  enter(*n);
  while (Node* below = ChainBelow(*n)) {
    below->chainParent = n;
    below->chainRun = ChainRunBelow(n->chainRun, below->fingerprintable);
    n = below;
    enter(*n);
  }
  return n;
}

// True when each(node) holds for every node from top down and bottom(node) for the lowest
// one; stops at the first that does not.
template <class Node, class Each, class Bottom>
bool EveryDownChain(const Node& top, Each&& each, Bottom&& bottom) {
  for (const Node* n = &top;;) {
    if (!each(*n))
      return false;
    const Node* below = ChainBelow(*n);
    if (below == nullptr)
      return bottom(*n);
    n = below;
  }
}

// Adds the dependencies of every operand in the recursive order: the lowest node's left
// operand, then each node's right operand from the lowest up to top.
template <class Node>
void AddOperandDependencies(const Node& top, Fingerprinter& fp) {
  ClimbChain(
      top, [&](const Node& n) { n.left->AddDependencyOnIt(fp); },
      [&](const Node& n) { n.right->AddDependencyOnIt(fp); });
}

// The structural fingerprint of a chain: links it down while the node below fingerprints
// its runs, calling enter(node) for each node from top down; then the lowest node's left
// operand, and above(node), which returns the node's error, for each node from the lowest
// up to top. The first error ends the walk.
template <class Node, class Enter, class Above>
Expression::Error FingerprintChain(Node& top, Fingerprinter& fp, EvaluationPathReader& reader,
                                   Enter&& enter, Above&& above) {
  Node* n = &top;
  enter(*n);
  for (Node* below = ChainBelow(*n); below != nullptr && below->fingerprintable;
       below = ChainBelow(*n)) {
    below->chainParent = n;
    n = below;
    enter(*n);
  }
  Expression::Error e = n->left->Fingerprint(fp, reader);
  for (;; n = n->chainParent) {
    if (e != Expression::NoError)
      return e;
    e = above(*n);
    if (n == &top)
      return e;
  }
}

// The fingerprinter and path of a node's own part of a run: those of the run when the node
// is fingerprinted, else none.
inline Fingerprinter* OwnFingerprinter(ChainRun run, Fingerprinter* fp) {
  return run == ChainRun::fingerprinted ? fp : nullptr;
}
inline EvaluationPathWriter* OwnPath(ChainRun run, EvaluationPathWriter* path) {
  return run == ChainRun::fingerprinted ? path : nullptr;
}

// Every 16th node of a run lets the interrupter end it: a chain whose operands call no
// property (literals, "it", relations), whose getters would, may run long on its own. A
// run counts its nodes with one ChainSteps and calls Count() where a throw leaves every
// node it passed as a failure of the operand being taken would.
class ChainSteps {
 public:
  void Count() {
    if (++steps_ % 16 == 0)
      Check_For_Inspector_Interruption();
  }

 private:
  std::uint32_t steps_ = 0;
};

}  // namespace orv::relevance_engine

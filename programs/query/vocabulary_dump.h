#pragma once
// The inspector vocabulary dump of the console query tool: which properties, casts and
// operators the expressions of one run used, written at the end of the run as a text in
// the style of the language's reference.
//
//   VANTELExpressionVisitor    walks each parsed question once and records, for every
//                              property, cast (also the implicit conversion of the root),
//                              unary and binary operator, the type it was applied to and
//                              the type it created; its destructor writes the dump
//   InvalidInspectorsDumpFile  the dump path cannot be used: its Message() is
//                              "Invalid inspectors dump file path: '<path>'"
//
// The file. "VANTELDumpInspectorsFilePath" names it. SetDumpFile accepts a path whose
// entry is absent or a regular file, in a folder that exists; a folder, a symbolic link, a
// device or any other kind of entry there, or a missing folder, is refused with
// InvalidInspectorsDumpFile and left as it is. The dump is written to a temporary file made
// with mkstemp in the same folder and renamed over the path when the visitor is destroyed,
// so a reader never sees half a dump and an existing regular file is replaced whole. When
// the temporary file cannot be made (a folder without write permission), or the path no
// longer holds a regular file when the dump is written, the dump goes to standard output.
// Without the variable (or with it empty) nothing is recorded and no file is touched.
//
// Layout of the dump (every section's lines sorted by byte order, each ended by "\n"):
//   Types & Derived Types {<typename> [(derives from <basetypename>]}
//   	<used type>[ (derives from	<base>)]
//
//   Creation techniques & properties of each type:
//
//     Type <T>[ (derives from <base>)]
//   	  Creation of <T>: { key phrase, plural keyword, form}
//   		...one line per used registration creating T
//   	  Properties of <T>: { key phrase, plural keyword, form, <result type>}
//   		...one line per used registration applied to T
//
//   Properties of World { key phrase, plural keyword, form, <result type>}:
//     ...
//
//   Keywords { singular, plural, <creates a>, <from a>, form}:
//         ...
// "Used types" are the types a property, cast or operator was applied to (the registered
// type the engine found for it, so an inherited property counts for the type that
// registered it); a type that was only created is listed under the type it came from.
//
// Lifecycle. The record belongs to the visitor and grows over the whole run; the same
// expression seen again adds nothing. The pending dump file is process-wide: it exists
// from a successful SetDumpFile until a visitor holding a record is destroyed, which
// writes its record there. Visit walks the whole tree below the node it is given itself
// (the visitor does not rely on Accept), each node once per question: the set of visited
// nodes is emptied by Reset and at the end of each walk, since the caller frees the tree
// after the question and a later question's nodes may take the same addresses.
//
// Failures: SetDumpFile throws InvalidInspectorsDumpFile as above; the destructor throws
// nothing (a dump that cannot be written is lost, the run's answers are not). Visit throws
// only std::bad_alloc.
//
// Threads: one thread (the query tools are single-threaded); the visited expressions must
// be bound and stay alive during Visit.
//
// Example (interactive mode):
//   VANTELExpressionVisitor visitor;
//   try {
//     if (visitor.SetDumpFile())
//       asker.expressionVisitor = &visitor;    // each compiled question is visited
//   } catch (const InvalidInspectorsDumpFile& e) {
//     SendInvalidDumpInspectorsFileError(out, e.Message());
//   }
//   ... evaluate the questions ...
//   // leaving the scope writes the dump

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "relevance/engine/expression_tree.h"

namespace orv::vantel {

class InvalidInspectorsDumpFile : public std::exception {
 public:
  // path: the variable's bytes as given (the local 8-bit encoding); null gives "NULL".
  explicit InvalidInspectorsDumpFile(const char* path);

  const std::string& Message() const { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

class VANTELExpressionVisitor : public relevance_engine::InspectorExpressionVisitor {
 public:
  VANTELExpressionVisitor();
  VANTELExpressionVisitor(const VANTELExpressionVisitor&) = delete;
  VANTELExpressionVisitor& operator=(const VANTELExpressionVisitor&) = delete;
  // Writes the dump when the pending dump file exists (see the header comment), then
  // releases it.
  ~VANTELExpressionVisitor() override;

  // True when the pending dump file exists or was made now from the variable; false when
  // the variable is unset or empty. Throws InvalidInspectorsDumpFile for a path it refuses.
  bool SetDumpFile();

  // Records the vocabulary of expression and of everything below it; nothing without a
  // pending dump file.
  void Visit(const relevance_engine::Expression& expression) override;
  // Empties the visited set (the question front end calls it when question text arrives).
  void Reset();

  // The nodes of the tree under root, breadth-first through GetLeaf, that were not visited
  // before, each marked visited now; empty when root was visited before.
  std::vector<const relevance_engine::Expression*> ExpressionsToVisit(
      const relevance_engine::Expression& root);

 private:
  struct Record;
  std::unique_ptr<Record> record_;
};

}  // namespace orv::vantel

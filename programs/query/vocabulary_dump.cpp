/*
 * Collects the types, phrases and operators that bound expression trees use, then matches them
 * against the engine's registrations to print a sorted text. SetDumpFile comes first: it sets up
 * the shared pending dump and marks the visitor's record as recording, and without both, Visit
 * records nothing and the destructor writes nothing. Visit lists a tree's nodes through
 * ExpressionsToVisit and hands them to Record::Take, which stores names and operator numbers, so
 * the trees may be freed afterwards. The destructor has Record::Dump build the text and Deliver
 * put it at the path or on standard output.
 */
#include "programs/query/vocabulary_dump.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <unordered_set>
#include <utility>

#include "relevance/engine/engine_context.h"
#include "relevance/engine/operator_expressions.h"
#include "relevance/engine/property_expressions.h"
#include "relevance/engine/type_registry.h"

namespace orv::vantel {

using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

constexpr const char kDumpVariable[] = "VANTELDumpInspectorsFilePath";

// The kinds of vocabulary, as the record's maps are indexed.
enum Kind : int {
  kProperty = 0,
  kCast = 1,
  kUnaryOperator = 2,
  kBinaryByLeft = 3,
  kBinaryByRight = 4,
  // Sizes the two map arrays of Record, so it has to stay last and equal to the number of kinds
  // above it.
  kKinds = 5
};

// One used vocabulary entry on a type: a property's phrase or a cast's "as" phrase, or an
// operator with the type of its other operand.
struct Entry {
  // Stays 0 for properties and casts, which are told apart by phrase; operators leave the phrase
  // empty instead.
  std::uint32_t op = 0;
  std::string phrase;
  std::string other;

  // Compares all three fields, because the sets treat two entries as one when neither sorts before
  // the other. Leaving out other would merge integer * integer with integer * floating point.
  friend bool operator<(const Entry& a, const Entry& b) {
    return std::tie(a.op, a.phrase, a.other) < std::tie(b.op, b.phrase, b.other);
  }
};

// A null name in a registration becomes empty text, which Dump reads as "no type here": no index,
// or no object type for a global property.
std::string Text(const char* s) {
  return s != nullptr ? std::string(s) : std::string();
}

std::string Text(ConstData d) {
  return std::string(d.begin(), d.end());
}

// The file the dump goes to, from SetDumpFile until a visitor writes it. The temporary
// file is made at once, so that a folder where nothing can be created is known before the
// run, and removed again when the process ends without writing the dump.
struct PendingDump {
  std::string path;
  std::string temporary;  // empty: the dump goes to standard output
  int fd = -1;

  PendingDump() = default;
  PendingDump(const PendingDump&) = delete;
  PendingDump& operator=(const PendingDump&) = delete;
  ~PendingDump() { Discard(); }

  // May run more than once, as it does when Deliver calls it and the destructor follows. Resetting
  // fd and temporary keeps the second run from closing a descriptor number or unlinking a name
  // that by then belongs to something else.
  void Discard() {
    if (fd >= 0)
      ::close(fd);
    fd = -1;
    if (!temporary.empty())
      ::unlink(temporary.c_str());
    temporary.clear();
  }
};

// One slot shared by all visitors, built at the first call. Being a static, it is destroyed at
// normal process exit, and that is when an undelivered temporary file gets unlinked.
std::unique_ptr<PendingDump>& ThePendingDump() {
  static std::unique_ptr<PendingDump> pending;
  return pending;
}

// The folder part of a path: what precedes its last '/', "/" for an entry of the root
// folder, "." for a bare name.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos)
    return ".";
  if (slash == 0)
    return "/";
  return path.substr(0, slash);
}

// Only an absent entry in an existing folder, or a regular file, may be (re)placed: a
// folder, link, device, socket or pipe there is refused and left alone.
void CheckDumpPath(const std::string& path) {
  struct stat st {};
  // lstat looks at the entry itself, so a link to a regular file is seen as a link and refused.
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode))
      throw InvalidInspectorsDumpFile(path.c_str());
    return;
  }
  // ENOENT is also what a missing folder gives, hence the folder check that follows:
  // "missing/dump.txt" passes here and fails there. "target.txt/dump.txt", with a file as its
  // folder, gives ENOTDIR and stops here.
  if (errno != ENOENT)
    throw InvalidInspectorsDumpFile(path.c_str());
  struct stat folder {};
  if (::stat(FolderOf(path).c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode))
    throw InvalidInspectorsDumpFile(path.c_str());
}

// write may take fewer bytes than offered, so the loop moves on by what was taken: with 10 bytes
// left and 4 written, p advances 4 and 6 remain. An interrupted call is repeated from the same
// place.
bool WriteAll(int fd, const std::string& text) {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

void WriteToStandardOutput(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// Writes text to the pending file and renames it over the path; standard output when the
// temporary file was never made, a write fails, or the path no longer holds a regular file
// (or nothing).
void Deliver(PendingDump& dump, const std::string& text) {
  bool delivered = false;
  if (dump.fd >= 0) {
    // The mode a file newly made for writing would get.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // mkostemp creates the file with mode 0600 and a rename keeps the mode, so it is set here: a
    // mask of 022 gives 0644. fsync comes before the rename so that the contents reach the disk
    // before the path refers to them.
    bool written =
        ::fchmod(dump.fd, 0666 & ~mask) == 0 && WriteAll(dump.fd, text) && ::fsync(dump.fd) == 0;
    // close stands first in the condition so that it runs even after a failed write; its own
    // failure also counts as a failed write.
    written = ::close(dump.fd) == 0 && written;
    dump.fd = -1;
    struct stat st {};
    // The entry is checked again because it may have changed since SetDumpFile, and rename would
    // silently replace a link or a pipe.
    const bool replaceable =
        ::lstat(dump.path.c_str(), &st) == 0 ? S_ISREG(st.st_mode) : errno == ENOENT;
    if (written && replaceable && ::rename(dump.temporary.c_str(), dump.path.c_str()) == 0) {
      // After the rename the temporary name no longer exists, so Discard must have nothing left to
      // unlink.
      dump.temporary.clear();
      delivered = true;
    }
  }
  dump.Discard();
  if (!delivered)
    WriteToStandardOutput(text);
}

// The form word and the index text of a property with that index type name.
std::string FormOf(const std::string& index) {
  // Dump appends "Global" for properties of the world: an index of "string" there gives
  // "NamedGlobal", and one of "floating point" gives "IndexedGlobal".
  if (index == "string")
    return "Named";
  if (index == "integer")
    return "Numbered";
  if (index.empty())
    return "Plain";
  return "Indexed";
}

// The leading space lets the result follow the singular phrase directly: "first" with "integer"
// gives "first <integer>", while "length" without an index stays "length".
std::string IndexText(const std::string& index) {
  return index.empty() ? std::string() : " <" + index + ">";
}

// Sorting makes the text independent of the order in which the registry yields its registrations.
// Equal lines are all kept.
void WriteSorted(std::string& out, std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  for (const std::string& line : lines)
    out += line + "\n";
}

}  // namespace

InvalidInspectorsDumpFile::InvalidInspectorsDumpFile(const char* path)
    : message_(std::string("Invalid inspectors dump file path: '") +
               (path != nullptr ? path : "NULL") + "'") {}

struct VANTELExpressionVisitor::Record {
  using Entries = std::set<Entry>;
  using Creations = std::set<std::pair<std::string, Entry>>;

  std::set<std::string> usedTypes;
  // Compared by address only, so entries are meaningful just as long as the tree they came from is
  // alive.
  std::unordered_set<const Expression*> visited;
  // Keyed by the type an entry was applied to; answers which properties a type's section lists.
  std::map<std::string, Entries> expressions[kKinds];
  // Keyed by the created type, each entry paired with the type it was applied to; answers how a
  // type came about.
  std::map<std::string, Creations> creations[kKinds];
  // Phrases written against the world, kept apart because the world has no section of its own in
  // the dump.
  std::set<std::string> worldProperties;
  // Set by SetDumpFile: only then does the destructor write this record.
  bool recording = false;

  // The entry is copied into creations before it is moved into expressions; in the other order
  // creations would receive a moved-from phrase.
  void Add(Kind kind, const std::string& appliedTo, const std::string& result, Entry entry) {
    usedTypes.insert(appliedTo);
    creations[kind][result].insert({appliedTo, entry});
    expressions[kind][appliedTo].insert(std::move(entry));
  }

  bool Applied(Kind kind, const std::string& type, const Entry& entry) const {
    auto it = expressions[kind].find(type);
    return it != expressions[kind].end() && it->second.count(entry) != 0;
  }

  bool Created(Kind kind, const std::string& result, const std::string& appliedTo,
               const Entry& entry) const {
    auto it = creations[kind].find(result);
    return it != creations[kind].end() && it->second.count({appliedTo, entry}) != 0;
  }

  void Take(const Expression& node);
  std::string Dump(TypeRegistry& registry) const;
};

// Stores the types named by the bound accessor, not those of the operand's value. For 1 + 2 the
// sum adds {op, "", "integer"} under integer, and the conversion at the root adds {0, "string",
// ""} under integer with string as its result. Nodes of other kinds, or without a complete
// accessor, add nothing.
void VANTELExpressionVisitor::Record::Take(const Expression& node) {
  if (const auto* property = dynamic_cast<const PropertyExpression*>(&node)) {
    const PropertyAccessor* a = property->accessor;
    if (a == nullptr || a->objectType == nullptr || a->resultType == nullptr)
      return;
    // This is the phrase the node carries, which may be the singular or the plural, so Dump has to
    // try both.
    const std::string phrase = Text(property->name);
    Add(kProperty, a->objectType->Name(), a->resultType->Name(), Entry{0, phrase, {}});
    if (property->ParentIsWorld())
      worldProperties.insert(phrase);
  } else if (const auto* cast = dynamic_cast<const CastExpression*>(&node)) {
    const UnaryAccessor* a = cast->accessor;
    if (a == nullptr || a->operandType == nullptr || a->resultType == nullptr)
      return;
    Add(kCast, a->operandType->Name(), a->resultType->Name(), Entry{0, Text(cast->name), {}});
  } else if (const auto* unary = dynamic_cast<const UnaryOperatorExpression*>(&node)) {
    const UnaryAccessor* a = unary->accessor;
    if (a == nullptr || a->operandType == nullptr || a->resultType == nullptr)
      return;
    Add(kUnaryOperator, a->operandType->Name(), a->resultType->Name(),
        Entry{unary->operatorId.Number(), {}, {}});
  } else if (const auto* binary = dynamic_cast<const BinaryOperatorExpression*>(&node)) {
    const BinaryAccessor* a = binary->accessor;
    if (a == nullptr || a->leftType == nullptr || a->rightType == nullptr ||
        a->resultType == nullptr)
      return;
    const std::string left = a->leftType->Name();
    const std::string right = a->rightType->Name();
    const std::uint32_t op = binary->operatorId.Number();
    Add(kBinaryByLeft, left, a->resultType->Name(), Entry{op, {}, right});
    // Equal operand types are already covered by the left index. For integer * floating point,
    // marking the right type as used is what gives floating point a section even if nothing else
    // was applied to it.
    if (left != right) {
      usedTypes.insert(right);
      expressions[kBinaryByRight][right].insert(Entry{op, {}, left});
    }
  }
}

std::string VANTELExpressionVisitor::Record::Dump(TypeRegistry& registry) const {
  // A registration whose type names do not all name types was left out of the tables, so
  // it cannot have been used, whatever its phrases.
  auto names = [&registry](std::initializer_list<const char*> typeNames) {
    for (const char* name : typeNames) {
      // An absent name is legitimate, as for a global property or one without an index, and does
      // not disqualify the registration.
      if (name == nullptr || *name == '\0')
        continue;
      try {
        if (registry.MutableLookup(ConstData(name, name + std::char_traits<char>::length(name))) ==
            nullptr)
          return false;
      } catch (...) {
        // A lookup that throws counts as an unknown type, so one bad registration is skipped and
        // the rest of the dump goes on.
        return false;
      }
    }
    return true;
  };

  // The listed types: registered, named, and applied to.
  std::map<std::string, std::string> listed;  // name -> base name ("" without a base)
  for (const std::string& name : registry.RegisteredTypes()) {
    if (name.empty() || usedTypes.count(name) == 0)
      continue;
    const GuardType* type = registry.MutableLookup(ConstData(name.data(), name.size()));
    const GuardType* parent = type != nullptr ? type->Parent() : nullptr;
    listed[name] = parent != nullptr ? Text(parent->Name()) : std::string();
  }

  std::map<std::string, std::vector<std::string>> creationLines, propertyLines;
  std::vector<std::string> worldLines, keywordLines;
  auto creates = [&](const std::string& result, std::string line) {
    // Drops lines for types without a section. After 1 + 2, string was created by the conversion
    // but never applied to, so its creation line ends here.
    if (listed.count(result) != 0)
      creationLines[result].push_back(std::move(line));
  };
  auto appliesTo = [&](const std::string& type, std::string line) {
    if (listed.count(type) != 0)
      propertyLines[type].push_back(std::move(line));
  };

  registry.properties.ForEach([&](const PropertyRegistration& r) {
    if (!names({r.indexTypeName, r.objectTypeName, r.resultTypeName}))
      return;
    const std::string singular = Text(r.singularName), plural = Text(r.pluralName);
    const std::string index = Text(r.indexTypeName), parent = Text(r.objectTypeName);
    const std::string result = Text(r.resultTypeName);
    const std::string form = FormOf(index), idx = IndexText(index);
    const bool global = parent.empty();
    // An entry holds no index type, so registrations that share phrase, object type and result all
    // match: one use of floating point "1.5" lists both the <string> and the <floating point>
    // form.
    const Entry bySingular{0, singular, {}}, byPlural{0, plural, {}};
    if (Created(kProperty, result, parent, bySingular) ||
        Created(kProperty, result, parent, byPlural))
      creates(result,
              global ? "\t\t" + singular + idx + ", " + plural + ", " + form + "Global"
                     : "\t\t" + singular + idx + " of <" + parent + ">, " + plural + ", " + form);
    const bool used =
        Applied(kProperty, parent, bySingular) || Applied(kProperty, parent, byPlural);
    // Global properties have an empty object type name and so no section to go to; they are listed
    // under the world below.
    if (used && !global)
      appliesTo(parent, "\t\t" + singular + idx + " of <" + parent + ">, " + plural + ", " + form +
                            ", <" + result + ">");
    if (global && (worldProperties.count(singular) != 0 || worldProperties.count(plural) != 0))
      worldLines.push_back("  " + singular + idx + ", " + plural + ", " + form + "Global, <" +
                           result + ">");
    if (used)
      keywordLines.push_back(global ? "      " + singular + ", " + plural + ", <" + result +
                                          ">, world , " + form + "Global"
                                    : "      " + singular + ", " + plural + ", <" + result +
                                          ">, <" + parent + ">, " + form);
  });

  registry.casts.ForEach([&](const CastRegistration& r) {
    if (!names({r.sourceTypeName, r.resultTypeName}))
      return;
    const std::string source = Text(r.sourceTypeName), result = Text(r.resultTypeName);
    const Entry entry{0, Text(r.castName), {}};
    // Casts have no plural, which leaves the second column of their lines empty.
    if (Created(kCast, result, source, entry))
      creates(result, "\t\t<" + source + "> as " + entry.phrase + ", , Cast");
    if (Applied(kCast, source, entry)) {
      appliesTo(source, "\t\t<" + source + "> as " + entry.phrase + ", , Cast, <" + result + ">");
      keywordLines.push_back("      as " + entry.phrase + ", , <" + result + ">, <" + source +
                             ">, Cast");
    }
  });

  registry.unaryOperators.ForEach([&](const UnaryOperatorRegistration& r) {
    if (!names({r.operandTypeName, r.resultTypeName}))
      return;
    const std::string operand = Text(r.operandTypeName), result = Text(r.resultTypeName);
    // Matches what Take stored: the operator number alone, without phrase or other type. Operators
    // have no phrase and therefore add no keyword line.
    const Entry entry{r.operatorId, {}, {}};
    if (Created(kUnaryOperator, result, operand, entry))
      creates(result, "\t\t- <" + operand + ">, , UnaryOperator");
    if (Applied(kUnaryOperator, operand, entry))
      appliesTo(operand, "\t\t- <" + operand + ">, , UnaryOperator, <" + result + ">");
  });

  registry.binaryOperators.ForEach([&](const BinaryOperatorRegistration& r) {
    if (!names({r.leftTypeName, r.rightTypeName, r.resultTypeName}) ||
        !BinaryOperatorID(r.operatorId).IsValid())
      return;
    const std::string left = Text(r.leftTypeName), right = Text(r.rightTypeName);
    const std::string result = Text(r.resultTypeName);
    const std::string symbol = Text(BinaryOperatorID(r.operatorId).Symbol());
    // Must have the shape Take gives the left index, with the right type as the other operand. 2 *
    // floating point "1.5" is thus found under integer, listed among integer's properties and
    // among floating point's creations.
    const Entry entry{r.operatorId, {}, right};
    const std::string shape = "\t\t<" + left + "> " + symbol + " <" + right + ">, , BinaryOperator";
    if (Created(kBinaryByLeft, result, left, entry))
      creates(result, shape);
    if (Applied(kBinaryByLeft, left, entry))
      appliesTo(left, shape + ", <" + result + ">");
  });

  std::string out = "Types & Derived Types {<typename> [(derives from <basetypename>]}\n";
  std::vector<std::string> typeLines;
  for (const auto& [name, base] : listed)
    typeLines.push_back(base.empty() ? "\t" + name : "\t" + name + " (derives from\t" + base + ")");
  WriteSorted(out, std::move(typeLines));

  out += "\nCreation techniques & properties of each type:\n";
  for (const auto& [name, base] : listed) {
    out += "\n  Type <" + name + ">";
    if (!base.empty())
      out += " (derives from " + base + ")";
    out += "\n";
    out += "\t  Creation of <" + name + ">: { key phrase, plural keyword, form}\n";
    // Indexing the map yields an empty list for a type without lines, so its heading is still
    // printed.
    WriteSorted(out, creationLines[name]);
    out += "\t  Properties of <" + name + ">: { key phrase, plural keyword, form, <result type>}\n";
    WriteSorted(out, propertyLines[name]);
    out += "\n";
  }

  out += "\nProperties of World { key phrase, plural keyword, form, <result type>}:\n";
  WriteSorted(out, std::move(worldLines));
  out += "\n";

  out += "\nKeywords { singular, plural, <creates a>, <from a>, form}:\n";
  WriteSorted(out, std::move(keywordLines));
  out += "\n";

  out += "\n";
  return out;
}

VANTELExpressionVisitor::VANTELExpressionVisitor() = default;

// A visitor that is not recording leaves the pending dump for the one that is. The type registry
// is read here, so the engine context must outlive the visitor.
VANTELExpressionVisitor::~VANTELExpressionVisitor() {
  std::unique_ptr<PendingDump>& pending = ThePendingDump();
  if (pending == nullptr || record_ == nullptr || !record_->recording)
    return;
  try {
    Deliver(*pending, record_->Dump(GetEngineContext().GetTypeRegistry()));
  } catch (...) {
    // The dump is lost; the answers of the run are not.
  }
  // Runs after a failure too: it removes any leftover temporary file and lets a later SetDumpFile
  // read the variable anew.
  pending.reset();
}

bool VANTELExpressionVisitor::SetDumpFile() {
  std::unique_ptr<PendingDump>& pending = ThePendingDump();
  // While a dump is pending, the variable is not read again, so later calls join the path chosen
  // first.
  if (pending == nullptr) {
    const char* value = std::getenv(kDumpVariable);
    if (value == nullptr || *value == '\0')
      return false;
    // The path is used as the bytes given: Linux names files by bytes, and the checks
    // below must look at exactly the entry that will be replaced.
    const std::string path(value);
    CheckDumpPath(path);
    auto dump = std::make_unique<PendingDump>();
    dump->path = path;
    const std::size_t slash = path.find_last_of('/');
    // The temporary file sits in the target's folder because rename cannot cross file systems.
    // "out.txt" gives "./out.txt.XXXXXX".
    std::string name = FolderOf(path) + "/" +
                       (slash == std::string::npos ? path : path.substr(slash + 1)) + ".XXXXXX";
    // mkostemp overwrites the X characters inside name, so the real file name is known only after
    // the call.
    dump->fd = ::mkostemp(name.data(), O_CLOEXEC);
    // On failure fd stays -1 and temporary empty, which Deliver takes as the order to use standard
    // output; the call still succeeds.
    if (dump->fd >= 0)
      dump->temporary = name;
    pending = std::move(dump);
  }
  // An existing record is kept, so calling this again loses nothing already collected.
  if (record_ == nullptr)
    record_ = std::make_unique<Record>();
  record_->recording = true;
  return true;
}

void VANTELExpressionVisitor::Visit(const Expression& expression) {
  if (ThePendingDump() == nullptr || record_ == nullptr || !record_->recording)
    return;
  for (const Expression* node : ExpressionsToVisit(expression))
    record_->Take(*node);
  // The tree is freed after its question; a later tree may reuse these addresses.
  record_->visited.clear();
}

// Forgets only which nodes were seen; the vocabulary gathered so far stays.
void VANTELExpressionVisitor::Reset() {
  if (record_ != nullptr)
    record_->visited.clear();
}

std::vector<const Expression*> VANTELExpressionVisitor::ExpressionsToVisit(const Expression& root) {
  // A record made here is not recording, so using this method alone never causes a dump.
  if (record_ == nullptr)
    record_ = std::make_unique<Record>();
  std::vector<const Expression*> taken;
  if (!record_->visited.insert(&root).second)
    return taken;
  taken.push_back(&root);
  // taken is both the result and the queue: a root A with leaves B and C, and D below B, gives A,
  // B, C, D. The loop goes by index because push_back may move the vector's storage. Marking a
  // node when it is queued keeps one reachable by two ways from being added twice.
  for (std::size_t i = 0; i < taken.size(); ++i) {
    for (const Expression* leaf : taken[i]->GetLeaf()) {
      if (leaf != nullptr && record_->visited.insert(leaf).second)
        taken.push_back(leaf);
    }
  }
  return taken;
}

}  // namespace orv::vantel

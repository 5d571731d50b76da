// Filesystem objects, files and folders end to end: expressions through the real engine
// over a temporary tree of regular files, folders, links (to files, to folders, dangling,
// in a loop), a fifo, a socket, a file without read permission and names with non-ASCII
// and invalid UTF-8 bytes. Each answer is either the rule itself or, where the machine
// decides, what Python's os module says of the same path.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/base/bytes/hex_encoder.h"
#include "foundation/files/file_location.h"
#include "inspectors/files/storage_folders.h"
#include "relevance/types/file_base_folder_context.h"
#include "testing/foundation/test_support.h"
#include "testing/relevance/expression_table.h"

namespace orv::file_inspectors {

using namespace orv::relevance_engine;
using namespace orv::types;
using namespace orv::base;
using namespace orv::files;

namespace {

using expression_table::Evaluate;
using expression_table::kNone;

// Used to spell paths as binary_string literals, which can carry bytes that are not valid UTF-8.
std::string Hex(const std::string& bytes) {
  return HexEncode(ConstData(bytes.data(), bytes.size()));
}

// The search resumes behind the inserted text, so a replacement that contains the pattern is not
// expanded again. The pattern must not be empty: it would be found at each position and the loop
// would not end.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The tree every row reads; made once for the suite.
class Tree {
 public:
  // Steps depend on earlier ones: a folder comes before its contents, and a file is written before
  // its bits or times are set. A failed step checked by Check throws, so the rows do not run over
  // half a tree.
  Tree() {
    WriteFile(dir_.File("plain.txt"), "hello\n");
    MakeFolder(dir_.File("sub"));
    MakeFolder(dir_.File("sub/deep"));
    WriteFile(dir_.File("sub/deep/inner.txt"), "x");
    WriteFile(dir_.File("exec.sh"), "#!/bin/sh\n");
    // The application rows expect True for this file and for noread.txt alike, so execute
    // permission does not decide whether an application exists.
    Check(chmod(dir_.File("exec.sh").c_str(), 0755));
    WriteFile(dir_.File("noread.txt"), "secret");
    // With no permission bits the file still has a status, since reading that needs search
    // permission on the folder only. Rows such as child-8 rely on it being found.
    Check(chmod(dir_.File("noread.txt").c_str(), 0));
    // Link targets are relative, and the system resolves them from the folder that holds the link,
    // so this one leads to plain.txt of the tree.
    Check(symlink("plain.txt", dir_.File("link-file").c_str()));
    Check(symlink("sub", dir_.File("link-folder").c_str()));
    // A chain of two links: link-link leads to link-file and on to plain.txt. Row link-2 expects
    // the path to stay {T}/link-link.
    Check(symlink("link-file", dir_.File("link-link").c_str()));
    // The target is never made. Creating the link still succeeds, because symlink does not look at
    // its target.
    Check(symlink("nowhere", dir_.File("dangling").c_str()));
    // loop1 names loop2 and loop2 names loop1, so resolving either one fails and it counts as
    // neither file nor folder.
    Check(symlink("loop2", dir_.File("loop1").c_str()));
    Check(symlink("loop1", dir_.File("loop2").c_str()));
    // A fifo exists but is not a regular file, and the link to it below has to give the same
    // answers as the fifo itself.
    Check(mkfifo(dir_.File("fifo").c_str(), 0600));
    Check(symlink("fifo", dir_.File("link-fifo").c_str()));
    MakeSocket(dir_.File("socket"));
    // Two spellings that look alike: the first holds U+00E9 as c3 a9, the second an "e" followed
    // by U+0301 as cc 81. They must remain two files; the second name has nine characters and ten
    // bytes.
    WriteFile(dir_.File("caf\xc3\xa9.txt"), "nfc");
    WriteFile(dir_.File("cafe\xcc\x81.txt"), "nfd");
    // The byte ff cannot occur in UTF-8, so this name can be given and read back only as bytes.
    WriteFile(dir_.File("bad\xff"), "raw");
    // The folder for listings and patterns. Its entries are chosen so that case, leading dots,
    // links and special files each change an answer if they are handled differently.
    MakeFolder(dir_.File("list"));
    // For "*.log" the rows expect .log and a.log only: a.LOG differs in case and a.log.1 goes on
    // after the suffix. The name star* holds a literal asterisk, and odd\xff is the one name here
    // that is not text.
    for (const char* name : {"b", "a", "C", ".log", "a.log", "a.LOG", "a.log.1", "a.txt", "ab.txt",
                             "star*", "caf\xc3\xa9", "odd\xff"})
      WriteFile(dir_.File("list/") + name, name);
    MakeFolder(dir_.File("list/sub"));
    // Matches "*.log" as well, but as a folder: it must show up among the found folders and not
    // among the found files.
    MakeFolder(dir_.File("list/sub.log"));
    // Listings follow links, so to-a counts as a file and to-sub as a folder. With the twelve
    // files written above, to-a makes thirteen files, of which twelve have text names.
    Check(symlink("a", dir_.File("list/to-a").c_str()));
    Check(symlink("sub", dir_.File("list/to-sub").c_str()));
    // The dangling link and the fifo below fit "*.log" too, yet neither is a regular file, so
    // list-6 must leave both out.
    Check(symlink("nowhere", dir_.File("list/dangling.log").c_str()));
    Check(mkfifo(dir_.File("list/fifo.log").c_str(), 0600));
    MakeFolder(dir_.File("empty"));
    // Serves as the global data folder; the suite's Store function returns this path.
    MakeFolder(dir_.File("store"));
    MakeFolder(dir_.File("store/__Download"));
    MakeFolder(dir_.File("store/__Download/sub"));
    // Sizes that tell the parts of a sum apart: 10 bytes here, 5 in the subfolder and 100 behind
    // the link hundred, 115 in all for row dl-2.
    WriteFile(dir_.File("store/__Download/ten"), "0123456789");
    WriteFile(dir_.File("store/__Download/sub/five"), "01234");
    WriteFile(dir_.File("hundred.bin"), std::string(100, 'h'));
    // From store/__Download, two steps up is the tree itself, so the link reaches hundred.bin
    // outside the storage folder. Its 100 bytes count because links are followed.
    Check(symlink("../../hundred.bin", dir_.File("store/__Download/hundred").c_str()));
    // Has no size to add: find -L does not report it as a file, and the total must come out
    // without it.
    Check(symlink("nowhere", dir_.File("store/__Download/dangling").c_str()));
    // The folder for the descendant and ancestor rows, with loops and second ways built in on
    // purpose.
    MakeFolder(dir_.File("walk"));
    MakeFolder(dir_.File("walk/a"));
    MakeFolder(dir_.File("walk/a/deep"));
    MakeFolder(dir_.File("walk/e"));
    for (const char* name : {"walk/a/x", "walk/a/.hidden", "walk/a/deep/y", "walk/b", "walk/c"})
      WriteFile(dir_.File(name), name);
    // Leads back to walk itself. A walk that followed it without noticing would go down walk/up/up
    // and so on.
    Check(symlink(".", dir_.File("walk/up").c_str()));
    // Resolved from walk/a, "../a" is walk/a again, so this is a loop that starts one level
    // further down.
    Check(symlink("../a", dir_.File("walk/a/back").c_str()));
    // Not a loop but a second way to walk/a: its files are expected twice, once below walk/a and
    // once below walk/sib.
    Check(symlink("a", dir_.File("walk/sib").c_str()));
    // A link to a file is listed as a descendant under its own name, next to walk/b.
    Check(symlink("b", dir_.File("walk/lnk").c_str()));
    Check(symlink("nowhere", dir_.File("walk/dang").c_str()));
    Check(mkfifo(dir_.File("walk/fifo").c_str(), 0600));
    MakeFolder(dir_.File("modes"));
    // Each set of bits names its own file in four octal digits. 04644 has setuid without user
    // execute, which the text form shows as a capital S: rwSr--r--.
    for (unsigned bits : {04755u, 04644u, 02750u, 0u, 0640u, 0754u, 04750u, 06777u, 01007u}) {
      std::string path = dir_.File("modes/") + Octal(bits);
      WriteFile(path, "m");
      // The bits are set by chmod after the write because the umask would take some away from a
      // mode given at creation, and a write can clear setuid and setgid.
      Check(chmod(path.c_str(), bits));
    }
    // Folders carry a "d" before the digits, so d0755 cannot clash with a file. 01776 is sticky
    // without execute for others, shown as a capital T: rwxrwxrwT.
    for (unsigned bits : {01777u, 01776u, 0755u}) {
      std::string path = dir_.File("modes/d") + Octal(bits);
      MakeFolder(path);
      Check(chmod(path.c_str(), bits));
    }
    // The name appears in an expected answer: without an entry for the group, owner-6 wants "No
    // group found for owned".
    std::string owned = dir_.File("modes/owned");
    WriteFile(owned, "o");
    // Owners without entries: a test run as root gives the file away; otherwise the rows
    // about them compare with what stat says of the file as it is.
    if (chown(owned.c_str(), 4294967294u, 54321u) != 0) {
    }
    std::string old = dir_.File("modes/old");
    WriteFile(old, "old");
    // The first element is the access time and the second the modification time. Both have a
    // fraction of a second, so a result that rounded up or kept the fraction would show.
    const struct timespec times[2] = {{1600000000, 250000000}, {1700000000, 750000000}};
    // Has to follow the write, which would otherwise set the modification time to now.
    Check(utimensat(AT_FDCWD, old.c_str(), times, 0));
    // A second hard link gives the file a link count of 2. It moves the change time but not the
    // modification time that time-2 expects.
    Check(link(old.c_str(), dir_.File("modes/old-link").c_str()));
    // The mode read through this link must be that of the target, rwsr-xr-x, not that of the link.
    Check(symlink("4755", dir_.File("modes/to-4755").c_str()));
    WriteFile(dir_.File("modes/acl"), "a");
    MakeFolder(dir_.File("modes/acl-default"));
    // Without the tool both entries keep plain permissions. The expected values of acl-1 and acl-3
    // come from getfacl, not from a fixed answer.
    if (HaveTool("setfacl")) {
      // An entry for a named user goes beyond owner, group and others, which is what makes the
      // list extended.
      Check(RunCommand("setfacl -m u:nobody:r " + ShellQuote(dir_.File("modes/acl"))));
      // With -d only the default list of the folder changes, the one new entries inherit, so acl-3
      // checks that a default list counts as well.
      Check(RunCommand("setfacl -d -m u:nobody:rx " + ShellQuote(dir_.File("modes/acl-default"))));
    }
    // A folder whose name is not text holding a file whose name is: the child's name can be read
    // as a string, while its whole path has to be compared as bytes.
    MakeFolder(dir_.File("raw\xfe"));
    WriteFile(dir_.File("raw\xfe/child"), "c");
  }
  const std::string& Path() const { return dir_.Path(); }

 private:
  // Takes the result of a system call or a command, where 0 is success. The exception leaves the
  // constructor, so no Tree exists after a failure.
  static void Check(int result) {
    if (result != 0)
      throw std::runtime_error("making the tree failed");
  }
  static std::string Octal(unsigned bits) {
    char text[8];
    // At least four digits, padded with zeros: 0 becomes "0000" and 04755 becomes "4755". The
    // largest mode used has four digits, so the buffer of eight is enough.
    std::snprintf(text, sizeof text, "%04o", bits);
    return text;
  }
  static void MakeFolder(const std::string& path) { Check(mkdir(path.c_str(), 0755)); }
  // bind creates the entry in the filesystem, and the entry stays after the descriptor is closed,
  // which is all the tree needs.
  static void MakeSocket(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path as long as sun_path is refused too, since one byte has to remain for the terminating
    // zero.
    if (fd < 0 || path.size() >= sizeof address.sun_path)
      throw std::runtime_error("no socket");
    // copy writes no terminator; the zero comes from the value-initialised address.
    path.copy(address.sun_path, path.size());
    int bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // Closed before the result is checked, so a failed bind does not leave the descriptor open
    // when Check throws.
    close(fd);
    Check(bound);
  }
  // A member is constructed before the constructor's body runs, so dir_ can already give paths
  // there.
  TempFolder dir_;
};

// A row: {T} stands for the tree's path, {TX} for its bytes in hexadecimal. When reference
// is given it is a Python expression over os, sys and T (the tree's path as bytes), or after
// "$ " a shell command (with {T} filled in); its printed value replaces {=} in the answer.
using Row = expression_table::ReferencedRow;

// Expected where a string is asked of a name that is not UTF-8. In list-18 one such name fails the
// plural as a whole, while "string named files" passes over it.
const char* const kNotUTF8 = "error: Unrepresentable binary data in binary_string. Not UTF-8.";

// Whether getfacl shows more of the entry below the tree's "modes" than owner, group and
// others.
#define ACL_REFERENCE(name)                        \
  "$ getfacl -cp {T}/modes/" name                  \
  " | grep -qvE '^(user::|group::|other::|$)' && " \
  "echo True || echo False"

// The paths find -L lists below a folder, of one type, in byte order, joined as the plural
// answers are. find -L follows links and leaves out a link back up its own path, and walks
// every other way to a folder (walk/sib, a second way to walk/a).
#define FIND_REFERENCE(folder, type)             \
  "$ find -L " folder " -mindepth 1 -type " type \
  " 2>/dev/null | LC_ALL=C sort | "              \
  "sed 's|//|/|' | paste -sd'|' | sed 's/|/ | /g'"

// How many files (kind f) or folders (kind d) find -L finds below a folder.
#define FIND_COUNT_REFERENCE(folder, kind) \
  "$ find -L " folder " -mindepth 1 -type " kind " 2>/dev/null | wc -l"

// The folders above a path below the tree, up to "/", by os.path.dirname.
#define ANCESTORS_REFERENCE(below)                                                  \
  "' | '.join(os.fsdecode(p) for p in (lambda f: f(f, os.path.dirname(T + b'" below \
  "')))"                                                                            \
  "(lambda f, p: [p] + (f(f, os.path.dirname(p)) if p != b'/' else [])))"

// The fields are the id, the expression, the answer and the reference, where nullptr means that
// the answer is complete as written. Ids must differ, because Expected remembers reference results
// by id. For links-1 the reference runs stat -c %h, and its output 2 turns "integer: {=}" into
// "integer: 2".
const Row kRows[] = {
    // Naming.
    {"name-1", "name of file \"{T}/plain.txt\"", "string: plain.txt", nullptr},
    {"name-2", "pathname of file \"{T}/plain.txt/\"", "string: {T}/plain.txt", nullptr},
    {"name-3", "location of file \"{T}/plain.txt\"", "string: {=}",
     "os.fsdecode(os.path.dirname(T + b'/plain.txt'))"},
    {"name-4", "file \"{T}/plain.txt\" as string", "string: {T}/plain.txt", nullptr},
    {"name-5", "pathname of folder \"/\"", "string: /", nullptr},
    {"name-6", "name of folder \"/\"", "string: ", nullptr},
    {"name-7", "parent folder of folder \"/\"", kNone, nullptr},
    {"name-8", "location of folder \"/\"", kNone, nullptr},
    {"name-9", "pathname of parent folder of folder \"{T}\"", "string: {=}",
     "os.fsdecode(os.path.dirname(T))"},
    {"name-10", "names of parent folders of files \"{T}/sub/deep/inner.txt\"",
     "plural string: deep", nullptr},
    {"name-11", "location of folder \"{T}/sub/\"", "string: {T}", nullptr},
    {"name-12", "binary name of file \"{T}/plain.txt\" = binary_string \"706c61696e2e747874\"",
     "boolean: True", nullptr},
    {"name-13", "binary pathname of folder \"{T}\" = binary_string \"{TX}\"", "boolean: True",
     nullptr},
    {"name-14", "binary location of file \"{T}/plain.txt\" = binary_string \"{TX}\"",
     "boolean: True", nullptr},
    {"name-15", "parent folder of folder \".\"",
     "error: File error \"InvalidFileLocation\" on \".\"", nullptr},
    // Links: named as the link, kind of the target.
    {"link-1", "name of file \"{T}/link-file\"", "string: link-file", nullptr},
    {"link-2", "pathname of file \"{T}/link-link\"", "string: {T}/link-link", nullptr},
    {"link-3", "name of folder \"{T}/link-folder\"", "string: link-folder", nullptr},
    {"link-4", "pathname of file \"inner.txt\" of folder \"deep\" of folder \"{T}/link-folder\"",
     "string: {T}/link-folder/deep/inner.txt", nullptr},
    // Names in a folder.
    {"child-1", "pathname of file \"deep/inner.txt\" of folder \"{T}/sub\"",
     "string: {T}/sub/deep/inner.txt", nullptr},
    {"child-2", "pathname of folder \"/\" of folder \"{T}/sub\"", "string: {T}/sub", nullptr},
    {"child-3", "pathname of file \"/plain.txt/\" of folder \"{T}\"", "string: {T}/plain.txt",
     nullptr},
    {"child-4", "file \"\" of folder \"{T}\"", kNone, nullptr},
    {"child-5", "pathname of folder \"sub/..\" of folder \"{T}\"", "string: {T}/sub/..", nullptr},
    {"child-6", "name of file \"plain.txt\" of folder \"{T}/\"", "string: plain.txt", nullptr},
    {"child-7", "exists application \"exec.sh\" of folder \"{T}\"", "boolean: True", nullptr},
    {"child-8", "exists application \"noread.txt\" of folder \"{T}\"", "boolean: True", nullptr},
    {"child-9", "exists application \"sub\" of folder \"{T}\"", "boolean: False", nullptr},
    // Empty names and NUL bytes name nothing.
    {"empty-1", "file \"\"", kNone, nullptr},
    {"empty-2", "folder \"\"", kNone, nullptr},
    {"empty-3", "file \"\" of encoding \"UTF-8\"", kNone, nullptr},
    {"empty-4", "folder (binary_string \"\")", kNone, nullptr},
    {"empty-5", "file (binary_string \"\") of folder \"{T}\"", kNone, nullptr},
    {"nul-1", "exists file \"{T}/plain.txt%00.bak\"", "boolean: False", nullptr},
    {"nul-2", "exists file (binary_string \"{TX}2f706c61696e2e747874002e62616b\")",
     "boolean: False", nullptr},
    {"nul-3", "exists file \"plain.txt%00x\" of folder \"{T}\"", "boolean: False", nullptr},
    {"nul-4", "exists folder \"{T}%00\" of encoding \"UTF-8\"", "boolean: False", nullptr},
    // Encodings keep the path as spelled.
    {"enc-1", "pathname of file \"{T}/plain.txt/\" of encoding \"ISO-8859-1\"",
     "string: {T}/plain.txt", nullptr},
    {"enc-2", "pathname of folder \"{T}/sub\" of encoding \"ISO-8859-1\"", "string: {T}/sub",
     nullptr},
    {"enc-3", "exists folder \"{T}/plain.txt\" of encoding \"UTF-8\"", "boolean: False", nullptr},
    {"enc-4", "exists file (binary_string \"{TX}2f706c61696e2e747874\") of encoding \"ISO-8859-1\"",
     "boolean: True", nullptr},
    // Names that are not ASCII, and names that are not text.
    {"utf8-1", "name of file \"{T}/caf\xc3\xa9.txt\"", "string: {=}",
     "os.fsdecode(os.path.basename(T + b'/caf\\xc3\\xa9.txt'))"},
    {"utf8-2", "length of name of file \"{T}/cafe\xcc\x81.txt\"", "integer: {=}",
     "len('cafe\\u0301.txt')"},
    {"utf8-3", "exists file (name of file \"{T}/cafe\xcc\x81.txt\") of folder \"{T}\"",
     "boolean: True", nullptr},
    {"utf8-5",
     "binary name of file \"{T}/cafe\xcc\x81.txt\" = binary_string \"63616665cc812e747874\"",
     "boolean: True", nullptr},
    {"raw-1", "exists file (binary_string \"{TX}2f626164ff\")", "boolean: {=}",
     "os.path.isfile(T + b'/bad\\xff')"},
    {"raw-2", "name of file (binary_string \"{TX}2f626164ff\")", kNotUTF8, nullptr},
    {"raw-3", "pathname of file (binary_string \"626164ff\") of folder \"{T}\"", kNotUTF8, nullptr},
    {"raw-4",
     "binary name of file (binary_string \"626164ff\") of folder \"{T}\" = "
     "binary_string \"626164ff\"",
     "boolean: True", nullptr},
    {"raw-5", "location of file (binary_string \"626164ff\") of folder \"{T}\"", "string: {T}",
     nullptr},
    {"raw-7",
     "binary pathname of file \"child\" of folder (binary_string \"{TX}2f726177fe\") = "
     "binary_string \"{TX}2f726177fe2f6368696c64\"",
     "boolean: True", nullptr},
    {"raw-8", "name of file \"child\" of folder (binary_string \"{TX}2f726177fe\")",
     "string: child", nullptr},
    {"raw-9",
     "binary location of file \"child\" of folder (binary_string \"{TX}2f726177fe\") = "
     "binary_string \"{TX}2f726177fe\"",
     "boolean: True", nullptr},
    {"raw-10",
     "exists file (binary name of file (binary_string \"{TX}2f626164ff\")) of folder "
     "\"{T}\"",
     "boolean: True", nullptr},
    // A name with an inner "/" given as bytes is a path: its name and parent are the last
    // component's.
    {"raw-11",
     "name of file (binary_string \"646565702f696e6e65722e747874\") of folder "
     "\"{T}/sub\"",
     "string: inner.txt", nullptr},
    {"raw-12",
     "location of file (binary_string \"646565702f696e6e65722e747874\") of folder "
     "\"{T}/sub\"",
     "string: {T}/sub/deep", nullptr},
    // Folder listings, one level deep, in byte order of the names. The references list the
    // entries with os.listdir and keep what os.path.isfile or isdir (links followed) says.
    {"list-1", "names of files of folder \"{T}/sub\"", "plural string:", nullptr},
    {"list-2", "names of folders of folder \"{T}/sub\"", "plural string: deep", nullptr},
    {"list-3", "number of files of folder \"{T}/list\"", "integer: {=}",
     "sum(os.path.isfile(T + b'/list/' + n) for n in os.listdir(T + b'/list'))"},
    {"list-4", "names of string named files of folder \"{T}/list\"", "plural string: {=}",
     "' | '.join(n.decode() for n in sorted(os.listdir(T + b'/list')) if os.path.isfile(T + "
     "b'/list/' + n) and n != b'odd\\xff')"},
    {"list-5", "names of folders of folder \"{T}/list\"", "plural string: {=}",
     "' | '.join(n.decode() for n in sorted(os.listdir(T + b'/list')) if os.path.isdir(T + "
     "b'/list/' + n))"},
    {"list-6", "names of find files \"*.log\" of folder \"{T}/list\"",
     "plural string: .log | a.log", nullptr},
    {"list-7", "names of find files \"?.txt\" of folder \"{T}/list\"", "plural string: a.txt",
     nullptr},
    {"list-8",
     "number of find files \"*\" of folder \"{T}/list\" = number of files of folder "
     "\"{T}/list\"",
     "boolean: True", nullptr},
    {"list-9",
     "number of find files \"\" of folder \"{T}/list\" = number of files of folder "
     "\"{T}/list\"",
     "boolean: True", nullptr},
    {"list-10", "names of find files \"star*\" of folder \"{T}/list\"", "plural string: star*",
     nullptr},
    {"list-11", "names of find folders \"*.log\" of folder \"{T}/list\"", "plural string: sub.log",
     nullptr},
    {"list-12", "names of find files \"caf?\" of folder \"{T}/list\"", "plural string:", nullptr},
    {"list-13", "names of find files \"caf??\" of folder \"{T}/list\"",
     "plural string: caf\xc3\xa9", nullptr},
    {"list-14", "number of binary named files of folder \"{T}/list\"", "integer: {=}",
     "sum(os.path.isfile(T + b'/list/' + n) for n in os.listdir(T + b'/list'))"},
    {"list-15", "number of string named files of folder \"{T}/list\"", "integer: {=}",
     "sum(os.path.isfile(T + b'/list/' + n) for n in os.listdir(T + b'/list')) - 1"},
    {"list-16",
     "exists binary named file whose (binary name of it = binary_string \"6f6464ff\") "
     "of folder \"{T}/list\"",
     "boolean: True", nullptr},
    {"list-17",
     "exists string named file whose (binary name of it = binary_string \"6f6464ff\") "
     "of folder \"{T}/list\"",
     "boolean: False", nullptr},
    {"list-18", "names of files of folder \"{T}/list\"", kNotUTF8, nullptr},
    {"list-19", "pathnames of files of folder \"{T}/empty\"", "plural string:", nullptr},
    {"list-20", "names of files of folder (binary_string \"{TX}2f726177fe\")",
     "plural string: child", nullptr},
    {"list-21", "names of string named files of folder (binary_string \"{TX}2f726177fe\")",
     "plural string: child", nullptr},
    {"list-22", "pathnames of files of folder \"{T}/link-folder\"", "plural string:", nullptr},
    {"list-23", "pathnames of folders of folder \"{T}/link-folder\"",
     "plural string: {T}/link-folder/deep", nullptr},
    {"list-24", "names of find files \"a.log%00\" of folder \"{T}/list\"",
     "plural string:", nullptr},
    {"list-25", "names of files whose (name of it starts with \"to\") of folder \"{T}/list\"",
     "plural string: to-a", nullptr},
    {"list-26", "exists file \"x\" of folders of folder \"{T}/list\"", "boolean: False", nullptr},
    // Modes: the text forms against stat's %A (without its type letter) and %a.
    {"mode-1", "mode of file \"{T}/modes/4755\" as string", "string: {=}",
     "$ stat -c %A {T}/modes/4755 | cut -c2-"},
    {"mode-2", "mode of file \"{T}/modes/4755\" as octal string", "string: 4755", nullptr},
    {"mode-3", "mode of file \"{T}/modes/4644\" as string", "string: rwSr--r--", nullptr},
    {"mode-4", "mode of file \"{T}/modes/2750\" as string", "string: {=}",
     "$ stat -c %A {T}/modes/2750 | cut -c2-"},
    {"mode-5", "(it as string, it as octal string) of mode of file \"{T}/modes/0000\"",
     "( string, string ): ---------, 0000", nullptr},
    {"mode-6", "mode of folder \"{T}/modes/d1777\" as string", "string: {=}",
     "$ stat -c %A {T}/modes/d1777 | cut -c2-"},
    {"mode-7", "mode of folder \"{T}/modes/d1776\" as string", "string: rwxrwxrwT", nullptr},
    {"mode-8", "(it as string, it as octal string) of mode of folder \"{T}/modes/d0755\"",
     "( string, string ): rwxr-xr-x, 0755", nullptr},
    {"mode-9", "mode of file \"{T}/modes/6777\" as octal string", "string: {=}",
     "$ printf %04d $(stat -c %a {T}/modes/6777)"},
    {"mode-10", "mode of file \"{T}/modes/1007\" as string", "string: {=}",
     "$ stat -c %A {T}/modes/1007 | cut -c2-"},
    {"mode-11",
     "(it as integer, it as string, read of it, write of it, execute of it) of other "
     "mask of mode of file \"{T}/modes/0640\"",
     "( integer, string, boolean, boolean, boolean ): 0, ---, False, False, False", nullptr},
    {"mode-12", "(it as integer, it as string) of group mask of mode of file \"{T}/modes/0754\"",
     "( integer, string ): 5, r-x", nullptr},
    {"mode-13", "(setuid of it, setgid of it, sticky of it) of mode of folder \"{T}/modes/d1777\"",
     "( boolean, boolean, boolean ): False, False, True", nullptr},
    {"mode-14", "user mask of mode of file \"{T}/modes/4755\" as string", "string: rwx", nullptr},
    // The bits of an object.
    {"bits-1",
     "(setuid of it, setgid of it, user execute of it, group read of it, group write "
     "of it, other read of it, user mask of it, group mask of it, other mask of it) of file "
     "\"{T}/modes/4750\"",
     "( boolean, boolean, boolean, boolean, boolean, boolean, integer, "
     "integer, integer ): True, False, True, True, False, False, 7, 5, 0",
     nullptr},
    {"bits-2",
     "(other write of it, other execute of it, other read of it) of folder "
     "\"{T}/modes/d1776\"",
     "( boolean, boolean, boolean ): True, False, True", nullptr},
    {"bits-3",
     "(user read of it, user write of it, group execute of it) of file "
     "\"{T}/modes/0000\"",
     "( boolean, boolean, boolean ): False, False, False", nullptr},
    {"bits-4", "mode of file \"{T}/modes/to-4755\" as string", "string: rwsr-xr-x", nullptr},
    // Owners and groups, against stat's numbers and names.
    {"owner-1", "uid of file \"{T}/modes/owned\"", "integer: {=}", "$ stat -c %u {T}/modes/owned"},
    {"owner-2", "gid of file \"{T}/modes/owned\"", "integer: {=}", "$ stat -c %g {T}/modes/owned"},
    {"owner-3", "user name of file \"{T}/plain.txt\"", "string: {=}", "$ stat -c %U {T}/plain.txt"},
    {"owner-4", "group name of folder \"{T}/sub\"", "string: {=}", "$ stat -c %G {T}/sub"},
    {"owner-5", "exists user name of file \"{T}/modes/owned\"", "boolean: {=}",
     "$ getent passwd $(stat -c %u {T}/modes/owned) >/dev/null && echo True || echo False"},
    {"owner-6", "group name of file \"{T}/modes/owned\"", "{=}",
     "$ getent group $(stat -c %g {T}/modes/owned) >/dev/null && echo \"string: $(stat -c %G "
     "{T}/modes/owned)\" || echo 'error: No group found for owned'"},
    {"owner-7", "user name of file \"{T}/link-file\" = user name of file \"{T}/plain.txt\"",
     "boolean: True", nullptr},
    // Times: whole seconds, against stat's.
    {"time-1",
     "(modification time of file \"{T}/modes/old\" - \"01 Jan 1970 00:00:00 +0000\" "
     "as time) / second",
     "integer: {=}", "$ stat -c %Y {T}/modes/old"},
    {"time-2", "modification time of file \"{T}/modes/old\" as universal string",
     "string: Tue, 14 Nov 2023 22:13:20 +0000", nullptr},
    {"time-3",
     "(accessed time of file \"{T}/modes/old\" - \"01 Jan 1970 00:00:00 +0000\" "
     "as time) / second",
     "integer: {=}", "$ stat -c %X {T}/modes/old"},
    {"time-4",
     "(change time of folder \"{T}/sub\" - \"01 Jan 1970 00:00:00 +0000\" "
     "as time) / second",
     "integer: {=}", "$ stat -c %Z {T}/sub"},
    {"time-5",
     "modification time of file \"{T}/link-file\" = modification time of file "
     "\"{T}/plain.txt\"",
     "boolean: True", nullptr},
    // Link counts and access lists.
    {"links-1", "link count of file \"{T}/modes/old\"", "integer: {=}",
     "$ stat -c %h {T}/modes/old"},
    {"links-2", "link count of folder \"{T}/sub\"", "integer: {=}", "$ stat -c %h {T}/sub"},
    {"acl-1", "has extended acl of file \"{T}/modes/acl\"", "boolean: {=}", ACL_REFERENCE("acl")},
    {"acl-2", "has extended acl of file \"{T}/plain.txt\"", "boolean: {=}",
     ACL_REFERENCE("../plain.txt")},
    {"acl-3", "has extended acl of folder \"{T}/modes/acl-default\"", "boolean: {=}",
     ACL_REFERENCE("acl-default")},
    {"acl-4", "has extended acl of folder \"{T}/sub\"", "boolean: False", nullptr},
    // Walks: against find -L, which follows links and leaves out a link back up its path.
    {"desc-1", "pathnames of descendants of folder \"{T}/walk\"", "plural string: {=}",
     FIND_REFERENCE("{T}/walk", "f")},
    {"desc-2", "pathnames of descendant folders of folder \"{T}/walk\"", "plural string: {=}",
     FIND_REFERENCE("{T}/walk", "d")},
    {"desc-3",
     "(number of descendants of it, number of descendant folders of it) of folder "
     "\"{T}/walk/e\"",
     "( integer, integer ): 0, 0", nullptr},
    {"desc-4", "number of descendants of folder \"{T}\"", "integer: {=}",
     FIND_COUNT_REFERENCE("{T}", "f")},
    {"desc-5", "number of descendant folders of folder \"{T}\"", "integer: {=}",
     FIND_COUNT_REFERENCE("{T}", "d")},
    {"desc-6", "exists descendant whose (name of it = \".hidden\") of folder \"{T}/walk\"",
     "boolean: True", nullptr},
    {"desc-7", "pathnames of descendants of folder \"{T}/walk/up\"", "plural string: {=}",
     FIND_REFERENCE("{T}/walk/up/", "f")},
    {"anc-1", "pathnames of ancestors of file \"{T}/walk/a/x\"", "plural string: {=}",
     ANCESTORS_REFERENCE("/walk/a/x")},
    {"anc-2", "pathnames of ancestors of folder \"/\"", "plural string:", nullptr},
    {"anc-3", "pathnames of ancestors of file \"{T}/walk/sib/x\"", "plural string: {=}",
     ANCESTORS_REFERENCE("/walk/sib/x")},
    {"anc-4", "ancestors of folder \".\"", "error: File error \"InvalidFileLocation\" on \".\"",
     nullptr},
    {"anc-5", "pathnames of ancestors of file (binary_string \"{TX}2f626164ff\")",
     "plural string: {=}", ANCESTORS_REFERENCE("/bad\\xff")},
    // Fixed folders; the download storage folder of the global data folder "{T}/store".
    {"root-1", "pathname of root folder", "string: /", nullptr},
    {"root-2", "(pathname of it, exists parent folder of it) of system folder",
     "( string, boolean ): /, False", nullptr},
    {"dl-1", "pathname of download storage folder", "string: {T}/store/__Download", nullptr},
    {"dl-2", "total size of download storage folder", "integer: {=}",
     "$ find -L {T}/store/__Download -type f -printf '%s\\n' | awk '{s += $1} END {print s + 0}'"},
    {"dl-3", "names of files of download storage folder", "plural string: hundred | ten", nullptr},
    {"dl-4", "exists folder \"sub\" of download storage folder", "boolean: True", nullptr},
};

// Each entry of the tree as "file", "folder" and "application", against os.path.isfile and
// os.path.isdir (both follow links; a dangling link or a loop is neither).
const char* const kEntries[] = {
    "plain.txt", "sub",         "exec.sh",   "noread.txt",
    "link-file", "link-folder", "link-link", "dangling",
    "loop1",     "fifo",        "link-fifo", "socket",
    "missing",   "plain.txt/",  "sub/deep",  "sub/deep/inner.txt/x",
};

// Makes five rows for each entry: file, folder and application by full path, file by name within
// the tree, and folder by bytes. Sixteen entries give kind-1 to kind-80, and "plain.txt/", the
// fourteenth, has kind-66 to kind-70.
std::vector<Row> KindRows() {
  // A row holds bare pointers, so the strings behind them must outlive this function. Each string
  // has its own allocation, because a growing vector would move short strings and leave the
  // pointers dangling.
  static std::vector<std::unique_ptr<std::string>> texts;
  auto keep = [](std::string s) {
    texts.push_back(std::make_unique<std::string>(std::move(s)));
    return texts.back()->c_str();
  };
  std::vector<Row> rows;
  int n = 0;
  for (const char* entry : kEntries) {
    std::string e = entry;
    // One trailing "/" is dropped from the path, so the reference drops it too.
    std::string p = (e.size() > 1 && e.back() == '/') ? e.substr(0, e.size() - 1) : e;
    // Python finds no file at "plain.txt/", while the expression is expected to find one, hence
    // the shortened p here and the full e in the expressions.
    const char* isfile = keep("os.path.isfile(T + b'/" + p + "')");
    const char* isdir = keep("os.path.isdir(T + b'/" + p + "')");
    rows.push_back({keep("kind-" + std::to_string(++n)), keep("exists file \"{T}/" + e + "\""),
                    "boolean: {=}", isfile});
    rows.push_back({keep("kind-" + std::to_string(++n)), keep("exists folder \"{T}/" + e + "\""),
                    "boolean: {=}", isdir});
    // Shares the reference of the file row: an application is expected to exist exactly where a
    // regular file does, whatever its permissions.
    rows.push_back({keep("kind-" + std::to_string(++n)),
                    keep("exists application \"{T}/" + e + "\""), "boolean: {=}", isfile});
    rows.push_back({keep("kind-" + std::to_string(++n)),
                    keep("exists file \"" + e + "\" of folder \"{T}\""), "boolean: {=}", isfile});
    // The "/" is encoded together with the entry, so {TX} and these digits form one absolute path;
    // for "sub" the added bytes are 2f 73 75 62.
    rows.push_back({keep("kind-" + std::to_string(++n)),
                    keep("exists folder (binary_string \"{TX}" + Hex("/" + e) + "\")"),
                    "boolean: {=}", isdir});
  }
  return rows;
}

// Copying a row copies its pointers only. They lead to literals or to the static texts of
// KindRows, so the copies remain valid.
std::vector<Row> AllRows() {
  std::vector<Row> rows(std::begin(kRows), std::end(kRows));
  for (const Row& row : KindRows())
    rows.push_back(row);
  return rows;
}

// Names are read and written in a UTF-8 locale, as on the machines the agent serves.
class Utf8Locale : public ::testing::Environment {
 public:
  // A program starts in the "C" locale, which does not promise UTF-8 for names. Throwing here
  // stops the run early, before the rows with non-ASCII names could fail for a reason hard to see.
  void SetUp() override {
    if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr)
      throw std::runtime_error("no C.UTF-8 locale");
  }
};
// The initialiser is what matters: it registers the environment before main, and its SetUp then
// runs ahead of the first test. GoogleTest owns the object and deletes it.
const ::testing::Environment* const utf8Locale =
    ::testing::AddGlobalTestEnvironment(new Utf8Locale);

// Runs each row twice over one shared tree. The rows only read it, so their order does not matter.
class ObjectsExpressions : public ::testing::TestWithParam<Row> {
 protected:
  // The tree comes first because Store reads tree_ when it is called.
  static void SetUpTestSuite() {
    tree_ = new Tree();
    SetGlobalDataLocationSource(&Store);
  }
  // The source is taken away before the tree, so no lookup can reach Store once tree_ is null.
  static void TearDownTestSuite() {
    SetGlobalDataLocationSource(nullptr);
    delete tree_;
    tree_ = nullptr;
  }
  // The location is worked out at the first call and kept, so tree_ must be set by then. Being
  // static, it stays valid for the caller after the return.
  static const FileLocation* Store() {
    static const FileLocation store = LocationAt(tree_->Path() + "/store");
    return &store;
  }

  // The references run these tools. This comes after SetUpTestSuite, so the tree is already made
  // by then, which is why Tree asks for setfacl itself.
  void SetUp() override {
    ORV_REQUIRE_TOOL("python3", "stat", "cut", "getent", "getfacl", "setfacl", "find", "awk",
                     "sort", "paste", "sed", "wc");
  }

  // For a tree at /tmp/t, {T} becomes /tmp/t and {TX} the hexadecimal digits of the bytes 2f 74 6d
  // 70 2f 74.
  static std::string Fill(const std::string& text) {
    return ReplaceAll(ReplaceAll(text, "{TX}", Hex(tree_->Path())), "{T}", tree_->Path());
  }

  // The placeholders of the answer are filled before {=} is, so the output of a reference goes in
  // as it is and is not expanded.
  static std::string Expected(const Row& row) {
    std::string answer = Fill(row.answer);
    if (row.reference == nullptr)
      return answer;
    // Both tests of a row ask the same question: Python is asked once.
    static std::map<std::string, std::string> known;
    // Looked up by id alone; two rows with one id would both receive the first one's value.
    auto found = known.find(row.id);
    if (found != known.end())
      return ReplaceAll(answer, "{=}", found->second);
    std::string reference = row.reference;
    std::string value;
    // rfind with position 0 can match only at the start, so a "$ " further inside a Python
    // expression does not make it a shell command.
    if (reference.rfind("$ ", 0) == 0) {
      // The marker is cut off and the paths are written into the command as text, unlike the
      // Python branch, which passes the path as an argument.
      value = CheckedOutput(Fill(reference.substr(2)));
    } else {
      // T is made from the argument by os.fsencode, which gives back the exact bytes of the path,
      // so expressions can append raw bytes such as b'/bad\xff' to it.
      std::string program =
          "import os, sys; T = os.fsencode(sys.argv[1]); print(" + reference + ")";
      value = CheckedOutput("python3 -c " + ShellQuote(program) + " " + ShellQuote(tree_->Path()));
    }
    // Drops the line ends that print and the shell tools add, since the answers carry none. An
    // empty output stays empty.
    while (!value.empty() && value.back() == '\n')
      value.pop_back();
    known[row.id] = value;
    return ReplaceAll(answer, "{=}", value);
  }

  // Made and deleted once for the suite; static because GoogleTest constructs a new fixture object
  // for each test.
  static Tree* tree_;
};

Tree* ObjectsExpressions::tree_ = nullptr;

// Passes an empty list as the second argument. OneByteAtATime evaluates the same text with
// EveryByte, and both must come to the same answer.
TEST_P(ObjectsExpressions, InOnePiece) {
  const Row& row = GetParam();
  EXPECT_EQ(Evaluate(Fill(row.expression), {}), Expected(row));
}

// EveryByte has to see the filled text, because filling in the paths changes its length.
TEST_P(ObjectsExpressions, OneByteAtATime) {
  const Row& row = GetParam();
  std::string text = Fill(row.expression);
  EXPECT_EQ(Evaluate(text, expression_table::EveryByte(text)), Expected(row));
}

// AllRows is evaluated before SetUpTestSuite makes the tree. The rows therefore carry {T} and
// {TX}, and the tests fill them in as they run.
INSTANTIATE_TEST_SUITE_P(Rows, ObjectsExpressions, ::testing::ValuesIn(AllRows()),
                         expression_table::ReferencedRowName);

// A context whose base folder reads relative names: text and byte names alike, deeper
// names below it, absolute names untouched; a context without one leaves them alone.
TEST(RelativeNames, AreReadInTheContextsBaseFolder) {
  TempFolder dir;
  ASSERT_EQ(mkdir(dir.File("__Download").c_str(), 0700), 0);
  WriteFile(dir.File("__Download/x.bin"), "abc");
  // One object serves as both the evaluation context and the holder of the base folder, and its
  // address is what Evaluate receives.
  struct Context : InspectorContext, FileBaseFolderContext {
  } context;
  // The base is the temporary folder itself, not __Download, which is why plain "x.bin" must not
  // be found.
  context.SetBaseFolder(LocationAt(dir.Path()));
  // The full path expected for both spellings: "__Download/x.bin" in one name, and "x.bin" of the
  // folder "__Download".
  const std::string x = dir.Path() + "/__Download/x.bin";
  const struct {
    std::string expression;
    std::string answer;
  } rows[] = {
      {"exists folder \"__Download\"", "boolean: True"},
      {"exists file \"__Download/x.bin\"", "boolean: True"},
      {"pathname of file \"x.bin\" of folder \"__Download\"", "string: " + x},
      {"pathname of file \"__Download/x.bin\"", "string: " + x},
      {"size of file (binary_string \"" + Hex("__Download/x.bin") + "\")", "integer: 3"},
      {"exists file \"x.bin\"", "boolean: False"},
      {"exists folder \"/\"", "boolean: True"},
      {"pathname of folder \"/tmp\"", "string: /tmp"},
  };
  // The expression is added to the failure text, as the rows have no ids to tell them apart.
  for (const auto& row : rows)
    EXPECT_EQ(Evaluate(row.expression, {}, &context), row.answer) << row.expression;
  // Without a context the name is relative to the working directory of the test, which is expected
  // to hold no such folder.
  EXPECT_EQ(Evaluate("exists folder \"__Download\"", {}), "boolean: False");
}

// Where the agent's storage is not at hand, or holds no download folder.
const FileLocation* NoGlobalFolder() {
  // Stands for a source that is set but has no location to give, which is a different case from
  // having no source.
  return nullptr;
}

// Two causes, two errors: with no source the message is that of NoInspectorContext, and with a
// source that returns null it is InspectorStorageContextError.
TEST(DownloadStorageFolder, WithoutTheAgentsStorage) {
  SetGlobalDataLocationSource(nullptr);
  EXPECT_EQ(Evaluate("download storage folder", {}),
            "error: " + expression_table::MessageOf(NoInspectorContext()));
  SetGlobalDataLocationSource(&NoGlobalFolder);
  EXPECT_EQ(Evaluate("download storage folder", {}), "error: InspectorStorageContextError");
  // The source is shared by the whole program, so it is cleared for the tests that follow.
  SetGlobalDataLocationSource(nullptr);
}

// A source is a plain function without arguments, so the folder of the running test reaches it
// through this pointer. It must be set before Global is called.
TempFolder* global = nullptr;
// Assigned anew at each call, so it follows the pointer, where the suite's Store keeps its first
// location. The next call overwrites what an earlier result points to.
const FileLocation* Global() {
  static FileLocation location;
  location = LocationAt(global->Path());
  return &location;
}

// Takes one path through four states: missing, a file, an empty folder, and a folder with a link
// to its parent. The first two have no storage folder, and the third has a total of 0.
TEST(DownloadStorageFolder, MissingOrNoFolder) {
  TempFolder dir;
  global = &dir;
  SetGlobalDataLocationSource(&Global);
  EXPECT_EQ(Evaluate("download storage folder", {}), kNone);
  WriteFile(dir.File("__Download"), "a file, not a folder");
  EXPECT_EQ(Evaluate("download storage folder", {}), kNone);
  // The file has to go first, since mkdir fails on a name already taken.
  ASSERT_EQ(unlink(dir.File("__Download").c_str()), 0);
  ASSERT_EQ(mkdir(dir.File("__Download").c_str(), 0700), 0);
  EXPECT_EQ(Evaluate("total size of download storage folder", {}), "integer: 0");
  // A link back up the tree: no endless count.
  ASSERT_EQ(symlink("..", dir.File("__Download/up").c_str()), 0);
  // The link leads to the temporary folder, which holds __Download again, so following it comes
  // back to the start. The expected answer is no value at all, not a partial sum.
  EXPECT_EQ(Evaluate("total size of download storage folder", {}), kNone);
  // Cleared before the pointer, because Global dereferences it; dir itself ends with this test.
  SetGlobalDataLocationSource(nullptr);
  global = nullptr;
}

}  // namespace

}  // namespace orv::file_inspectors

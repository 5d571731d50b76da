#pragma once

// The settings file format: the INI-like text in which the settings files of every product
// role and the protected side files are kept, the dictionary that holds one loaded file,
// and the value coding that makes any byte string safe inside a line.
//
//   _dictionary_            one loaded file: a flat list of entries in insertion order.
//                           An entry is a section ("name", value none) or a setting
//                           ("section:name", value text). The first colon separates.
//   iniparser_...           loading a file, writing a dictionary back, lookups
//   dictionary_...          the primitives beneath them
//   EncodeToFileFormat,     the value coding: "%" and two upper-case hexadecimal digits
//   DecodeFromFileFormat    for "%", the double quote, 0x00-0x20 and 0x80-0xFF; the empty
//                           value is two double quotes, and a value of exactly two single
//                           quotes (which the reader takes for the empty value) is
//                           escaped whole
//
// The file, as written:
//
//   (blank line)
//   [section]
//   name                           = coded value
//   effective date                 = Tue,%2015%20Dec%202026%2014:20:23%20+0000
//   (blank line at the end)
//
// A setting line is the entry's own name padded with spaces to 30 bytes, " = " and the coded
// value; an empty value is written as two double quotes. A dictionary without any section
// (a file of setting lines alone) is written as plain "name = value" lines, and entries read
// before the first section line are left out of a file that has sections. Reading skips comment
// lines (";" or
// "#" after optional white space), takes a section line "[" ... up to its last "]", and a
// setting line "name = value" (spaces around "=" optional, a value in double quotes taken
// up to the closing quote). A UTF-8 byte-order mark at the start of the file is skipped;
// CR LF line ends load like LF.
//
// Names. Names compare without regard to ASCII case and keep the case of their first
// insertion. Every name fits the fixed areas of the format: a whole entry name (section,
// colon and name) at most kMaxEntryNameBytes, its section part at most
// kMaxSectionNameBytes. A longer name read from a file drops its line (a longer section
// line also drops the setting lines below it, which would otherwise land in the section
// before), and so does a section line whose name holds a colon, which would file its
// settings under another section; a longer name given to dictionary_set raises
// SettingsNameTooLong. A setting name
// that could not be read back as written (empty, holding "=", a line break or a NUL,
// beginning with "[", ";" or "#", beginning or ending with white space) raises
// SettingsNameRefused. Nothing is ever cut.
//
// Line room. A value is written only when its line can be read back whole: the coded value
// fits 3,069 bytes and the whole line, without its line feed, fits 3,071 bytes
// (FitsSettingsFileLine). An entry that does not fit is left out of the written file, so
// callers that must not lose a value ask FitsSettingsFileLine before they store it.
// The reader takes the same limit from the other side: a line longer than 3,071 bytes
// (other than a comment or white space alone), and a setting line whose setting would not
// be written back (its name padded, its value coded), is no setting at all. It is kept in
// keptLines and written again byte for byte, in its section, by every rewrite, and the
// load says on standard error how many lines it kept so.
//
// Ownership and threads: a dictionary is owned by whoever loaded or made it and released
// with iniparser_freedict / dictionary_del (or held in a DictionaryPointer). Nothing here
// locks; the callers (the registry simulator, the protected side files) hold their own lock
// around every call. Texts returned by lookups stay valid until the entry is set again or
// the dictionary is freed.
//
// Example:
//   _dictionary_* d = iniparser_load("/var/opt/ORVClient/orvclient.config");
//   const char* v = iniparser_getstr(d, "client:name");     // null when absent
//   iniparser_setstr(d, "client", nullptr);                  // the section entry
//   iniparser_setstr(d, "client:name", "a b");               // written as a%20b
//   int fd = open(...);
//   iniparser_dump_ini(d, fd);
//   iniparser_freedict(d);

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/ustring.h"

namespace orv::settings {

// The fixed areas of the format (the terminating NUL not counted).
inline constexpr std::size_t kMaxEntryNameBytes = 2047;    // section, colon and name
inline constexpr std::size_t kMaxSectionNameBytes = 1022;  // the section with its colon fits 1 KiB
inline constexpr std::size_t kMaxLuaNameBytes = 1024;      // iniparser_dump_lua's name area
inline constexpr std::size_t kLineBufferBytes = 3072;      // a line: at most 3,071 bytes and LF
inline constexpr std::size_t kValueBufferBytes = 3073;     // a coded or decoded value and NUL
inline constexpr std::size_t kSettingNameFill = 30;        // setting names padded to this

// A name beyond the fixed areas above. Its text says which limit and how long the name was.
class SettingsNameTooLong : public base::DebuggableException {
 public:
  SettingsNameTooLong(const char* what, std::size_t length, std::size_t limit);
  const char* what() const noexcept override { return message_.c_str(); }
  base::UStringRef<base::UTF8> uwhat() const noexcept override;

 private:
  std::string message_;
};

// A setting name that would not read back as written. Its text names the reason.
class SettingsNameRefused : public base::DebuggableException {
 public:
  explicit SettingsNameRefused(const char* reason);
  const char* what() const noexcept override { return message_.c_str(); }
  base::UStringRef<base::UTF8> uwhat() const noexcept override;

 private:
  std::string message_;
};

// One loaded settings file. The fields are those of the format's dictionary; the index maps
// a second, word-at-a-time hash of the case-folded name to its entries, so that lookups
// need not walk the list (it changes nothing about which entry a lookup finds: the first in
// entry order whose name matches).
struct _dictionary_ {
  int32_t entryCount = 0;                             // entries 0 .. entryCount-1 are in use
  int32_t capacity = 0;                               // slots; doubles when a full dictionary grows
  std::vector<std::optional<std::string>> valueList;  // none for a section or an erased value
  std::vector<std::string> keyList;
  std::vector<uint32_t> hashList;

  // index hash -> first entry of that hash; nextSameHash chains the others in entry order.
  std::unordered_map<uint64_t, int32_t> firstOfHash;
  std::vector<int32_t> nextSameHash;

  // Lines of the loaded file that the writer could not write again (see Line room), in file
  // order: the section they were read in ("" before the first) and their bytes without the
  // line feed. Never settings; written back as they are.
  std::vector<std::pair<std::string, std::string>> keptLines;
};

// Frees with dictionary_del.
struct DictionaryDeleter {
  void operator()(_dictionary_* d) const;
};
using DictionaryPointer = std::unique_ptr<_dictionary_, DictionaryDeleter>;

// ---------------------------------------------------------------------------------------
// Reader and writer.

// A new dictionary of the file at the local 8-bit path, or null when it cannot be opened or
// read to its end (errno tells why).
_dictionary_* iniparser_load(const char* path);
// 0 on success; -1 for a null dictionary, a negative descriptor or a failed write.
int iniparser_dump_ini(const _dictionary_* d, int descriptor);
void iniparser_freedict(_dictionary_* d);
// The stored value; null when the name is absent, its value is none or d is null.
const char* iniparser_getstr(const _dictionary_* d, const char* name);
// dictionary_set; always 0.
int iniparser_setstr(_dictionary_* d, const char* name, const char* value);
// 1 when an entry of that name exists, whatever its value; else 0.
int iniparser_find_entry(const _dictionary_* d, const char* name);
// The number of section entries (entries without a colon); -1 for null.
int iniparser_getnsec(const _dictionary_* d);
// The n-th section entry's name, or null.
const char* iniparser_getsecname(const _dictionary_* d, int n);
// The index of the first section entry after position handle (-1 starts at entry 0); -1
// when there is none, when handle is below -1 or d is null.
int iniparser_getnextsection(const _dictionary_* d, int handle);
// 1 and the name of entry handle; 0 when d or name is null or handle is out of range.
int iniparser_getsecname_fromhandle(const _dictionary_* d, int handle, const char** name);
// The first entry after the section entry at handle, up to the next section, whose part
// after the colon equals name (ASCII case ignored): 1 and its value. Else 0.
int iniparser_getnamedvalue(const _dictionary_* d, int handle, const char* name,
                            const char** value);
int iniparser_getint(const _dictionary_* d, const char* name, int notfound);
double iniparser_getdouble(const _dictionary_* d, const char* name, double notfound);
// 1 for a text beginning y Y 1 t T, 0 for n N 0 f F, else notfound.
int iniparser_getboolean(const _dictionary_* d, const char* name, int notfound);
// "[name]=[value]" or "[name]=UNDEF" per entry.
void iniparser_dump(const _dictionary_* d, std::FILE* out);
// "ini={}" then "ini.name='value'" or "ini.name={}", ":" and "/" of names as ".". Entries
// whose names exceed kMaxLuaNameBytes are left out (never cut).
void iniparser_dump_lua(const _dictionary_* d, std::FILE* out);

// ---------------------------------------------------------------------------------------
// Dictionary primitives.

_dictionary_* dictionary_new(int size);
void dictionary_del(_dictionary_* d);
uint32_t dictionary_hash(const char* name);
const char* dictionary_get(const _dictionary_* d, const char* name);
// A name with its hash computed once, for looking it up in several dictionaries.
struct DictionaryName {
  explicit DictionaryName(const std::string& name);
  const std::string& text;
  uint64_t indexHash;
};
// dictionary_get of a prepared name.
const char* dictionary_get(const _dictionary_* d, const DictionaryName& name);
// Replaces the value of an existing entry or appends one; nothing when d or name is null.
// Raises SettingsNameTooLong or SettingsNameRefused (see Names above), changing nothing.
void dictionary_set(_dictionary_* d, const char* name, const char* value);
// The checks of dictionary_set alone: raises SettingsNameTooLong or SettingsNameRefused for a
// name that cannot be stored.
void CheckSettingsEntryName(const char* name);
char dictionary_getchar(const _dictionary_* d, const char* name, char notfound);
int dictionary_getint(const _dictionary_* d, const char* name, int notfound);
double dictionary_getdouble(const _dictionary_* d, const char* name, double notfound);
void dictionary_setint(_dictionary_* d, const char* name, int value);
void dictionary_setdouble(_dictionary_* d, const char* name, double value);
// "empty dictionary" or "%20s\t[%s]" per entry ("UNDEF" for a value of none).
void dictionary_dump(const _dictionary_* d, std::FILE* out);

// ---------------------------------------------------------------------------------------
// Value coding.

// 1 and the coded, NUL-terminated text in out; 0 when it does not fit size bytes.
int EncodeToFileFormat(const char* source, char* out, std::size_t size);
// 1 and the decoded text; 0 on a bad escape, an overflow, a null argument or size 0.
int DecodeFromFileFormat(const char* source, char* out, std::size_t size);
// The first character of text that is not white space (null for null).
const char* strskp(const char* text);
// Removes trailing white space in place; returns text.
char* strcrop(char* text);

// Whether a setting line of that own name (the part after the colon) and value would be
// written and read back whole: the value codes into kValueBufferBytes and the line fits one
// piece of the reader.
bool FitsSettingsFileLine(const char* ownName, const char* value);

}  // namespace orv::settings

#include "foundation/settings/file_format.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "foundation/base/numbers/ascii.h"
#include "foundation/files/open_file.h"
#include "foundation/settings/internal/whole_file_rewrite.h"

namespace orv::settings {

using namespace orv::base;

namespace {

// White space of the format: space, tab, line feed, vertical tab, form feed, carriage return.
bool IsFormatSpace(unsigned char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

unsigned char Lower(unsigned char c) {
  return Ascii::lowercaseTable[c];
}

bool SameNameIgnoringCase(const std::string& a, const char* b, std::size_t bLength) {
  if (a.size() != bLength)
    return false;
  for (std::size_t i = 0; i < bLength; ++i) {
    if (Lower(static_cast<unsigned char>(a[i])) != Lower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

bool IsSection(const std::string& name) {
  return name.find(':') == std::string::npos;
}

// Why a name cannot be stored, or null when it can. The loader drops lines for these
// reasons; dictionary_set raises them.
struct NameProblem {
  enum Kind { kNone, kTooLong, kRefused } kind = kNone;
  const char* what = nullptr;
  std::size_t length = 0;
  std::size_t limit = 0;
};

NameProblem CheckName(const char* name, std::size_t length) {
  NameProblem problem;
  if (length > kMaxEntryNameBytes)
    return {NameProblem::kTooLong, "entry name", length, kMaxEntryNameBytes};
  const char* colon = static_cast<const char*>(std::memchr(name, ':', length));
  std::size_t sectionLength = colon ? std::size_t(colon - name) : length;
  if (sectionLength > kMaxSectionNameBytes)
    return {NameProblem::kTooLong, "section name", sectionLength, kMaxSectionNameBytes};
  for (std::size_t i = 0; i < length; ++i) {
    if (name[i] == '\r' || name[i] == '\n')
      return {NameProblem::kRefused, "a name holds a line break", 0, 0};
  }
  if (colon == nullptr)
    return problem;
  const char* own = colon + 1;
  std::size_t ownLength = length - sectionLength - 1;
  if (ownLength == 0)
    return {NameProblem::kRefused, "a setting name is empty", 0, 0};
  if (std::memchr(own, '=', ownLength) != nullptr)
    return {NameProblem::kRefused, "a setting name holds \"=\"", 0, 0};
  if (own[0] == '[' || own[0] == ';' || own[0] == '#')
    return {NameProblem::kRefused, "a setting name begins with \"[\", \";\" or \"#\"", 0, 0};
  if (IsFormatSpace(static_cast<unsigned char>(own[0])) ||
      IsFormatSpace(static_cast<unsigned char>(own[ownLength - 1])))
    return {NameProblem::kRefused, "a setting name begins or ends with white space", 0, 0};
  return problem;
}

uint32_t HashBytes(const char* name, std::size_t length) {
  uint32_t hash = 0;
  for (std::size_t i = 0; i < length; ++i) {
    unsigned char c = Lower(static_cast<unsigned char>(name[i]));
    // Each byte is widened as a signed char: bytes above 0x7F add as negative numbers.
    hash += static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
    hash += hash << 10;
    hash ^= hash >> 6;
  }
  hash += hash << 3;
  hash ^= hash >> 11;
  hash += hash << 15;
  return hash;
}

// The eight bytes of a word with A..Z lowered, all at once; bytes above 0x7F stay.
uint64_t FoldWord(uint64_t w) {
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  uint64_t seven = w & ~kHigh;
  uint64_t atLeastA = seven + 0x3F3F3F3F3F3F3F3Full;  // bit 7 set from 0x41 on
  uint64_t aboveZ = seven + 0x2525252525252525ull;    // bit 7 set from 0x5B on
  uint64_t upper = atLeastA & ~aboveZ & ~w & kHigh;
  return w | (upper >> 2);
}

// The index's hash: the case-folded name, eight bytes a step.
uint64_t IndexHash(const char* name, std::size_t length) {
  uint64_t hash = 0x9E3779B97F4A7C15ull ^ length;
  std::size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    uint64_t word;
    std::memcpy(&word, name + i, 8);
    hash = (hash ^ FoldWord(word)) * 0xFF51AFD7ED558CCDull;
    hash ^= hash >> 29;
  }
  if (i < length) {
    uint64_t word = 0;
    std::memcpy(&word, name + i, length - i);
    hash = (hash ^ FoldWord(word)) * 0xFF51AFD7ED558CCDull;
    hash ^= hash >> 29;
  }
  return hash;
}

int32_t FindEntry(const _dictionary_* d, const char* name, std::size_t length, uint64_t indexHash) {
  auto found = d->firstOfHash.find(indexHash);
  if (found == d->firstOfHash.end())
    return -1;
  for (int32_t i = found->second; i != -1; i = d->nextSameHash[i]) {
    const std::string& key = d->keyList[i];
    if ((key.size() == length && std::memcmp(key.data(), name, length) == 0) ||
        SameNameIgnoringCase(key, name, length))
      return i;
  }
  return -1;
}

int32_t FindEntry(const _dictionary_* d, const char* name) {
  std::size_t length = std::strlen(name);
  return FindEntry(d, name, length, IndexHash(name, length));
}

void Append(_dictionary_* d, const char* name, std::size_t length, uint64_t indexHash,
            const char* value) {
  if (d->entryCount == d->capacity)
    d->capacity *= 2;
  int32_t index = d->entryCount++;
  d->keyList.emplace_back(name, length);
  d->valueList.emplace_back(value ? std::optional<std::string>(value) : std::nullopt);
  d->hashList.push_back(HashBytes(name, length));
  d->nextSameHash.push_back(-1);
  auto [slot, inserted] = d->firstOfHash.try_emplace(indexHash, index);
  if (!inserted) {
    int32_t last = slot->second;
    while (d->nextSameHash[last] != -1)
      last = d->nextSameHash[last];
    d->nextSameHash[last] = index;
  }
}

// Stores without the name checks; the callers have checked.
void Set(_dictionary_* d, const char* name, std::size_t length, const char* value) {
  uint64_t indexHash = IndexHash(name, length);
  int32_t i = FindEntry(d, name, length, indexHash);
  if (i >= 0) {
    d->valueList[i] = value ? std::optional<std::string>(value) : std::nullopt;
    return;
  }
  Append(d, name, length, indexHash, value);
}

// The part of a setting's name after its first colon.
const char* OwnName(const std::string& key) {
  return key.c_str() + key.find(':') + 1;
}

std::size_t SettingLineLength(std::size_t ownLength, std::size_t codedLength) {
  return std::max(ownLength, kSettingNameFill) + 3 + codedLength;
}

// The coded value when its line fits the reader's piece; nullopt otherwise.
std::optional<std::string> CodedForLine(std::size_t lineRest, const std::string& value) {
  char coded[kValueBufferBytes];
  if (!EncodeToFileFormat(value.c_str(), coded, sizeof coded))
    return std::nullopt;
  std::size_t n = std::strlen(coded);
  if (lineRest + n > kLineBufferBytes - 1)
    return std::nullopt;
  return std::string(coded, n);
}

// A file is written whole; one that would begin with the bytes of a byte-order mark (a name
// or kept line that begins so) begins with a blank line, so the reader keeps those bytes.
int WriteOut(int descriptor, std::string& out) {
  if (out.compare(0, 3, "\xEF\xBB\xBF") == 0)
    out.insert(0, 1, '\n');
  return WriteAllBytes(descriptor, out.data(), out.size()) ? 0 : -1;
}

std::string LowerCopy(const char* p, std::size_t n) {
  std::string s(p, n);
  for (char& c : s)
    c = static_cast<char>(Lower(static_cast<unsigned char>(c)));
  return s;
}

enum class LineRead { kDone, kUnwritable };

// One line (at most 3,071 bytes and its line feed) of a file being loaded. section is the
// current section; sectionRefused is set while the lines below a refused section line are
// dropped. kUnwritable, and nothing stored, for a setting the writer could not write back.
LineRead ParseLine(_dictionary_* d, const char* line, std::string& section, bool& sectionRefused) {
  const char* p = strskp(line);
  if (*p == '\0' || *p == ';' || *p == '#')
    return LineRead::kDone;

  if (p[0] == '[' && p[1] != '\0' && p[1] != '\r' && p[1] != '\n') {
    const char* start = p + 1;
    const char* end = start;
    while (*end != '\0' && *end != '\r' && *end != '\n')
      ++end;
    const char* lastBracket = nullptr;
    for (const char* q = start; q < end; ++q) {
      if (*q == ']')
        lastBracket = q;
    }
    if (lastBracket)
      end = lastBracket;
    std::string name(start, end);
    // The first colon of an entry name ends its section, so a section named with a colon
    // could only file its settings under another section.
    if (name.find(':') != std::string::npos ||
        CheckName(name.data(), name.size()).kind != NameProblem::kNone) {
      sectionRefused = true;
      return LineRead::kDone;
    }
    Set(d, name.data(), name.size(), nullptr);
    section = std::move(name);
    sectionRefused = false;
    return LineRead::kDone;
  }

  // name = value: the name up to the first "=" (at least one byte), white space, then the
  // value in double quotes (at least one byte; the closing quote may be missing) or the rest
  // of the line up to its line feed (at least one byte).
  const char* equals = std::strchr(p, '=');
  if (equals == nullptr || equals == p)
    return LineRead::kDone;
  std::string key(p, equals);
  const char* v = equals + 1;
  while (IsFormatSpace(static_cast<unsigned char>(*v)))
    ++v;
  std::string value;
  if (v[0] == '"' && v[1] != '\0' && v[1] != '"') {
    const char* close = std::strchr(v + 1, '"');
    value.assign(v + 1, close ? close : v + 1 + std::strlen(v + 1));
  } else if (*v != '\0') {
    const char* lineFeed = std::strchr(v, '\n');
    value.assign(v, lineFeed ? lineFeed : v + std::strlen(v));
  } else {
    return LineRead::kDone;
  }
  if (sectionRefused)
    return LineRead::kDone;

  strcrop(key.data());
  key.resize(std::strlen(key.c_str()));
  // The trailing white space goes first, so that a CR LF line holding "" reads empty like
  // an LF line does.
  value.resize(std::strlen(strcrop(value.data())));
  if (value == "\"\"" || value == "''")
    value.clear();

  char decoded[kValueBufferBytes];
  if (!DecodeFromFileFormat(value.c_str(), decoded, sizeof decoded))
    return LineRead::kDone;
  std::string name = section + ":" + key;
  if (CheckName(name.data(), name.size()).kind != NameProblem::kNone)
    return LineRead::kDone;
  // The writer pads names in sections; lines before any section are written unpadded.
  std::size_t lineRest = section.empty() ? key.size() + 3 : SettingLineLength(key.size(), 0);
  if (!CodedForLine(lineRest, decoded))
    return LineRead::kUnwritable;
  Set(d, name.data(), name.size(), decoded);
  return LineRead::kDone;
}

bool IsCommentOrBlank(const std::string& line) {
  const char* p = strskp(line.c_str());
  return *p == '\0' || *p == ';' || *p == '#';
}

// Kept lines, each with its line feed.
void AppendKeptLines(std::string& out, const std::vector<const std::string*>& lines) {
  for (const std::string* line : lines) {
    out += *line;
    out += '\n';
  }
}

}  // namespace

SettingsNameTooLong::SettingsNameTooLong(const char* what, std::size_t length, std::size_t limit)
    : message_(std::string("Settings ") + what + " too long: " + std::to_string(length) +
               " bytes, at most " + std::to_string(limit) + " allowed") {}

UStringRef<UTF8> SettingsNameTooLong::uwhat() const noexcept {
  const auto* p = reinterpret_cast<const uint8_t*>(message_.data());
  return UStringRef<UTF8>(p, p + message_.size());
}

SettingsNameRefused::SettingsNameRefused(const char* reason)
    : message_(std::string("Settings name refused: ") + reason) {}

UStringRef<UTF8> SettingsNameRefused::uwhat() const noexcept {
  const auto* p = reinterpret_cast<const uint8_t*>(message_.data());
  return UStringRef<UTF8>(p, p + message_.size());
}

void DictionaryDeleter::operator()(_dictionary_* d) const {
  dictionary_del(d);
}

// ---------------------------------------------------------------------------------------
// Dictionary primitives.

_dictionary_* dictionary_new(int size) {
  auto* d = new _dictionary_;
  d->capacity = size > 0 ? size : 128;
  return d;
}

void dictionary_del(_dictionary_* d) {
  delete d;
}

uint32_t dictionary_hash(const char* name) {
  return name ? HashBytes(name, std::strlen(name)) : HashBytes("", 0);
}

const char* dictionary_get(const _dictionary_* d, const char* name) {
  if (d == nullptr || name == nullptr)
    return nullptr;
  int32_t i = FindEntry(d, name);
  if (i < 0 || !d->valueList[i])
    return nullptr;
  return d->valueList[i]->c_str();
}

void CheckSettingsEntryName(const char* name) {
  NameProblem problem = CheckName(name, std::strlen(name));
  if (problem.kind == NameProblem::kTooLong)
    throw SettingsNameTooLong(problem.what, problem.length, problem.limit);
  if (problem.kind == NameProblem::kRefused)
    throw SettingsNameRefused(problem.what);
}

DictionaryName::DictionaryName(const std::string& name)
    : text(name), indexHash(IndexHash(name.data(), name.size())) {}

const char* dictionary_get(const _dictionary_* d, const DictionaryName& name) {
  if (d == nullptr)
    return nullptr;
  int32_t i = FindEntry(d, name.text.data(), name.text.size(), name.indexHash);
  if (i < 0 || !d->valueList[i])
    return nullptr;
  return d->valueList[i]->c_str();
}

void dictionary_set(_dictionary_* d, const char* name, const char* value) {
  if (d == nullptr || name == nullptr)
    return;
  CheckSettingsEntryName(name);
  Set(d, name, std::strlen(name), value);
}

char dictionary_getchar(const _dictionary_* d, const char* name, char notfound) {
  const char* v = dictionary_get(d, name);
  return v ? v[0] : notfound;
}

int dictionary_getint(const _dictionary_* d, const char* name, int notfound) {
  const char* v = dictionary_get(d, name);
  if (v == nullptr)
    return notfound;
  long n = std::strtol(v, nullptr, 10);
  return n > INT_MAX ? INT_MAX : n < INT_MIN ? INT_MIN : int(n);
}

double dictionary_getdouble(const _dictionary_* d, const char* name, double notfound) {
  const char* v = dictionary_get(d, name);
  return v ? std::strtod(v, nullptr) : notfound;
}

void dictionary_setint(_dictionary_* d, const char* name, int value) {
  char text[32];
  std::snprintf(text, sizeof text, "%d", value);
  dictionary_set(d, name, text);
}

void dictionary_setdouble(_dictionary_* d, const char* name, double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", value);
  dictionary_set(d, name, text);
}

void dictionary_dump(const _dictionary_* d, std::FILE* out) {
  if (d == nullptr || out == nullptr)
    return;
  if (d->entryCount == 0) {
    std::fprintf(out, "empty dictionary\n");
    return;
  }
  for (int32_t i = 0; i < d->entryCount; ++i) {
    std::fprintf(out, "%20s\t[%s]\n", d->keyList[i].c_str(),
                 d->valueList[i] ? d->valueList[i]->c_str() : "UNDEF");
  }
}

// ---------------------------------------------------------------------------------------
// Reader and writer.

_dictionary_* iniparser_load(const char* path) {
  int descriptor = files::UnixPlatform::RETRY_open(path, O_RDONLY | O_CLOEXEC);
  if (descriptor < 0)
    return nullptr;
  // A folder opens, but holds no text to read.
  struct stat status;
  if (::fstat(descriptor, &status) != 0 || S_ISDIR(status.st_mode)) {
    files::UnixPlatform::RETRY_close(descriptor);
    return nullptr;
  }
  std::FILE* file = ::fdopen(descriptor, "r");
  if (file == nullptr) {
    files::UnixPlatform::RETRY_close(descriptor);
    return nullptr;
  }
  DictionaryPointer d(dictionary_new(0));
  std::string section;
  bool sectionRefused = false;
  std::size_t number = 0;
  std::size_t firstKept = 0;
  char* buffer = nullptr;
  std::size_t capacity = 0;
  try {
    for (ssize_t n; (n = ::getline(&buffer, &capacity, file)) != -1;) {
      std::string line(buffer, std::size_t(n));
      if (number++ == 0 && line.compare(0, 3, "\xEF\xBB\xBF") == 0)
        line.erase(0, 3);
      if (!line.empty() && line.back() == '\n')
        line.pop_back();
      bool keep =
          line.size() > kLineBufferBytes - 1
              ? !IsCommentOrBlank(line)
              : ParseLine(d.get(), line.c_str(), section, sectionRefused) == LineRead::kUnwritable;
      if (keep) {
        if (d->keptLines.empty())
          firstKept = number;
        d->keptLines.emplace_back(section, std::move(line));
      }
    }
  } catch (...) {
    std::free(buffer);
    std::fclose(file);
    throw;
  }
  std::free(buffer);
  // A read that failed part way is no end of the file: the settings after it are unknown,
  // and a dictionary of those before it, written back, would lose the rest.
  if (std::ferror(file)) {
    const int error = errno;
    std::fclose(file);
    errno = error;
    return nullptr;
  }
  std::fclose(file);
  if (!d->keptLines.empty())
    std::fprintf(stderr,
                 "Settings file %s: %zu line(s) too long to be written back (the first is line "
                 "%zu) are not read and are kept as they are\n",
                 path, d->keptLines.size(), firstKept);
  return d.release();
}

int iniparser_dump_ini(const _dictionary_* d, int descriptor) {
  if (d == nullptr || descriptor < 0)
    return -1;
  std::string out;
  if (iniparser_getnsec(d) < 1) {
    for (int32_t i = 0; i < d->entryCount; ++i) {
      if (!d->valueList[i])
        continue;
      // Entries read before any section line carry an empty section ("" and the colon);
      // their line is the name alone, which reads back as the same entry.
      const std::string& key = d->keyList[i];
      std::string name = key[0] == ':' ? key.substr(1) : key;
      std::optional<std::string> coded = CodedForLine(name.size() + 3, *d->valueList[i]);
      if (!coded)
        continue;
      out += name;
      out += " = ";
      out += *coded;
      out += '\n';
    }
    for (const auto& kept : d->keptLines) {
      out += kept.second;
      out += '\n';
    }
    return WriteOut(descriptor, out);
  }

  std::unordered_map<std::string, std::vector<const std::string*>> kept;
  for (const auto& [section, line] : d->keptLines)
    kept[LowerCopy(section.data(), section.size())].push_back(&line);
  if (auto orphans = kept.find(""); orphans != kept.end())
    AppendKeptLines(out, orphans->second);

  // The members of each section, in entry order: the entries whose part before the first
  // colon is the section's name (ASCII case ignored).
  std::unordered_map<std::string, std::vector<int32_t>> members;
  for (int32_t i = 0; i < d->entryCount; ++i) {
    const std::string& key = d->keyList[i];
    std::size_t colon = key.find(':');
    if (colon != std::string::npos)
      members[LowerCopy(key.data(), colon)].push_back(i);
  }
  bool anyHeader = false;
  for (int32_t s = 0; s < d->entryCount; ++s) {
    const std::string& section = d->keyList[s];
    if (!IsSection(section))
      continue;
    std::string lower = LowerCopy(section.data(), section.size());
    auto found = members.find(lower);
    auto keptHere = lower.empty() ? kept.end() : kept.find(lower);
    if (found == members.end() && keptHere == kept.end())
      continue;
    bool headerWritten = false;
    static const std::vector<int32_t> kNone;
    for (int32_t i : found == members.end() ? kNone : found->second) {
      if (!d->valueList[i])
        continue;
      const char* own = OwnName(d->keyList[i]);
      std::size_t ownLength = std::strlen(own);
      std::optional<std::string> coded =
          CodedForLine(SettingLineLength(ownLength, 0), *d->valueList[i]);
      if (!coded)
        continue;
      if (!headerWritten) {
        out += "\n[";
        out += section;
        out += "]\n";
        headerWritten = true;
      }
      out.append(own, ownLength);
      if (ownLength < kSettingNameFill)
        out.append(kSettingNameFill - ownLength, ' ');
      out += " = ";
      out += *coded;
      out += '\n';
    }
    if (keptHere != kept.end()) {
      if (!headerWritten) {
        out += "\n[";
        out += section;
        out += "]\n";
      }
      AppendKeptLines(out, keptHere->second);
    }
    anyHeader = anyHeader || headerWritten || keptHere != kept.end();
  }
  // The blank line that ends the last section. Kept lines before any section and no section
  // written read back as a file without sections, which is written without it.
  if (anyHeader || out.empty())
    out += '\n';
  return WriteOut(descriptor, out);
}

void iniparser_freedict(_dictionary_* d) {
  dictionary_del(d);
}

const char* iniparser_getstr(const _dictionary_* d, const char* name) {
  return dictionary_get(d, name);
}

int iniparser_setstr(_dictionary_* d, const char* name, const char* value) {
  dictionary_set(d, name, value);
  return 0;
}

int iniparser_find_entry(const _dictionary_* d, const char* name) {
  if (d == nullptr || name == nullptr)
    return 0;
  return FindEntry(d, name) >= 0 ? 1 : 0;
}

int iniparser_getnsec(const _dictionary_* d) {
  if (d == nullptr)
    return -1;
  int n = 0;
  for (int32_t i = 0; i < d->entryCount; ++i)
    n += IsSection(d->keyList[i]) ? 1 : 0;
  return n;
}

const char* iniparser_getsecname(const _dictionary_* d, int n) {
  if (d == nullptr || n < 0)
    return nullptr;
  for (int32_t i = 0; i < d->entryCount; ++i) {
    if (IsSection(d->keyList[i]) && n-- == 0)
      return d->keyList[i].c_str();
  }
  return nullptr;
}

int iniparser_getnextsection(const _dictionary_* d, int handle) {
  if (d == nullptr || handle < -1)
    return -1;
  for (int32_t i = handle + 1; i < d->entryCount; ++i) {
    if (IsSection(d->keyList[i]))
      return i;
  }
  return -1;
}

int iniparser_getsecname_fromhandle(const _dictionary_* d, int handle, const char** name) {
  if (d == nullptr || name == nullptr || handle < 0 || handle >= d->entryCount)
    return 0;
  *name = d->keyList[handle].c_str();
  return 1;
}

int iniparser_getnamedvalue(const _dictionary_* d, int handle, const char* name,
                            const char** value) {
  if (d == nullptr || value == nullptr || name == nullptr || handle < 0 || handle >= d->entryCount)
    return 0;
  std::size_t length = std::strlen(name);
  for (int32_t i = handle + 1; i < d->entryCount; ++i) {
    const std::string& key = d->keyList[i];
    if (IsSection(key))
      break;
    const char* own = OwnName(key);
    if (SameNameIgnoringCase(std::string(own), name, length)) {
      *value = d->valueList[i] ? d->valueList[i]->c_str() : nullptr;
      return 1;
    }
  }
  return 0;
}

int iniparser_getint(const _dictionary_* d, const char* name, int notfound) {
  return dictionary_getint(d, name, notfound);
}

double iniparser_getdouble(const _dictionary_* d, const char* name, double notfound) {
  return dictionary_getdouble(d, name, notfound);
}

int iniparser_getboolean(const _dictionary_* d, const char* name, int notfound) {
  const char* v = iniparser_getstr(d, name);
  if (v == nullptr)
    return notfound;
  switch (v[0]) {
    case 'y':
    case 'Y':
    case '1':
    case 't':
    case 'T':
      return 1;
    case 'n':
    case 'N':
    case '0':
    case 'f':
    case 'F':
      return 0;
    default:
      return notfound;
  }
}

void iniparser_dump(const _dictionary_* d, std::FILE* out) {
  if (d == nullptr || out == nullptr)
    return;
  for (int32_t i = 0; i < d->entryCount; ++i) {
    if (d->valueList[i])
      std::fprintf(out, "[%s]=[%s]\n", d->keyList[i].c_str(), d->valueList[i]->c_str());
    else
      std::fprintf(out, "[%s]=UNDEF\n", d->keyList[i].c_str());
  }
}

void iniparser_dump_lua(const _dictionary_* d, std::FILE* out) {
  if (d == nullptr || out == nullptr)
    return;
  std::fprintf(out, "ini={}\n");
  for (int32_t i = 0; i < d->entryCount; ++i) {
    if (d->keyList[i].size() > kMaxLuaNameBytes)
      continue;
    std::string name = d->keyList[i];
    std::replace(name.begin(), name.end(), ':', '.');
    std::replace(name.begin(), name.end(), '/', '.');
    if (d->valueList[i])
      std::fprintf(out, "ini.%s='%s'\n", name.c_str(), d->valueList[i]->c_str());
    else
      std::fprintf(out, "ini.%s={}\n", name.c_str());
  }
}

// ---------------------------------------------------------------------------------------
// Value coding.

int EncodeToFileFormat(const char* source, char* out, std::size_t size) {
  static const char kDigits[] = "0123456789ABCDEF";
  if (source == nullptr || out == nullptr || size < 4)
    return 0;
  if (*source == '\0') {
    out[0] = '"';
    out[1] = '"';
    out[2] = '\0';
    return 1;
  }
  // Two single quotes alone would read back as the empty value.
  if (std::strcmp(source, "''") == 0) {
    if (size < 7)
      return 0;
    std::memcpy(out, "%27%27", 7);
    return 1;
  }
  std::size_t at = 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(source);
  for (; *p != '\0' && at < size - 3; ++p) {
    unsigned char c = *p;
    if (c == '%' || c == '"' || c <= 0x20 || c >= 0x80) {
      out[at++] = '%';
      out[at++] = kDigits[c >> 4];
      out[at++] = kDigits[c & 0x0F];
    } else {
      out[at++] = static_cast<char>(c);
    }
  }
  if (*p != '\0' || at >= size - 3)
    return 0;
  out[at] = '\0';
  return 1;
}

int DecodeFromFileFormat(const char* source, char* out, std::size_t size) {
  if (source == nullptr || out == nullptr || size == 0)
    return 0;
  const ByteSet& hex = Ascii::HexDigits();
  std::size_t at = 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(source);
  while (*p != '\0' && at < size - 1) {
    if (*p != '%') {
      out[at++] = static_cast<char>(*p++);
      continue;
    }
    // The NUL that ends the text is no hexadecimal digit, so p[2] is only read after p[1]
    // was one.
    if (!hex.Contains(p[1]) || !hex.Contains(p[2]))
      return 0;
    out[at++] = static_cast<char>(Ascii::HexDigitValue(p[1]) * 16 + Ascii::HexDigitValue(p[2]));
    p += 3;
  }
  if (*p != '\0')
    return 0;
  out[at] = '\0';
  return 1;
}

const char* strskp(const char* text) {
  if (text == nullptr)
    return nullptr;
  while (*text != '\0' && IsFormatSpace(static_cast<unsigned char>(*text)))
    ++text;
  return text;
}

char* strcrop(char* text) {
  if (text == nullptr)
    return nullptr;
  std::size_t n = std::strlen(text);
  while (n > 0 && IsFormatSpace(static_cast<unsigned char>(text[n - 1])))
    --n;
  text[n] = '\0';
  return text;
}

bool FitsSettingsFileLine(const char* ownName, const char* value) {
  if (ownName == nullptr || value == nullptr)
    return false;
  return CodedForLine(SettingLineLength(std::strlen(ownName), 0), std::string(value)).has_value();
}

}  // namespace orv::settings

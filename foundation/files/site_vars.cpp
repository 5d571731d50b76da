#include "foundation/files/site_vars.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "foundation/base/errors/exception_pl.h"  // FormatError
#include "foundation/base/numbers/ascii.h"
#include "foundation/base/numbers/stringy.h"
#include "foundation/files/file_errors.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/open_file.h"
#include "foundation/files/stored_vocabulary.h"
#include "foundation/files/unique_names.h"

namespace orv::files {

using namespace orv::base;

namespace {

char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool EqualNoCase(const char* a, size_t aLength, const char* b, size_t bLength) {
  if (aLength != bLength)
    return false;
  for (size_t i = 0; i < aLength; ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i]))
      return false;
  }
  return true;
}

bool SameBytes(const AutoUString<UTF8>& read, const UStringRef<UTF8>& stamp) {
  return read.SizeInUnits() == stamp.SizeInUnits() &&
         std::memcmp(read.begin(), stamp.begin(), stamp.SizeInUnits()) == 0;
}

uint32_t ReadNumber(FileReader& reader) {
  unsigned char bytes[4];
  reader >> Data(bytes, sizeof bytes);
  uint32_t value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

void WriteNumber(FileWriter& writer, uint32_t value) {
  unsigned char bytes[4];
  std::memcpy(bytes, &value, sizeof value);
  writer << ConstData(bytes, sizeof bytes);
}

// Whether data of length bytes holds exactly `count` whole pairs and nothing but whole
// pairs, so that the walks, which go by NUL bytes, never leave it.
bool HoldsPairs(const char* data, uint32_t length, uint32_t count) {
  if (length == 0)
    return count == 0;
  if (data[length - 1] != '\0')
    return false;
  uint64_t nuls = 0;
  for (uint32_t i = 0; i < length; ++i)
    nuls += data[i] == '\0';
  // The loop walks the data and the look-ups walk count pairs: both must see the same pairs.
  return nuls % 2 == 0 && uint64_t(count) == nuls / 2;
}

// Makes the folder entry of a rename durable; a failure here loses nothing already written.
void FlushFolder(const FileLocation& folder) {
  AutoUString<Local8Bit> path = folder.LibPath();
  int fd = UnixPlatform::RETRY_open(reinterpret_cast<const char*>(path.begin()),
                                    O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd == -1)
    return;
  (void)fsync(fd);
  UnixPlatform::RETRY_close(fd);
}

}  // namespace

ProfileVars::ProfileVars(const FileLocation& file) : file_(file) {
  Load();
}

ProfileVars::ProfileVars(const ProfileVars& other)
    : file_(other.file_), length_(other.length_), count_(other.count_), loaded_(other.loaded_) {
  if (other.data_ != nullptr) {
    data_.reset(new char[length_]);
    std::memcpy(data_.get(), other.data_.get(), length_);
  }
}

ProfileVars::~ProfileVars() = default;

void ProfileVars::Clear() {
  data_.reset();
  length_ = 0;
  count_ = 0;
}

void ProfileVars::Load() {
  Clear();
  loaded_ = false;
  try {
    FileReadingPath path(file_, false);
    FileReader reader(path, 0);
    if (!SameBytes(ReadUTF8File(reader), FILESTR_SITEVARS))
      return;
    if (!SameBytes(ReadUTF8File(reader), FILESTR_SITEVARS_VERSION))
      return;
    uint32_t length = ReadNumber(reader);
    uint32_t count = ReadNumber(reader);
    // A damaged length must not make us allocate more than the file could hold.
    uint64_t size = path.Length();
    if (reader.Position() > size || length > size - reader.Position())
      return;
    std::unique_ptr<char[]> data;
    if (length != 0) {
      data.reset(new char[length]);
      reader >> orv::base::Data(data.get(), length);
    }
    if (!HoldsPairs(data.get(), length, count))
      return;
    data_ = std::move(data);
    length_ = length;
    count_ = count;
    loaded_ = true;
  } catch (const std::exception&) {
    Clear();
    loaded_ = false;
  }
}

void ProfileVars::Save() {
  FileLocation folder = file_.Parent();
  FileLocation temporary = CreateUniqueFileLocation(folder, file_.Name().NameURef());
  try {
    // The file keeps the mode a plainly created file gets (mkstemp makes 0600).
    UnixPlatform::Chmod(temporary, 0666 & ~unsigned(UnixPlatform::CurrentFileCreationMask()));
    FileWritingPath path(temporary, OpenExistingFile);
    FileWriter writer(path, 0);
    WriteUTF8File(FILESTR_SITEVARS, writer);
    WriteUTF8File(FILESTR_SITEVARS_VERSION, writer);
    WriteNumber(writer, length_);
    WriteNumber(writer, count_);
    if (length_ != 0)
      writer << ConstData(data_.get(), length_);
    path.Flush();
    path.Close();
    AutoUString<Local8Bit> from = temporary.LibPath();
    AutoUString<Local8Bit> to = file_.LibPath();
    // rename replaces the old file in one step (and a link at its place, never the link's
    // target).
    if (::rename(reinterpret_cast<const char*>(from.begin()),
                 reinterpret_cast<const char*>(to.begin())) != 0)
      ThrowFileError(file_, errno);
  } catch (...) {
    try {
      ForceNonexistence(temporary);
    } catch (...) {
      // The save's own error is the one to report.
    }
    throw;
  }
  FlushFolder(folder);
}

void ProfileVars::NewValues(const char* text, unsigned long length) {
  Clear();
  loaded_ = true;
  if (length == 0 || text == nullptr) {
    Save();
    return;
  }
  // The length and the count are 32-bit in the file.
  if (length >= 0xFFFFFFFFul)
    throw FormatError();
  // Raw NUL bytes are dropped before decoding, as a decoded one is: a NUL kept in the data
  // would end a name or value early and leave a pair the walks read past.
  std::string input;
  input.reserve(length);
  for (unsigned long i = 0; i < length; ++i) {
    if (text[i] != '\0')
      input += text[i];
  }
  length = input.size();
  text = input.data();
  std::unique_ptr<char[]> data(new char[length + 1]);
  char* out = data.get();
  char* nameStart = out;
  uint32_t count = 0;
  bool inValue = false;
  for (unsigned long i = 0; i < length; ++i) {
    char c = text[i];
    if (c == '+') {
      *out++ = ' ';
    } else if (!inValue) {
      if (c == '=') {
        *out++ = '\0';
        inValue = true;
      } else {
        *out++ = c;
      }
    } else if (c == '&') {
      *out++ = '\0';
      ++count;
      inValue = false;
      nameStart = out;
    } else if (c == '%') {
      if (length - i - 1 < 2)
        break;
      unsigned char high = static_cast<unsigned char>(text[i + 1]);
      unsigned char low = static_cast<unsigned char>(text[i + 2]);
      i += 2;
      char decoded = char((Ascii::HexDigitValue(high) << 4) + Ascii::HexDigitValue(low));
      // A NUL inside a value would split its pair; a quote is never kept.
      if (decoded != '"' && decoded != '\0')
        *out++ = decoded;
    } else {
      *out++ = c;
    }
  }
  if (inValue) {
    *out++ = '\0';
    ++count;
  } else {
    out = nameStart;  // a name without "=" after the last "&"
  }
  length_ = uint32_t(out - data.get());
  count_ = count;
  if (length_ != 0)
    data_ = std::move(data);
  Save();
}

const char* ProfileVars::NextPair(const char* p) const {
  const char* end = DataEnd();
  p += std::strlen(p) + 1;  // the name
  if (p >= end)
    return end;
  p += std::strlen(p) + 1;  // the value
  return p < end ? p : end;
}

const char* ProfileVars::GetValue(const char* name) const {
  if (data_ == nullptr || name == nullptr)
    return nullptr;
  const size_t wanted = std::strlen(name);
  const char* p = data_.get();
  for (uint32_t i = 0; i < count_ && p < DataEnd(); ++i, p = NextPair(p)) {
    size_t n = std::strlen(p);
    if (EqualNoCase(p, n, name, wanted))
      return p + n + 1;
  }
  return nullptr;
}

bool ProfileVars::HaveValue(const char* name) const {
  return GetValue(name) != nullptr;
}

bool ProfileVars::MatchesMultiList(const char* name, const char* value) const {
  if (data_ == nullptr || name == nullptr || value == nullptr)
    return false;
  const size_t wanted = std::strlen(name);
  const char* p = data_.get();
  for (uint32_t i = 0; i < count_ && p < DataEnd(); ++i, p = NextPair(p)) {
    size_t n = std::strlen(p);
    if (EqualNoCase(p, n, name, wanted) && std::strcmp(p + n + 1, value) == 0)
      return true;
  }
  return false;
}

bool ProfileVars::GetNameAndValue(const char* previousValue, const char*& name,
                                  const char*& value) const {
  if (data_ == nullptr)
    return false;
  const char* p = data_.get();
  if (previousValue != nullptr) {
    if (previousValue < data_.get() || previousValue >= DataEnd())
      return false;
    p = previousValue + std::strlen(previousValue) + 1;
  }
  if (p >= DataEnd())
    return false;
  name = p;
  value = p + std::strlen(p) + 1;
  return true;
}

bool ProfileVars::GetNameAndValue(const char* wanted, unsigned long nameLength,
                                  const char* previousValue, const char*& name,
                                  const char*& value) const {
  const char* v = previousValue;
  const char* n = nullptr;
  while (GetNameAndValue(v, n, v)) {
    if (EqualNoCase(n, std::strlen(n), wanted, nameLength)) {
      name = n;
      value = v;
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------------------

ProfileVarsLoop::ProfileVarsLoop(const ProfileVars& vars) : vars_(vars) {
  Start();
}

void ProfileVarsLoop::Start() {
  cursor_ = vars_.Data();
}

void ProfileVarsLoop::End() {
  cursor_ = vars_.Data() == nullptr ? nullptr : vars_.Data() + vars_.Length();
}

bool ProfileVarsLoop::Unfinished() const {
  return cursor_ != nullptr && cursor_ < vars_.Data() + vars_.Length();
}

ProfileVarsLoop& ProfileVarsLoop::operator++() {
  if (Unfinished()) {
    const char* end = vars_.Data() + vars_.Length();
    const char* p = cursor_ + std::strlen(cursor_) + 1;
    if (p < end)
      p += std::strlen(p) + 1;
    cursor_ = p < end ? p : end;
  }
  return *this;
}

ProfileVarsLoop ProfileVarsLoop::operator++(int) {
  ProfileVarsLoop before(*this);
  ++*this;
  return before;
}

const char* ProfileVarsLoop::Name() const {
  return Unfinished() ? cursor_ : "";
}

const char* ProfileVarsLoop::Value() const {
  return Unfinished() ? cursor_ + std::strlen(cursor_) + 1 : "";
}

}  // namespace orv::files

#pragma once

// ProfileVars: a site's variables, an ordered list of name and value pairs kept in the
// site's variables file ("SiteVars", cRESERVED_SITE_PROFILE, in the site folder).
// ProfileVarsLoop walks the pairs.
//
// New values arrive as one text in the URL form encoding ("a=1&b=two+words&c=%2f"), are
// decoded into the list and saved at once. A name may occur in several pairs (a multi-list).
// Names are looked up without regard to ASCII case; values are compared byte for byte.
//
// Decoding (NewValues), byte by byte in two states from the name state:
//   name    "+" is a space, "=" ends the name; every other byte ("%" and "&" too) is kept
//   value   "+" is a space, "&" ends the pair; "%" and two characters is the byte of those
//           two hexadecimal digits, except that a decoded double quote or NUL is dropped;
//           "%" with fewer than two characters after it ends the input
// A value at the end of the input ends its pair; a name never given an "=" is dropped.
// Raw NUL bytes in the input are dropped before decoding (names and values hold no NUL).
//
// The file (integers in the machine's byte order):
//   string item ">PragSite Vars File", string item ">Version 1.0.1" (WriteUTF8File),
//   4 bytes data length, 4 bytes pair count, the data: each pair as name, NUL, value, NUL.
//
// Contracts:
// - Load never fails: a missing, foreign or damaged file (a bad stamp, a short file, a
//   length beyond the file, data that does not hold the pairs its count claims) gives an
//   empty list.
// - Save writes a new file next to the old one (a unique name in the same folder), flushes
//   it to the disk and renames it over the old one, so the variables file is at every
//   moment either the old or the new one, whole. A failure removes the new file, leaves the
//   old one as it was and passes the file error on (foundation/files/file_errors.h).
// - The pointers the lookups return point into this object's data and stay valid until
//   the next Load or NewValues, or the object's destruction.
// - An object reads its file once when made and writes it on every NewValues; it does not
//   notice later changes of the file. One thread at a time.
//
// Example:
//   ProfileVars vars(siteFolder.Child(U8(cRESERVED_SITE_PROFILE)));
//   const char text[] = "os=linux&Path=%2fopt&os=solaris";
//   vars.NewValues(text, sizeof text - 1);
//   vars.GetValue("PATH");                       // "/opt"
//   vars.MatchesMultiList("os", "solaris");      // true
//   for (ProfileVarsLoop loop(vars); loop.Unfinished(); ++loop)
//     Use(loop.Name(), loop.Value());            // os linux, Path /opt, os solaris

#include <cstdint>
#include <memory>

#include "foundation/files/file_location.h"

namespace orv::files {

class ProfileVars {
 public:
  // Stores the location and loads the file.
  explicit ProfileVars(const FileLocation& file);
  ProfileVars(const ProfileVars& other);
  ProfileVars& operator=(const ProfileVars&) = delete;
  ~ProfileVars();

  void Load();
  void Save();
  // Decodes `length` bytes of form-encoded text into the list (replacing it) and saves.
  void NewValues(const char* text, unsigned long length);

  // The value of the first pair whose name equals name ignoring ASCII case, or null.
  const char* GetValue(const char* name) const;
  bool HaveValue(const char* name) const;
  // Whether some pair has the name (ignoring case) and exactly the value.
  bool MatchesMultiList(const char* name, const char* value) const;
  // The next pair after the one whose value pointer is previousValue (the first when
  // null); false when there is none.
  bool GetNameAndValue(const char* previousValue, const char*& name, const char*& value) const;
  // The same, skipping to the next pair whose name is the nameLength bytes at wanted,
  // ignoring case.
  bool GetNameAndValue(const char* wanted, unsigned long nameLength, const char* previousValue,
                       const char*& name, const char*& value) const;

  const FileLocation& File() const { return file_; }
  uint32_t Count() const { return count_; }
  uint32_t Length() const { return length_; }
  bool Loaded() const { return loaded_; }
  const char* Data() const { return data_.get(); }

 private:
  void Clear();
  // The pair after the one starting at p; DataEnd() when none.
  const char* NextPair(const char* p) const;
  const char* DataEnd() const { return data_.get() + length_; }

  FileLocation file_;
  std::unique_ptr<char[]> data_;
  uint32_t length_ = 0;
  uint32_t count_ = 0;
  bool loaded_ = false;
};

class ProfileVarsLoop {
 public:
  // Started at once. vars must outlive the loop and not change while it runs.
  explicit ProfileVarsLoop(const ProfileVars& vars);

  void Start();
  void End();
  bool Unfinished() const;
  bool Finished() const { return !Unfinished(); }
  ProfileVarsLoop& operator++();
  ProfileVarsLoop operator++(int);

  // The current pair; "" when the loop is finished.
  const char* Name() const;
  const char* Value() const;

 private:
  const ProfileVars& vars_;
  const char* cursor_ = nullptr;
};

}  // namespace orv::files

#pragma once

// DownloadFileInfo: one file an action downloads, with the names the download machinery
// stores it under.
//
// A record says where the file comes from (its URL), under which name the action expects it,
// how large it is and which hash it must have, plus flags that the download-list extraction,
// the download manager and the job thread set and read. Records are made by DownloadList
// (download_list.h) from the texts the extraction collects.
//
// Two kinds of record exist. An ordinal record is addressed by its 1-based position among
// the action's ordinal records; a hash record (a dynamic download) is addressed by its
// content hash only and carries ordinal 0.
//
// Normalisation done by the constructor:
//   url        the URL text with leading and trailing ASCII white space removed;
//   size text  UnpackFileSize's text: lower-cased and trimmed; a "size:" prefix is dropped,
//              and after it an empty rest or "null" leaves the size empty (a bare "null"
//              stays "null"). Kept even when it is not a decimal numeral;
//   hash       UnpackHashAlgorithmAndValue: "algorithm:value", both lower-cased, a value
//              "null" emptied; no colon, a colon at the end or a second colon give both empty;
//   name       stored unchanged; empty means "the last component of the URL".
//
// Stored names (decimal numbers without leading zeros):
//   working name   ordinal "3"               hash record "__d" algorithm "_" value
//   redirect name  algorithm "_" ordinal "_" value    hash record algorithm "_" value
//   wildcard       algorithm "_" ordinal "_*"         hash record algorithm "_d_" value
// The free functions DownloadWorkNameUtil and GetRedirectNameUtil take the four inputs
// directly so that other records (download relations) produce the same names.
//
// The names are not checked here: a name holding "/" or ".." is the caller's to refuse
// (see IsPlainDownloadFileName) before it is joined to a folder.
//
// Plain values: copies are field by field; no locks, one thread at a time.
//
// Example:
//   DownloadFileInfo f(U8(" http://relay/a/setup.bin "), U8("Size:1024"),
//                      U8("SHA256:ABCD"), U8(""), true, true, 3, false);
//   f.GetName();             // "setup.bin"
//   f.GetNumericFileSize(n); // true, n == 1024
//   f.GetDownloadWorkName(); // "3"
//   f.GetRedirectName();     // "sha256_3_abcd"
//   f.GetWildCardName();     // "sha256_3_*"

#include <cstdint>

#include "foundation/base/text/ustring.h"
#include "foundation/files/url.h"

namespace orv::commands {

// The working name: the ordinal for an ordinal record, "__d<algorithm>_<value>" otherwise.
base::CopiedUString<base::UTF8> DownloadWorkNameUtil(
    bool byOrdinal, uint32_t ordinal, const base::UStringRef<base::UTF8>& hashAlgorithm,
    const base::UStringRef<base::UTF8>& hashValue);
// The redirect name: "<algorithm>_<ordinal>_<value>", or "<algorithm>_<value>" for a hash
// record.
base::CopiedUString<base::UTF8> GetRedirectNameUtil(
    bool byOrdinal, uint32_t ordinal, const base::UStringRef<base::UTF8>& hashAlgorithm,
    const base::UStringRef<base::UTF8>& hashValue);

// True when name can be joined to a download folder without leaving it: not empty, not "."
// or "..", no "/" and no NUL. Every name an action, a relation or an archive gives is
// checked with this before a file of that name is made or moved.
bool IsPlainDownloadFileName(const base::UStringRef<base::UTF8>& name);
// False when the URL's explicit port is above 65535 (or cannot be read): such a port is
// refused, never cut to 16 bits, which would reach another port.
bool DownloadUrlPortIsValid(const orv::files::URL& url);
// The text lower-cased in ASCII (bytes of 80 hexadecimal and above unchanged).
base::CopiedUString<base::UTF8> AsciiLowerCase(const base::UStringRef<base::UTF8>& text);

class DownloadFileInfo {
 public:
  DownloadFileInfo(const base::UStringRef<base::UTF8>& urlPath,
                   const base::UStringRef<base::UTF8>& sizeText,
                   const base::UStringRef<base::UTF8>& hashText,
                   const base::UStringRef<base::UTF8>& name, bool required, bool byOrdinal,
                   uint32_t ordinal, bool alreadyPresent);

  // The name when not empty; else the URL text's part after its last "/".
  base::CopiedUString<base::UTF8> GetName() const;
  // False when the size text is empty or not entirely an ASCII decimal numeral (or too
  // large for 64 bits); else true with the number.
  bool GetNumericFileSize(uint64_t& size) const;

  base::CopiedUString<base::UTF8> GetDownloadWorkName() const;
  base::CopiedUString<base::UTF8> GetRedirectName() const;
  // A pattern for a folder loop; the only wildcard is the final "*" of the ordinal form.
  base::CopiedUString<base::UTF8> GetWildCardName() const;

  // Normalises text as described above; number is 0 unless the result is true.
  static bool UnpackFileSize(const base::UStringRef<base::UTF8>& text,
                             base::CopiedUString<base::UTF8>& sizeText, uint64_t& number);
  static bool UnpackHashAlgorithmAndValue(const base::UStringRef<base::UTF8>& text,
                                          base::CopiedUString<base::UTF8>& algorithm,
                                          base::CopiedUString<base::UTF8>& value);

  const base::CopiedUString<base::UTF8>& Name() const { return name_; }
  const base::CopiedUString<base::UTF8>& SizeText() const { return sizeText_; }
  const orv::files::URL& URL() const { return url_; }
  const base::CopiedUString<base::UTF8>& HashValue() const { return hashValue_; }
  const base::CopiedUString<base::UTF8>& HashAlgorithm() const { return hashAlgorithm_; }
  bool Required() const { return required_; }
  bool AlreadyPresent() const { return alreadyPresent_; }
  bool Utility() const { return utility_; }
  bool ByOrdinal() const { return byOrdinal_; }
  bool HashVerified() const { return hashVerified_; }
  uint32_t Ordinal() const { return ordinal_; }

  void SetRequired(bool required) { required_ = required; }
  void SetAlreadyPresent(bool present) { alreadyPresent_ = present; }
  void SetUtility(bool utility) { utility_ = utility; }
  void SetHashVerified(bool verified) { hashVerified_ = verified; }

 private:
  base::CopiedUString<base::UTF8> name_;
  base::CopiedUString<base::UTF8> sizeText_;
  orv::files::URL url_;
  base::CopiedUString<base::UTF8> hashValue_;
  base::CopiedUString<base::UTF8> hashAlgorithm_;
  bool required_;
  bool alreadyPresent_;
  bool utility_ = false;
  bool byOrdinal_;
  bool hashVerified_ = false;
  uint32_t ordinal_;
};

}  // namespace orv::commands

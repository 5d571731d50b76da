#pragma once
// IPS package identifiers and versions.
//
//   ips_fmri_version_and_time  a version text "component,build-branch:timestamp" cut into
//                              its parts (each part may be absent)
//   ips_ver_part<T>            one version part (component, build or branch): its text and
//                              whether the version had it
//   ips_fmri_base              an identifier "pkg://publisher/category/name@version"
//   ips_fmri<false>            an identifier a catalog lists: a part its text lacks compares
//                              as an empty text
//   ips_fmri<true>             a partial-matching identifier (a dependency target): a part
//                              its text lacks matches anything on the other side
//
// Texts are cut with the trimming, empty-keeping byte split: every piece loses its leading
// and trailing ASCII white space, and a text without the separator is one piece.
//
// Ownership: every part is a view into the object's own text. Copying or assigning an
// identifier copies the text and parses the copy again, so views never refer into another
// object. Assigning new text re-derives every part from it (nothing of an earlier text
// survives, the version included).
//
// Parsing never throws: a malformed text leaves IsValid() false, with the parts found
// before the failing step still readable. The comparisons throw NoSuchObject when a
// version piece they must read is not a decimal number or exceeds 64 bits. Values are
// built once and then read by one thread.
//
// Example:
//   ips_fmri<false> f;
//   f.SetFmriString("pkg://pubA/library/zlib@11,5.11-0.1:20180814T202436Z");
//   // f.Publisher() "pubA", f.PackageCategory() "library", f.PackageName() "zlib",
//   // f.ComponentVersion() "11", f.BuildVersion() "5.11", f.BranchVersion() "0.1",
//   // f.TimeStamp() "20180814T202436Z"
//   ips_fmri<true> target;
//   target.SetFmriString("pkg:/library/zlib@11");
//   ips_fmri_base::CompareFmris(target, f);  // 0: the absent parts match anything

#include <string>

#include "foundation/base/bytes/data.h"

namespace orv::packages {

// The scheme every full identifier text begins with.
inline constexpr char fmriSchemePrefix[] = "pkg:";

enum IpsVersionPartStringType {
  kIpsComponentVersion = 0,
  kIpsBuildVersion = 1,
  kIpsBranchVersion = 2
};

template <IpsVersionPartStringType T>
class ips_ver_part {
 public:
  ips_ver_part() = default;
  ips_ver_part(std::string text, bool present) : text_(std::move(text)), present_(present) {}

  const std::string& ThisVersionStringPart() const { return text_; }
  bool IsPresent() const { return present_; }
  // The relevance type name of this kind of part.
  static const char* TypeName();

 private:
  std::string text_;
  bool present_ = false;
};

class ips_fmri_version_and_time {
 public:
  ips_fmri_version_and_time() = default;
  ips_fmri_version_and_time(const ips_fmri_version_and_time& other);
  ips_fmri_version_and_time& operator=(const ips_fmri_version_and_time& other);

  static const char* TypeName() { return "version with time"; }

  // Stores text and parses it; the result is kept as IsValid().
  void SetVersionAndTimeString(const std::string& text);
  // Parses the stored text again. A text holding exactly one "@" keeps only what follows
  // it ("x@7" is stored as "7").
  bool IdentifyVersionParts();

  bool IsValid() const { return valid_; }
  // The stored text: the version, then ":" and the time stamp when there is one.
  const std::string& FullVersionString() const { return text_; }
  base::ConstData Version() const { return version_; }  // unset when absent
  bool HasTimeStamp() const { return timeStamp_.Start() != nullptr; }
  base::ConstData TimeStampView() const { return timeStamp_; }
  // Text of a part (empty when absent) and whether it is there.
  base::ConstData PartText(IpsVersionPartStringType t) const { return parts_[t]; }
  bool HasPart(IpsVersionPartStringType t) const { return present_[t]; }

  // Compares two texts of decimal pieces cut at separator; missing pieces count as "0"
  // and empty ones as 0. Throws NoSuchObject on a piece that is not a 64-bit decimal
  // number, reading left before right and stopping at the first difference.
  static int CompareMultiPartVersion(base::ConstData a, base::ConstData b,
                                     const char* separator = ".");
  // Component, build, branch, then the time stamp by its bytes. On a partial side an
  // absent part matches anything.
  static int CompareVersAndTime(const ips_fmri_version_and_time& a,
                                const ips_fmri_version_and_time& b, bool aPartial, bool bPartial);

 private:
  void Clear();

  std::string text_;
  base::ConstData version_;
  base::ConstData timeStamp_;
  base::ConstData parts_[3];
  bool present_[3] = {false, false, false};
  bool valid_ = false;
};

class ips_fmri_base {
 public:
  virtual ~ips_fmri_base() = default;

  void SetFmriString(const std::string& text);
  void SetFmriString(const char* text) { SetFmriString(std::string(text)); }
  void SetFmriString(base::ConstData text) { SetFmriString(MakeString(text)); }
  // "pkg:" + ("//" publisher "/" unless publisher is empty) + name + ("@" version unless
  // version is empty), then parsed.
  void SetFromPieces(const std::string& publisher, const std::string& name,
                     const std::string& version);
  // Parses the stored text; the result is kept as IsValid().
  virtual bool IdentifyParts();

  bool IsValid() const { return valid_; }
  bool IsPartialMatching() const { return partial_; }

  const std::string& FmriString() const { return text_; }
  // Unset views for absent parts.
  base::ConstData Publisher() const { return publisher_; }
  base::ConstData PackageCategoryAndName() const { return categoryAndName_; }
  base::ConstData PackageCategory() const { return category_; }
  base::ConstData PackageName() const { return name_; }
  base::ConstData Version() const { return versionAndTime_.Version(); }
  // These throw NoSuchObject when the part is absent.
  base::ConstData TimeStamp() const;
  ips_ver_part<kIpsComponentVersion> ComponentVersion() const;
  ips_ver_part<kIpsBuildVersion> BuildVersion() const;
  ips_ver_part<kIpsBranchVersion> BranchVersion() const;
  // A new value parsed again from this one's version text.
  ips_fmri_version_and_time VersionAndTime() const;
  const ips_fmri_version_and_time& VersionAndTimeRef() const { return versionAndTime_; }

  // Publisher, name, category, then version and time; each side's own partial flag
  // applies to it. Negative, zero or positive.
  static int CompareFmris(const ips_fmri_base& a, const ips_fmri_base& b);

 protected:
  explicit ips_fmri_base(bool partial);
  ips_fmri_base(const ips_fmri_base& other);
  ips_fmri_base& operator=(const ips_fmri_base& other);

 private:
  std::string text_;
  base::ConstData publisher_;
  base::ConstData categoryAndName_;
  base::ConstData category_;
  base::ConstData name_;
  ips_fmri_version_and_time versionAndTime_;
  bool valid_ = false;
  bool partial_;
};

template <bool Partial>
class ips_fmri : public ips_fmri_base {
 public:
  ips_fmri() : ips_fmri_base(Partial) {}
  explicit ips_fmri(const std::string& text) : ips_fmri_base(Partial) { SetFmriString(text); }
  ips_fmri(const ips_fmri&) = default;
  ips_fmri& operator=(const ips_fmri&) = default;

  static const char* TypeName() { return Partial ? "ips partial matching fmri" : "ips fmri"; }
};

}  // namespace orv::packages

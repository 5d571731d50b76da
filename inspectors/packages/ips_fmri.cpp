/*
 * Cuts package identifier and version texts into views and orders the results. A setter or copy
 * stores the text first and then runs the matching Identify method, which rebuilds the views from
 * that stored text, so store-then-parse must stay in that order. The identifier parser hands what
 * follows "@" to its embedded version object, which keeps and cuts its own copy. CompareFmris
 * works on the parsed views and leaves the version half to CompareVersAndTime, where digits are
 * first turned into numbers.
 */
#include "inspectors/packages/ips_fmri.h"

#include <vector>

#include "foundation/base/errors/no_such_object.h"
#include "foundation/base/numbers/numeral.h"
#include "inspectors/packages/internal/images_views.h"

namespace orv::packages {

using namespace orv::base;

namespace {

// The split every identifier and version text is cut with.
std::vector<ConstData> Pieces(ConstData text, char separator) {
  return text.Split(ConstData(&separator, 1), true, true);
}

// An empty piece is zero, so "1..2" reads as 1, 0, 2. Whatever the numeral reader rejects, be it a
// letter or a value over 64 bits, becomes NoSuchObject.
unsigned long long PieceValue(ConstData piece) {
  if (piece.IsEmpty())
    return 0;
  unsigned long long value = 0;
  if (TryReadAsciiDecimalNumeral(piece, value) != ReadNumeralResult::Success)
    throw NoSuchObject();
  return value;
}

int Sign(std::int32_t v) {
  return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

}  // namespace

// The header only declares TypeName, so a new kind of version part needs its own specialization
// here, or using its name fails to link.
template <>
const char* ips_ver_part<kIpsComponentVersion>::TypeName() {
  return "ips component version";
}
template <>
const char* ips_ver_part<kIpsBuildVersion>::TypeName() {
  return "ips build version";
}
template <>
const char* ips_ver_part<kIpsBranchVersion>::TypeName() {
  return "ips branch version";
}

// ---------------------------------------------------------------------------
// Version and time.

ips_fmri_version_and_time::ips_fmri_version_and_time(const ips_fmri_version_and_time& other)
    : text_(other.text_) {
  // The views are not taken from other, since they would point into its text; parsing the copied
  // text rebuilds them.
  valid_ = IdentifyVersionParts();
}

ips_fmri_version_and_time& ips_fmri_version_and_time::operator=(
    const ips_fmri_version_and_time& other) {
  if (this != &other) {
    text_ = other.text_;
    valid_ = IdentifyVersionParts();
  }
  return *this;
}

void ips_fmri_version_and_time::SetVersionAndTimeString(const std::string& text) {
  text_ = text;
  valid_ = IdentifyVersionParts();
}

void ips_fmri_version_and_time::Clear() {
  version_ = ConstData();
  timeStamp_ = ConstData();
  for (int i = 0; i < 3; ++i) {
    parts_[i] = ConstData();
    present_[i] = false;
  }
}

// version-and-time := [anything "@"] component ["," build] ["-" branch] [":" timestamp]
bool ips_fmri_version_and_time::IdentifyVersionParts() {
  Clear();
  if (text_.empty())
    return true;
  std::vector<ConstData> at = Pieces(ConstData(text_.data(), text_.size()), '@');
  if (at.size() == 2) {
    // at[1] points into text_, so the tail is copied out before text_ is replaced. The views in at
    // are stale after the move, which is why the next split starts from text_ again.
    std::string rest = MakeString(at[1]);
    text_ = std::move(rest);
    if (text_.empty())
      return true;
  }
  std::vector<ConstData> colon = Pieces(ConstData(text_.data(), text_.size()), ':');
  if (colon.size() != 1 && colon.size() != 2)
    return false;
  version_ = colon[0];
  // "1:" leaves the time stamp unset rather than empty, so HasTimeStamp() stays false.
  if (colon.size() == 2 && !colon[1].IsEmpty())
    timeStamp_ = colon[1];
  if (version_.IsEmpty())
    return true;
  std::vector<ConstData> dash = Pieces(version_, '-');
  if (dash.size() != 1 && dash.size() != 2)
    return false;
  // A branch counts as present even when empty: "1.0-" has the branch "", while an empty build or
  // component stays absent. On a partial side such a branch is therefore compared, as 0, and not
  // skipped.
  if (dash.size() == 2) {
    parts_[kIpsBranchVersion] = dash[1];
    present_[kIpsBranchVersion] = true;
  }
  if (dash[0].IsEmpty())
    return true;
  std::vector<ConstData> comma = Pieces(dash[0], ',');
  if (comma.size() != 1 && comma.size() != 2)
    return false;
  if (comma.size() == 2 && !comma[1].IsEmpty()) {
    parts_[kIpsBuildVersion] = comma[1];
    present_[kIpsBuildVersion] = true;
  }
  if (!comma[0].IsEmpty()) {
    parts_[kIpsComponentVersion] = comma[0];
    present_[kIpsComponentVersion] = true;
  }
  return true;
}

int ips_fmri_version_and_time::CompareMultiPartVersion(ConstData a, ConstData b,
                                                       const char* separator) {
  ConstData sep(separator, std::char_traits<char>::length(separator));
  std::vector<ConstData> left = a.Split(sep, true, true);
  std::vector<ConstData> right = b.Split(sep, true, true);
  const ConstData zero("0");
  // "1" against "1.0.1" becomes 1, 0, 0 against 1, 0, 1 and gives -1.
  while (left.size() < right.size())
    left.push_back(zero);
  while (right.size() < left.size())
    right.push_back(zero);
  for (std::size_t i = 0; i < left.size(); ++i) {
    unsigned long long l = PieceValue(left[i]);
    unsigned long long r = PieceValue(right[i]);
    if (l != r)
      return l > r ? 1 : -1;
  }
  return 0;
}

int ips_fmri_version_and_time::CompareVersAndTime(const ips_fmri_version_and_time& a,
                                                  const ips_fmri_version_and_time& b, bool aPartial,
                                                  bool bPartial) {
  for (IpsVersionPartStringType t : {kIpsComponentVersion, kIpsBuildVersion, kIpsBranchVersion}) {
    // Skipping concerns this part alone; a later part can still decide. On a side that is not
    // partial, an absent part is an empty text and so compares as 0.
    if ((aPartial && !a.HasPart(t)) || (bPartial && !b.HasPart(t)))
      continue;
    if (int c = CompareMultiPartVersion(a.PartText(t), b.PartText(t)))
      return c;
  }
  if ((aPartial && !a.HasTimeStamp()) || (bPartial && !b.HasTimeStamp()))
    return 0;
  // Stamps written year first at a fixed width sort by time when compared by bytes. On a full side
  // an unset stamp sorts before a set one.
  return Sign(Compare(a.TimeStampView(), b.TimeStampView()));
}

// ---------------------------------------------------------------------------
// Identifiers.

ips_fmri_base::ips_fmri_base(bool partial) : partial_(partial) {
  // text_ is empty here, so a new identifier starts out invalid. During construction the virtual
  // call runs this class's IdentifyParts, not an override.
  valid_ = IdentifyParts();
}

ips_fmri_base::ips_fmri_base(const ips_fmri_base& other)
    : text_(other.text_), partial_(other.partial_) {
  valid_ = IdentifyParts();
}

// partial_ is not assigned: the target keeps the matching mode it was constructed with.
ips_fmri_base& ips_fmri_base::operator=(const ips_fmri_base& other) {
  if (this != &other) {
    text_ = other.text_;
    valid_ = IdentifyParts();
  }
  return *this;
}

void ips_fmri_base::SetFmriString(const std::string& text) {
  text_ = text;
  valid_ = IdentifyParts();
}

// The joined text goes through the ordinary parse, so name may carry a category: "library/zlib"
// yields category "library" and name "zlib".
void ips_fmri_base::SetFromPieces(const std::string& publisher, const std::string& name,
                                  const std::string& version) {
  std::string text = fmriSchemePrefix;
  if (!publisher.empty())
    text += "//" + publisher + "/";
  text += name;
  if (!version.empty())
    text += "@" + version;
  SetFmriString(text);
}

// fmri := ["pkg:"] ["//" publisher] ["/"] [category "/"] name ["@" version-and-time]
bool ips_fmri_base::IdentifyParts() {
  // The old views refer to text that has been replaced, so they are dropped before any early
  // return could leave them readable.
  publisher_ = categoryAndName_ = category_ = name_ = ConstData();
  // A text without "@" has no version: nothing of an earlier text may stay.
  versionAndTime_.SetVersionAndTimeString(std::string());
  if (text_.empty())
    return false;
  std::vector<ConstData> at = Pieces(ConstData(text_.data(), text_.size()), '@');
  if (at.size() > 2 || at[0].IsEmpty())
    return false;
  if (at.size() == 2) {
    if (at[1].IsEmpty())
      return false;
    versionAndTime_.SetVersionAndTimeString(MakeString(at[1]));
    // A rejected version ends the parse before the publisher and name are cut: "pkg:/a@1-2-3"
    // leaves both unset, though Version() still reads "1-2-3".
    if (!versionAndTime_.IsValid())
      return false;
  }
  ConstData rest = at[0];
  const ConstData scheme(fmriSchemePrefix);
  if (rest.StartsWith(scheme))
    rest = ConstData(rest.Start() + scheme.Length(), rest.End());
  if (rest.StartsWith(ConstData("//"))) {
    rest = ConstData(rest.Start() + 2, rest.End());
    std::vector<ConstData> slash = Pieces(rest, '/');
    publisher_ = slash[0];
    if (slash.size() == 1)
      return true;
    categoryAndName_ = ViewFromTo(slash[1], slash.back());
  } else {
    if (rest.StartsWith(ConstData("/")))
      rest = ConstData(rest.Start() + 1, rest.End());
    categoryAndName_ = rest;
  }
  // The last piece is the name and the rest the category: "a/b/c" gives "c" and "a/b". With a
  // single piece the category stays unset, not empty, which is what lets a partial comparison skip
  // it.
  std::vector<ConstData> slash = Pieces(categoryAndName_, '/');
  name_ = slash.back();
  if (slash.size() > 1)
    category_ = ViewFromTo(slash.front(), slash[slash.size() - 2]);
  return true;
}

ConstData ips_fmri_base::TimeStamp() const {
  if (!versionAndTime_.HasTimeStamp())
    throw NoSuchObject();
  return versionAndTime_.TimeStampView();
}

namespace {
// The text is copied, so the result outlives the identifier, unlike the view TimeStamp() returns.
// A present but empty branch is returned rather than thrown on.
template <IpsVersionPartStringType T>
ips_ver_part<T> PartOf(const ips_fmri_version_and_time& v) {
  if (!v.HasPart(T))
    throw NoSuchObject();
  return ips_ver_part<T>(MakeString(v.PartText(T)), true);
}
}  // namespace

ips_ver_part<kIpsComponentVersion> ips_fmri_base::ComponentVersion() const {
  return PartOf<kIpsComponentVersion>(versionAndTime_);
}
ips_ver_part<kIpsBuildVersion> ips_fmri_base::BuildVersion() const {
  return PartOf<kIpsBuildVersion>(versionAndTime_);
}
ips_ver_part<kIpsBranchVersion> ips_fmri_base::BranchVersion() const {
  return PartOf<kIpsBranchVersion>(versionAndTime_);
}

ips_fmri_version_and_time ips_fmri_base::VersionAndTime() const {
  ips_fmri_version_and_time v;
  v.SetVersionAndTimeString(versionAndTime_.FullVersionString());
  return v;
}

int ips_fmri_base::CompareFmris(const ips_fmri_base& a, const ips_fmri_base& b) {
  auto skipped = [&](ConstData ap, ConstData bp) {
    return (a.partial_ && ap.Start() == nullptr) || (b.partial_ && bp.Start() == nullptr);
  };
  if (!skipped(a.publisher_, b.publisher_))
    if (int c = Sign(Compare(a.publisher_, b.publisher_)))
      return c;
  // The name has no skip test, so it must be equal even for a partial identifier.
  if (int c = Sign(Compare(a.name_, b.name_)))
    return c;
  if (!skipped(a.category_, b.category_))
    if (int c = Sign(Compare(a.category_, b.category_)))
      return c;
  return ips_fmri_version_and_time::CompareVersAndTime(a.versionAndTime_, b.versionAndTime_,
                                                       a.partial_, b.partial_);
}

}  // namespace orv::packages

#include "ui/agent/ui_target_groups.h"

#include <list>
#include <string>
#include <vector>

#include "foundation/base/text/transcode.h"
#include "ui/agent/io_channel.h"
#include "ui/agent/session_environment.h"

namespace orv::agent_ui {

using namespace orv::base;

namespace {

bool IsAsciiSpace(std::uint8_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

UStringRef<UTF8> Trimmed(const UStringRef<UTF8>& text) {
  const std::uint8_t* b = text.begin();
  const std::uint8_t* e = text.end();
  while (b != e && IsAsciiSpace(*b))
    ++b;
  while (e != b && IsAsciiSpace(*(e - 1)))
    --e;
  return UStringRef<UTF8>(b, e);
}

// The entries between the commas, empty ones included.
std::vector<UStringRef<UTF8>> Entries(const UStringRef<UTF8>& text) {
  std::vector<UStringRef<UTF8>> entries;
  const std::uint8_t* start = text.begin();
  for (const std::uint8_t* p = text.begin();; ++p) {
    if (p == text.end() || *p == ',') {
      entries.emplace_back(start, p);
      if (p == text.end())
        break;
      start = p + 1;
    }
  }
  return entries;
}

// Text that is not UTF-8 names no group: it becomes empty.
AutoUString<UTF16> AsUtf16(const UStringRef<UTF8>& text) {
  try {
    return Transcode<UTF16>(text);
  } catch (const InvalidTextEncoding&) {
    return AutoUString<UTF16>();
  }
}

AutoUString<UTF16> NameOf(const UStringRef<UTF8>& entry) {
  return AsUtf16(UStringRef<UTF8>(entry.begin() + 2, entry.end()));
}

AutoUString<UTF16> Wide(const std::string& text) {
  const auto* b = reinterpret_cast<const std::uint8_t*>(text.data());
  return AsUtf16(UStringRef<UTF8>(b, b + text.size()));
}

}  // namespace

GroupType DetermineGroupType(const UStringRef<UTF8>& entry) {
  if (entry.end() - entry.begin() < 2 || entry.begin()[1] != ':')
    return GroupType::None;
  switch (entry.begin()[0]) {
    case 'l':
    case 'L':
      return GroupType::Local;
    case 'd':
    case 'D':
      return GroupType::Domain;
    case 's':
    case 'S':
      return GroupType::Skipped;
    default:
      return GroupType::None;
  }
}

bool CompareNames(const UStringRef<UTF16>& a, const UStringRef<UTF16>& b) {
  return a.end() - a.begin() == b.end() - b.begin() && std::equal(a.begin(), a.end(), b.begin());
}

bool IsGroupMember(const IOChannel& channel, const UStringRef<UTF8>& targetGroup) {
  if (targetGroup.begin() == targetGroup.end())
    return true;
  std::list<LocalGroupInfo> groups;
  GetLocalGroupList(-1, groups);
  std::vector<UStringRef<UTF8>> entries = Entries(Trimmed(targetGroup));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    switch (DetermineGroupType(entries[i])) {
      case GroupType::Local: {
        AutoUString<UTF16> name = NameOf(entries[i]);
        if (name.Ref().SizeInUnits() == 0)
          break;  // no name, or not UTF-8: no group
        for (const LocalGroupInfo& g : groups)
          if (g.local && CompareNames(Wide(g.name).Ref(), name.Ref()))
            return true;
        break;
      }
      case GroupType::Domain: {
        if (i + 1 == entries.size())
          break;  // no second value: passed over
        AutoUString<UTF16> name = NameOf(entries[i]);
        UStringRef<UTF8> second = entries[++i];
        std::string secondText(reinterpret_cast<const char*>(second.begin()), second.SizeInUnits());
        if (IsDomainGroupMember(-1, channel.GetLoginId(), secondText.c_str()))
          return true;
        AutoUString<UTF16> second16 = AsUtf16(second);
        for (const LocalGroupInfo& g : groups)
          if (g.domain && CompareNames(Wide(g.name).Ref(), name.Ref()) &&
              CompareNames(Wide(g.secondName).Ref(), second16.Ref()))
            return true;
        break;
      }
      default:
        break;
    }
  }
  return false;
}

bool IsApplicableChannel(const IOChannel* channel, bool remoteAllowed,
                         const UStringRef<UTF8>& targetGroup) {
  if (channel == nullptr)
    return false;
  if (!remoteAllowed && channel->remote)
    return false;
  if (targetGroup.begin() != targetGroup.end() && !IsGroupMember(*channel, targetGroup))
    return false;
  return true;
}

}  // namespace orv::agent_ui

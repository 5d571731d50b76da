#include "ui/messages/ui_messages.h"

#include <array>
#include <utility>

#include "foundation/base/text/local8bit.h"
#include "foundation/base/text/text_ops.h"

namespace orv::messages {

using namespace orv::base;
using namespace orv::files;
using namespace orv::xml;

namespace {

// The first name that matches ignoring ASCII case, in table order; otherwise the fallback.
template <class Value, std::size_t N>
Value FromName(const UStringRef<UTF8>& text,
               const std::array<std::pair<const char*, Value>, N>& names, Value fallback) {
  for (const auto& [name, value] : names) {
    const auto* p = reinterpret_cast<const uint8_t*>(name);
    if (EqualIgnoringCase(text, UStringRef<UTF8>(p, p + std::char_traits<char>::length(name))))
      return value;
  }
  return fallback;
}

constexpr std::array<std::pair<const char*, RemoveRequest::RemoveType>, 4> kRemoveTypes{{
    {"Action", RemoveRequest::Action},
    {"Offer", RemoveRequest::Offer},
    {"Message", RemoveRequest::Message},
    {"All", RemoveRequest::All},
}};

}  // namespace

TrayMode GetTrayModeFromString(const UStringRef<UTF8>& text) {
  static constexpr std::array<std::pair<const char*, TrayMode>, 4> kNames{{
      {"NoTray", TrayMode::NoTray},
      {"ActionsTray", TrayMode::ActionsTray},
      {"OffersTray", TrayMode::OffersTray},
      {"AlwaysTray", TrayMode::AlwaysTray},
  }};
  return FromName(text, kNames, TrayMode::OffersTray);
}

BalloonMode GetBalloonModeFromString(const UStringRef<UTF8>& text) {
  static constexpr std::array<std::pair<const char*, BalloonMode>, 3> kNames{{
      {"NoBalloon", BalloonMode::NoBalloon},
      {"HalfBalloon", BalloonMode::HalfBalloon},
      {"AlwaysBalloon", BalloonMode::AlwaysBalloon},
  }};
  return FromName(text, kNames, BalloonMode::HalfBalloon);
}

Pelmv2Mode GetPelmv2ModeFromString(const UStringRef<UTF8>& text) {
  static constexpr std::array<std::pair<const char*, Pelmv2Mode>, 3> kNames{{
      {"PelmV2UINone", Pelmv2Mode::PelmV2UINone},
      {"PelmV2UIAll", Pelmv2Mode::PelmV2UIAll},
      {"PelmV2UIDashboard", Pelmv2Mode::PelmV2UIDashboard},
  }};
  return FromName(text, kNames, Pelmv2Mode::PelmV2UINone);
}

HistoryMode StringToHistoryMode(const UStringRef<UTF8>& text) {
  static constexpr std::array<std::pair<const char*, HistoryMode>, 4> kNames{{
      {"None", HistoryMode::None},
      {"UI", HistoryMode::UI},
      {"NonTrivial", HistoryMode::NonTrivial},
      {"All", HistoryMode::All},
  }};
  return FromName(text, kNames, HistoryMode::UI);
}

void UIActionStatus::SetDownloadStatus(unsigned downloaded, unsigned toDownload) {
  bytesDownloaded = NullOr<unsigned>(downloaded);
  bytesToDownload = NullOr<unsigned>(toDownload);
}

NullOr<Instant> ActionRequest::Deadline() const {
  if (deadline.IsNull())
    return NullOr<Instant>();
  return NullOr<Instant>(Instant(*deadline));
}

ActionProgress::ActionProgress(unsigned long long id, ClientActionState state) : id(id) {
  switch (state) {
    case Ready:
      clientActionState = UIText(U8("Ready"));
      break;
    case RunningThisAction:
      clientActionState = UIText(U8("RunningThisAction"));
      break;
    default:
      clientActionState = UIText(U8("Busy"));
      break;
  }
}

OfferDescription::OfferDescription(unsigned long long id, const FileLocation& file)
    : id(id), htmlDocument(file, file.Name(), FileName()) {}

void XMLSerialize(XMLWriter& writer, const RemoveRequest& r) {
  for (const auto& [name, type] : kRemoveTypes)
    if (type == r.type) {
      XMLSerialize(writer, "RemoveType", std::string(name));
      break;
    }
  XMLSerialize(writer, "ID", r.id);
  XMLSerialize(writer, "Deleted", r.deleted);
}

void XMLSerialize(const XMLElement& element, RemoveRequest& r) {
  NullOr<std::string> typeText;
  XMLSerialize(element, "RemoveType", typeText);
  if (!typeText.IsNull())
    for (const auto& [name, type] : kRemoveTypes)
      if (*typeText == name) {
        r.type = type;
        break;
      }
  XMLSerialize(element, "ID", r.id);
  XMLSerialize(element, "Deleted", r.deleted);
}

}  // namespace orv::messages

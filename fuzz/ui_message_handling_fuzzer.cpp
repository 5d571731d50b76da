// The handling of a UI process's documents by the agent (ui/agent/ui_message_handling.h):
// any bytes as one document from one channel, against kept records holding an action and
// an offer.
//
// Checks:
// - only InvalidUIMessage (empty text) and FormatError (no element) leave the handling;
// - every message is either handled or dropped alone: their counts never pass the number of
//   the root's children;
// - the records handed to the main thread are of the kinds the UI's answers make, and the
//   kept action and offer are handed over at most once each (with the third version off);
// - every record handed over converts to documents without raising.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/base/errors/exception_pl.h"
#include "fuzz/fuzz_support.h"
#include "ui/agent/ui_message_handling.h"
#include "ui/agent/ui_record_conversion.h"
#include "foundation/xml/xml_element.h"

using namespace orv::agent_ui;
using namespace orv::messages;
using namespace orv::control;
using namespace orv::base;
using namespace orv::xml;

using fuzz::Check;
using fuzz::ScratchFolder;

namespace {

class NoPower : public IOChannelHost {
 public:
  std::uint32_t GetPowerState() const override { return 0; }
};

class Host : public UIMessageHandlerHost {
 public:
  explicit Host(IOChannel& channel) : channel_(channel) {}
  IOChannel* FindIOChannel(std::uint32_t id) override {
    return id == channel_.GetLoginId() ? &channel_ : nullptr;
  }
  UIActionData* FindAction(std::uint64_t id) override { return kept->FindAction(id); }
  std::unique_ptr<UIActionData> TakeAction(std::uint64_t id) override {
    return kept->RemoveAction(id, false);
  }
  void ToMain(std::unique_ptr<UIData> record) override { toMain.push_back(std::move(record)); }
  void SendToAll(const std::string&) override {}
  void AlertClient() override {}
  void SetChildUIActive() override {}
  void SetRestartCommand() override {}
  bool IsGroupMember(const IOChannel&, const UStringRef<UTF8>& group) override {
    return group.SizeInUnits() == 0;
  }
  std::int32_t ClientActionState(std::uint64_t) override { return 0; }
  void Log(const UStringRef<UTF8>&, bool) override {}
  bool AnyChannelVisible() override { return channel_.visible; }
  DownloadProgress DownloadProgressOf(std::uint64_t id) override {
    return DownloadProgress(id, false, 0, 0);
  }
  std::vector<std::unique_ptr<UIData>> toMain;
  UIKeptRecords* kept = nullptr;

 private:
  IOChannel& channel_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static NoPower power;
  static UIMessageQueue inbound;
  const std::string text(reinterpret_cast<const char*>(data), size);
  IOChannel channel(1, inbound, power, U8("user"), false);
  Host host(channel);
  UIKeptRecords kept(ScratchFolder("ui_message_handling_fuzzer", "_offer7.html"));
  auto action = std::make_unique<UIActionData>();
  action->actionId = 5;
  kept.KeepAction(std::move(action));
  auto offer = std::make_unique<UIOfferData>();
  offer->offerId = 7;
  offer->description = UIText(U8("<p>offer</p>"));
  kept.KeepOffer(std::move(offer));
  host.kept = &kept;
  InitialUISettings settings;
  UIMessageHandler handler(host, kept, settings);

  std::size_t children = 0;
  UIMessageHandler::Result result;
  try {
    const auto* begin = reinterpret_cast<const std::uint8_t*>(text.data());
    std::unique_ptr<XMLElement> root =
        SimpleXML::ParseXMLToTree(UStringRef<UTF8>(begin, begin + text.size()));
    children = root ? root->Children().size() : 0;
  } catch (const FormatError&) {
  }
  try {
    result = handler.HandleDocument(1, text, Instant(1700000000LL * 1000000));
  } catch (const InvalidUIMessage&) {
    Check(text.empty(), "InvalidUIMessage only for an empty text");
    return 0;
  } catch (const FormatError&) {
    return 0;
  }
  Check(result.handled + result.dropped <= children, "more messages than children",
        std::to_string(result.handled + result.dropped), std::to_string(children));

  static const std::set<std::uint32_t> kAnswerKinds = {
      UIOfferData::kTypeId,          UIActionData::kTypeId,      UIRemindTimeData::kTypeId,
      UIRemindIntervalData::kTypeId, UILoadRequestData::kTypeId, UIErrorMessageData::kTypeId,
      UIActivityTracking::kTypeId};
  int actions = 0, offers = 0;
  for (const auto& record : host.toMain) {
    Check(kAnswerKinds.count(record->GetKind()) == 1, "a record kind no answer makes",
          std::to_string(record->GetKind()));
    actions += record->GetKind() == UIActionData::kTypeId;
    offers += record->GetKind() == UIOfferData::kTypeId;
    ConvertRecord(*record, RecordConversionContext{Instant(0), 0});
  }
  Check(actions <= 1 && offers <= 1, "a kept record handed over twice");
  return 0;
}

// The UI messages as the agent and the UI program read them (ui/messages/ui_messages.h):
// any bytes as one document, each child of the root read as every record kind.
//
// Checks, for the input as a document, read once in the "C" locale and once in "C.UTF-8"
// (where local 8-bit text is the UTF-8 bytes themselves, as XORVClientUI mostly runs):
// - the tree is built or FormatError says there is no element;
// - reading a record element as any kind gives the record or raises one of the system's
//   errors (a bad numeral, time or duration text, text that is not well-formed UTF-8 or
//   has no local form), never anything else;
// - a record that was read, written and read again writes the same document again and
//   holds the same local 8-bit texts, and standard readers' rules hold for it: one record
//   element under "ClientToUI".
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "foundation/base/errors/exception_pl.h"
#include "fuzz/fuzz_support.h"
#include "ui/messages/initialization_info.h"
#include "ui/messages/ui_messages.h"

using namespace orv::messages;
using namespace orv::base;
using namespace orv::xml;

namespace {

std::string S(const AutoUString<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

// The local 8-bit texts of a record kind (the writer turns ill-formed UTF-8 into U+FFFD,
// so a reader that kept such bytes would hold other text after a round trip).
template <class R>
void CheckSameLocalTexts(const R&, const R&, const std::string&) {}

void CheckSameLocalTexts(const ProgressNotification& first, const ProgressNotification& second,
                         const std::string& written) {
  const NullOr<std::string>& a = first.status.actionStateString;
  const NullOr<std::string>& b = second.status.actionStateString;
  fuzz::Check(a.IsNull() == b.IsNull(), "the state text came and went", written);
  if (!a.IsNull())
    fuzz::CheckEqual(*a, *b, "the state text read, written and read again");
}

template <class R>
void ReadAs(const XMLElement& element) {
  R first;
  try {
    ReadUIRecord(element, first);
  } catch (const DebuggableException&) {
    return;  // the message is dropped; the record is incomplete
  } catch (const std::exception& e) {
    fuzz::Fail("a record reader raised", fuzz::Outcome(e), R::XMLTag());
  }
  const AutoUString<UTF8> written = ConvertToXML(first);
  std::unique_ptr<XMLElement> root = SimpleXML::ParseXMLToTree(written.Ref());
  fuzz::Check(root->Children().size() == 1, "one record element", S(written));
  R second;
  try {
    ReadUIRecord(root->Children().front(), second);
  } catch (const std::exception& e) {
    fuzz::Fail("a written record did not read back", fuzz::Outcome(e), S(written));
  }
  fuzz::CheckEqual(S(written), S(ConvertToXML(second)), "written, read and written again");
  CheckSameLocalTexts(first, second, S(written));
}

template <class... R>
void ReadAsEach(const XMLElement& element) {
  (ReadAs<R>(element), ...);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<XMLElement> root;
  try {
    root = SimpleXML::ParseXMLToTree(UStringRef<UTF8>(data, data + size));
  } catch (const FormatError&) {
    return 0;
  } catch (const std::exception& e) {
    fuzz::Fail("the tree builder raised", fuzz::Outcome(e), "");
  }
  for (const char* locale : {"C", "C.UTF-8"}) {
    fuzz::Check(std::setlocale(LC_ALL, locale) != nullptr, "the locale is there", locale);
    std::size_t handled = 0;
    for (const XMLElement& record : root->Children()) {
      if (++handled > 4)
        break;  // enough to reach every kind; keeps each run short
      ReadAsEach<ActionRequest, OfferNotification, ProgressNotification, MessageRequest,
                 PageAvailable, QuietModeStart, QuietModeEnd, UpdatePowerHistoryIdleThreshold,
                 PowerHistoryEnable, ActionRunningTopmost, TrayModeMessage, StartingDownload,
                 ActionScript, OfferRelevanceChange, ActionProgress, OfferDescription,
                 ActionHistoryInfo, DownloadProgress, RemoveRequest, ReadyForData, ActionTaken,
                 RemindTime, RemindInterval, ClientUIErrorMessage, DescriptionRequest, LoadRequest,
                 ActivityTracking, ClientUIVisibility, RequestActionHistory, RequestHistoryRange,
                 HideOfferMessage, UILogMessage, ChildUIAppState>(record);
    }
  }
  return 0;
}

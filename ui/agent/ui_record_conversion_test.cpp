#include "ui/agent/ui_record_conversion.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/base/time/time_text.h"
#include "testing/foundation/test_support.h"
#include "ui/agent/ui_kept_records.h"
#include "foundation/xml/xml_element.h"

using namespace orv::messages;
using namespace orv::control;
using namespace orv::base;
using namespace orv::xml;

namespace orv::agent_ui {

namespace {

// Every leaf of each document as "/root/.../leaf=text", one per line, as Python's own XML
// reader sees it; documents end with "--".
const char kPythonLeaves[] = R"(
import sys, xml.etree.ElementTree as ET
def walk(e, path, out):
    here = path + "/" + e.tag
    if len(e) == 0:
        out.append(here + "=" + (e.text or ""))
    for child in e:
        walk(child, here, out)
for name in sys.argv[1:]:
    out = []
    walk(ET.parse(name).getroot(), "", out)
    sys.stdout.write("\n".join(out) + "\n--\n")
)";

std::string Duration(std::int64_t seconds) {
  return StringOf(TimeIntervalToXMLDuration(TimeInterval::Second() * seconds));
}

std::string TimeText(const TimeObject& t) {
  USAsciiStringOfCapacity<31> text = TimeToText(t);
  std::string out;
  for (unsigned char b : ConstData(text))
    out += static_cast<char>(b);
  return out;
}

std::string GmtText(Instant t) {
  return TimeText(TimeObject(t, TimeZone()));
}

struct Case {
  const char* name;
  std::function<std::unique_ptr<UIData>()> make;
  std::uint32_t trayMode;
  std::vector<std::string> leaves;  // of every document of the record, "--" after each
};

const Instant kNow(1700000000LL * 1000000);

std::vector<Case> Cases() {
  std::vector<Case> cases;
  auto add = [&](const char* name, std::function<std::unique_ptr<UIData>()> make,
                 std::vector<std::string> leaves, std::uint32_t tray = 0) {
    cases.push_back(Case{name, std::move(make), tray, std::move(leaves)});
  };
  add("remove all", [] { return std::make_unique<UIRemoveAllData>(7); },
      {"/ClientToUI/RemoveRequest/RemoveType=All", "/ClientToUI/RemoveRequest/ID=7",
       "/ClientToUI/RemoveRequest/Deleted=true", "--"});
  add("remove message", [] { return std::make_unique<UIRemoveMessageData>(8); },
      {"/ClientToUI/RemoveRequest/RemoveType=Message", "/ClientToUI/RemoveRequest/ID=8",
       "/ClientToUI/RemoveRequest/Deleted=false", "--"});
  add("remove offer", [] { return std::make_unique<UIRemoveOfferData>(9, true); },
      {"/ClientToUI/RemoveRequest/RemoveType=Offer", "/ClientToUI/RemoveRequest/ID=9",
       "/ClientToUI/RemoveRequest/Deleted=true", "--"});
  add("remove action", [] { return std::make_unique<UIRemoveActionData>(10); },
      {"/ClientToUI/RemoveRequest/RemoveType=Action", "/ClientToUI/RemoveRequest/ID=10",
       "/ClientToUI/RemoveRequest/Deleted=false", "--"});
  add("message without timeout",
      [] {
        return std::make_unique<UIMessageData>(11, U8("T <1>"), U8("a & b"), U8("g"), U8("Done"), 0,
                                               true, false);
      },
      {"/ClientToUI/MessageRequest/IsCompletionMessage=true",
       "/ClientToUI/MessageRequest/Title=T <1>", "/ClientToUI/MessageRequest/Message=a & b",
       "/ClientToUI/MessageRequest/ID=11", "/ClientToUI/MessageRequest/ActionState=Done", "--"});
  add("message with timeout",
      [] {
        return std::make_unique<UIMessageData>(12, U8("t"), U8("m"), U8(""), U8(""), 30, false,
                                               false);
      },
      {"/ClientToUI/MessageRequest/IsCompletionMessage=false",
       "/ClientToUI/MessageRequest/Timeout=" + Duration(30), "/ClientToUI/MessageRequest/Title=t",
       "/ClientToUI/MessageRequest/Message=m", "/ClientToUI/MessageRequest/ID=12",
       "/ClientToUI/MessageRequest/ActionState=", "--"});
  add("stored progress with a download",
      [] {
        auto p = std::make_unique<UIActionProgressData>();
        p->actionId = 13;
        p->tryCount = 2;
        p->statusText = "Running: step two";
        p->bytesDownloaded = 5;
        p->bytesToDownload = 50;
        p->offer = true;
        return p;
      },
      {"/ClientToUI/ProgressNotification/ProgressID/ID=13",
       "/ClientToUI/ProgressNotification/ProgressID/TryCount=2",
       "/ClientToUI/ProgressNotification/IsOffer=true",
       "/ClientToUI/ProgressNotification/Status/BytesDownloaded=5",
       "/ClientToUI/ProgressNotification/Status/BytesToDownload=50",
       "/ClientToUI/ProgressNotification/Status/ActionStateString=step two", "--"});
  add("quiet mode start in GMT",
      [] { return std::make_unique<UIStartQuietModeData>(kNow, kNow + TimeInterval::Hour()); },
      {"/ClientToUI/QuietModeStart/StartTime=" + GmtText(kNow),
       "/ClientToUI/QuietModeStart/EndTime=" + GmtText(kNow + TimeInterval::Hour()), "--"});
  add("quiet mode end", [] { return std::make_unique<UIEndQuietModeData>(); },
      {"/ClientToUI/QuietModeEnd=", "--"});
  add("idle threshold",
      [] {
        return std::make_unique<UIUpdatePowerHistoryIdleThreshold>(TimeInterval::Second() * 90);
      },
      {"/ClientToUI/UpdatePowerHistoryIdleThreshold/Threshold=" + Duration(90), "--"});
  add("power history", [] { return std::make_unique<UIPowerHistoryEnable>(true); },
      {"/ClientToUI/PowerHistoryEnable/Enabled=true", "--"});
  add(
      "main dialog enabled adds the tray mode",
      [] { return std::make_unique<UIMainDialogEnable>(true); },
      {"/ClientToUI/MainDialogEnable/Enabled=true", "--", "/ClientToUI/TrayModeMessage/Mode=3",
       "--"},
      3);
  add(
      "main dialog enabled with tray mode 2",
      [] { return std::make_unique<UIMainDialogEnable>(true); },
      {"/ClientToUI/MainDialogEnable/Enabled=true", "--"}, 2);
  add(
      "main dialog disabled", [] { return std::make_unique<UIMainDialogEnable>(false); },
      {"/ClientToUI/MainDialogEnable/Enabled=false", "--"}, 3);
  add("tray mode", [] { return std::make_unique<UITrayModeMessage>(1); },
      {"/ClientToUI/TrayModeMessage/Mode=1", "--"});
  add("balloon mode", [] { return std::make_unique<UIBalloonModeMessage>(2); },
      {"/ClientToUI/BalloonModeMessage/Mode=2", "--"});
  add("deep power save", [] { return std::make_unique<UIStartDeepPowerSaveModeData>(); },
      {"/ClientToUI/PowerSaveModeStart=", "--"});
  add("light power save", [] { return std::make_unique<UIStartLightPowerSaveModeData>(); },
      {"/ClientToUI/PowerSaveModeStart=", "--"});
  add("normal power", [] { return std::make_unique<UIStartNormalPowerSaveModeData>(); },
      {"/ClientToUI/PowerSaveModeEnd=", "--"});
  add("running tray", [] { return std::make_unique<UIActionRunningTray>(true); },
      {"/ClientToUI/ActionRunningTray/Enabled=true", "--"});
  add("running topmost", [] { return std::make_unique<UIActionRunningTopmost>(false); },
      {"/ClientToUI/ActionRunningTopmost/Enabled=false", "--"});
  add("starting download", [] { return std::make_unique<UIStartingDownload>(14); },
      {"/ClientToUI/StartingDownload/ID=14", "--"});
  add("action script",
      [] {
        return std::make_unique<UIActionScriptData>(15, U8("application/x-sh"),
                                                    U8("echo \"]]>\" <&>"), U8(""), false);
      },
      {"/ClientToUI/ActionScript/ID=15", "/ClientToUI/ActionScript/Type=application/x-sh",
       "/ClientToUI/ActionScript/Body=echo \"]]>\" <&>", "--"});
  add("relevance change",
      [] { return std::make_unique<UIOfferRelevanceChangeData>(16, false, U8(""), false); },
      {"/ClientToUI/OfferRelevanceChange/ID=16", "/ClientToUI/OfferRelevanceChange/Relevant=false",
       "--"});
  add("a record for the agent yields nothing", [] { return std::make_unique<UIUserLogoutData>(); },
      {});
  return cases;
}

std::string PythonLeaves(const std::vector<std::string>& documents) {
  TempFolder dir;
  WriteFile(dir.File("leaves.py"), kPythonLeaves);
  std::string files;
  for (std::size_t i = 0; i < documents.size(); ++i) {
    WriteFile(dir.File(std::to_string(i) + ".xml"), documents[i]);
    files += " " + ShellQuote(dir.File(std::to_string(i) + ".xml"));
  }
  if (documents.empty())
    return std::string();
  return CheckedOutput("python3 " + ShellQuote(dir.File("leaves.py")) + files);
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines)
    out += l + "\n";
  return out;
}

// The member element of the one message of a document, read back by the system's reader.
std::string Leaf(const std::string& document, const char* member) {
  std::unique_ptr<XMLElement> root = SimpleXML::ParseXMLToTree(TextRef(document));
  for (const XMLElement& child : root->Children().front().Children())
    if (StringOf(child.Name()) == member)
      return StringOf(child.GetValue());
  return "<absent>";
}

}  // namespace

TEST(UIRecordConversion, EveryKindReadBackByPython) {
  ORV_REQUIRE_TOOL("python3");
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<UIData> record = c.make();
    std::vector<std::string> documents = ConvertRecord(*record, {kNow, c.trayMode});
    for (const std::string& d : documents) {
      EXPECT_EQ(d.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u) << d;
      EXPECT_NE(d.back(), '\n');
    }
    EXPECT_EQ(PythonLeaves(documents), Joined(c.leaves));
  }
}

TEST(UIRecordConversion, ActionRequestDeadlineAndCommands) {
  UIActionData a;
  a.actionId = 21;
  a.relativeDeadline = 600;
  a.includedCommandType = 28;
  a.postActionCommandType = 29;
  std::string document = ConvertRecord(a, {kNow, 0}).at(0);
  // No deadline of its own: now plus the relative one, whatever the local zone says.
  EXPECT_EQ(Instant(TextToTime(TextRef(Leaf(document, "Deadline")))),
            kNow + TimeInterval::Second() * 600);
  EXPECT_EQ(Leaf(document, "Restart"), "true");
  EXPECT_EQ(Leaf(document, "Shutdown"), "false");
  EXPECT_EQ(Leaf(document, "IncludedCommand"), "true");
  EXPECT_EQ(Leaf(document, "Preview"), "<absent>");
  EXPECT_EQ(Leaf(document, "PreActionMessage"), "<absent>");
  EXPECT_EQ(Leaf(document, "MetaData"), "");

  a.deadline = TimeObject(kNow + TimeInterval::Day(), TimeZone(3600));
  a.includedCommandType = 0;
  a.previewWanted = true;
  a.preview = UIText(U8("p"));
  document = ConvertRecord(a, {kNow, 0}).at(0);
  EXPECT_EQ(Leaf(document, "Deadline"), TimeText(a.deadline));
  EXPECT_EQ(Leaf(document, "Shutdown"), "true");
  EXPECT_EQ(Leaf(document, "Preview"), "p");
}

TEST(UIRecordConversion, StartProgressCarriesItsMembers) {
  UIActionStartActionProgressData p;
  p.actionId = 31;
  p.tryCount = 1;
  p.issuer = UIText(U8("ops"));
  p.issued = kNow;
  p.lastChange = kNow + TimeInterval::Minute();
  p.name = UIText(U8("Patch"));
  p.userInterface = false;
  p.trivial = true;
  std::string document = ConvertRecord(p, {kNow, 0}).at(0);
  EXPECT_EQ(Leaf(document, "Issuer"), "ops");
  EXPECT_EQ(Instant(TextToTime(TextRef(Leaf(document, "LastChange")))),
            kNow + TimeInterval::Minute());
  EXPECT_EQ(Leaf(document, "NoUI"), "true");
  EXPECT_EQ(Leaf(document, "IsTrivial"), "true");
  EXPECT_EQ(Leaf(document, "Destination"), "<absent>");
  EXPECT_EQ(Leaf(document, "MetaData"), "");
}

TEST(UIRecordConversion, StatusTextAfterTheColon) {
  struct Row {
    const char* text;
    const char* state;  // null: absent
  } rows[] = {
      {"Running: rest", "rest"}, {"Running:rest", "rest"},
      {"no colon", ""},          {"", nullptr},
      {"a:  two", " two"},       {":x", "x"},
  };
  for (const Row& row : rows) {
    UIActionProgressData p;
    p.statusText = row.text;
    UIActionStatus status = ProgressStatus(p);
    if (row.state == nullptr) {
      EXPECT_TRUE(status.actionStateString.IsNull()) << row.text;
    } else {
      ASSERT_FALSE(status.actionStateString.IsNull()) << row.text;
      EXPECT_EQ(*status.actionStateString.Get(), row.state) << row.text;
    }
    EXPECT_TRUE(status.bytesToDownload.IsNull());
    EXPECT_TRUE(status.maxRetryCount.IsNull());
  }
}

TEST(UIRecordConversion, OfferForOneUser) {
  UIOfferData o;
  o.offerId = 41;
  o.title = UIText(U8("Fonts"));
  o.announce = true;
  o.postActionBehaviour = 29;
  OfferNotification n = ConvertOffer(o, /*newToUser=*/false, /*hidden=*/true);
  EXPECT_FALSE(n.announce);  // not new to this user
  EXPECT_TRUE(n.hidden);
  EXPECT_EQ(StringOf(n.postActionBehavior.Ref()), "Shutdown");
  EXPECT_TRUE(ConvertOffer(o, true, false).announce);
  std::string document = StringOf(ConvertToXML(n).Ref());
  std::unique_ptr<XMLElement> root = SimpleXML::ParseXMLToTree(TextRef(document));
  EXPECT_EQ(StringOf(root->Children().front().Name()), "OfferAvailable");
}

TEST(UIRecordConversion, PagesAndTheirFileNames) {
  struct Row {
    const char* tab;
    const char* file;
    const char* subFolder;
  } rows[] = {{"Technician", "_currentTechnician.html", ""},
              {"Dashboard", "_currentDashboard.html", ""},
              {"Offers", "_currentDashboard.html", ""},
              {"Reports", "_currentDashboard.html", "Reports"},
              {"technician", "_currentDashboard.html", "technician"}};
  for (const Row& row : rows) {
    UIPageAvailableData page(U8("<p>hi</p>"), TextRef(row.tab), 3);
    std::string document = ConvertRecord(page, {kNow, 0}).at(0);
    std::unique_ptr<XMLElement> root = SimpleXML::ParseXMLToTree(TextRef(document));
    PageAvailable back;
    ReadUIRecord(root->Children().front(), back);
    EXPECT_EQ(StringOf(back.htmlDocument.GetFileName().NameURef()), row.file) << row.tab;
    EXPECT_EQ(StringOf(back.htmlDocument.GetSubFolder().NameURef()), row.subFolder) << row.tab;
  }
}

TEST(UIRecordConversion, NamesOfCacheFilesAndOfferPages) {
  EXPECT_EQ(OfferPageName(0), "_offer0.html");
  EXPECT_EQ(OfferPageName(UINT64_MAX), "_offer18446744073709551615.html");
  struct Row {
    const char* name;
    bool sent;
  } rows[] = {{"logo.png", true},
              {"_clientui.ico", true},
              {"_offer7.html", false},
              {"_dashboard.html", false},
              {"_technician.html", false},
              {"_currentDashboard.html", true},
              {"_currentTechnician.html", true},
              {"_noselection.html", true},
              {"_offer7.HTML", true},
              {"offer.html", true}};
  for (const Row& row : rows)
    EXPECT_EQ(ShouldSendToClient(row.name), row.sent) << row.name;
  EXPECT_STREQ(GetRestartCmdString(28), "Restart");
  EXPECT_STREQ(GetRestartCmdString(29), "Shutdown");
  EXPECT_STREQ(GetRestartCmdString(0), "None");
}

TEST(UIRecordConversion, QuietModeBoundsAreGMTWhateverTheLocalZone) {
  // This process's own zone, five and a half hours east; restored at the end.
  const char* before = std::getenv("TZ");
  const std::string saved = before != nullptr ? before : "";
  setenv("TZ", "IST-5:30", 1);
  tzset();
  ASSERT_EQ(TimeZone::Local().offsetSeconds, 19800);
  UIStartQuietModeData quiet(kNow, kNow + TimeInterval::Hour());
  std::string document = ConvertRecord(quiet, {kNow, 0}).at(0);
  UIActionData action;
  action.relativeDeadline = 60;
  std::string request = ConvertRecord(action, {kNow, 0}).at(0);
  if (before != nullptr)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
  EXPECT_EQ(Leaf(document, "StartTime"), GmtText(kNow));
  EXPECT_EQ(Leaf(document, "EndTime"), GmtText(kNow + TimeInterval::Hour()));
  // An action request's deadline, by contrast, is a local time.
  EXPECT_EQ(Leaf(request, "Deadline").substr(Leaf(request, "Deadline").size() - 5), "+0530");
}

TEST(UIRecordConversion, MismatchedClassIsRefused) {
  // A record whose class does not match its kind is never read as another class.
  class Forged : public UIData {
   public:
    std::uint32_t GetKind() const override { return UIMessageData::kTypeId; }
  } forged;
  EXPECT_THROW(ConvertRecord(forged, {kNow, 0}), DynamicCastFailed);
}

}  // namespace orv::agent_ui

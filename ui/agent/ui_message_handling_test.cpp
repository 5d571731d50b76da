#include "ui/agent/ui_message_handling.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "foundation/base/errors/exception_pl.h"
#include "testing/foundation/test_support.h"
#include "ui/agent/ui_record_conversion.h"
#include "foundation/xml/xml_element.h"

using namespace orv::messages;
using namespace orv::control;
using namespace orv::base;
using namespace orv::settings;
using namespace orv::xml;

namespace orv::agent_ui {

namespace {

const Instant kNow(1700000000LL * 1000000);

class NoPower : public IOChannelHost {
 public:
  std::uint32_t GetPowerState() const override { return 0; }
};

// The manager's side as the handling sees it: two channels (logins 1 and 2, users alice
// and bob), "staff" holding only alice.
class FakeHost : public UIMessageHandlerHost {
 public:
  FakeHost() {
    channels.push_back(std::make_unique<IOChannel>(1, inbound, power, U8("alice"), false));
    channels.push_back(std::make_unique<IOChannel>(2, inbound, power, U8("bob"), false));
  }
  IOChannel* FindIOChannel(std::uint32_t id) override {
    for (auto& c : channels)
      if (c->GetLoginId() == id)
        return c.get();
    return nullptr;
  }
  UIActionData* FindAction(std::uint64_t id) override { return kept->FindAction(id); }
  std::unique_ptr<UIActionData> TakeAction(std::uint64_t id) override {
    return kept->RemoveAction(id, false);
  }
  void ToMain(std::unique_ptr<UIData> record) override { toMain.push_back(std::move(record)); }
  void SendToAll(const std::string& document) override { broadcast.push_back(document); }
  void AlertClient() override { ++alerts; }
  void SetChildUIActive() override { ++childActive; }
  void SetRestartCommand() override { restart = true; }
  bool IsGroupMember(const IOChannel& channel, const UStringRef<UTF8>& group) override {
    return group.SizeInUnits() == 0 ||
           (group == U8("staff") && channel.GetUserName() == U8("alice"));
  }
  std::int32_t ClientActionState(std::uint64_t) override { return 1; }
  void Log(const UStringRef<UTF8>& text, bool) override { logs.push_back(StringOf(text)); }
  bool AnyChannelVisible() override {
    for (auto& c : channels)
      if (c->visible)
        return true;
    return false;
  }
  DownloadProgress DownloadProgressOf(std::uint64_t id) override {
    return DownloadProgress(id, true, 100, 40);
  }

  // The record kinds handed to the main thread, in order.
  std::vector<std::uint32_t> MainKinds() const {
    std::vector<std::uint32_t> kinds;
    for (const auto& r : toMain)
      kinds.push_back(r->GetKind());
    return kinds;
  }
  // The message element names of the answers queued for a channel, in order.
  std::vector<std::string> Answers(std::uint32_t id) {
    std::list<UIMessage> messages;
    FindIOChannel(id)->Outbound().ReadMessages(messages);
    std::vector<std::string> names;
    for (const UIMessage& m : messages) {
      std::unique_ptr<XMLElement> root = SimpleXML::ParseXMLToTree(TextRef(m.text));
      names.push_back(StringOf(root->Children().front().Name()));
    }
    return names;
  }

  NoPower power;
  UIMessageQueue inbound;
  std::vector<std::unique_ptr<IOChannel>> channels;
  std::vector<std::unique_ptr<UIData>> toMain;
  std::vector<std::string> broadcast;
  std::vector<std::string> logs;
  UIKeptRecords* kept = nullptr;
  int alerts = 0;
  int childActive = 0;
  bool restart = false;
};

std::string Doc(const std::string& body, const char* root = "UIToClient") {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><") + root + ">" + body + "</" +
         root + ">";
}

struct Fixture {
  Fixture() : kept(pages.Path()), handler(host, kept, settings) {
    host.kept = &kept;
    auto action = std::make_unique<UIActionData>();
    action->actionId = 5;
    action->postActionCommandType = 28;
    kept.KeepAction(std::move(action));
    auto staffOnly = std::make_unique<UIActionData>();
    staffOnly->actionId = 6;
    staffOnly->targetGroup = UIText(U8("bosses"));
    kept.KeepAction(std::move(staffOnly));
    auto offer = std::make_unique<UIOfferData>();
    offer->offerId = 7;
    offer->description = UIText(U8("<p>offer</p>"));
    kept.KeepOffer(std::move(offer));
  }
  TempFolder pages;
  FakeHost host;
  UIKeptRecords kept;
  InitialUISettings settings;
  UIMessageHandler handler;
};

}  // namespace

TEST(UIMessageHandling, EachInboundKindFromADocument) {
  using Kinds = std::vector<std::uint32_t>;
  using Names = std::vector<std::string>;
  struct Row {
    const char* name;
    std::string document;
    std::uint32_t channel;
    bool pelmv3;
    Kinds toMain;
    Names answers;  // to the asking channel
    std::size_t broadcasts;
    std::uint32_t dropped;
    int alerts;
  } rows[] = {
      {"remind time then interval",
       Doc("<RemindTime><TimeObject>Tue, 14 Nov 2023 22:13:20 +0000</TimeObject></RemindTime>"
           "<RemindInterval><TimeInterval>PT1H</TimeInterval></RemindInterval>"),
       1,
       false,
       {8, 9},
       {},
       0,
       0,
       0},
      {"empty root", Doc(""), 1, false, {}, {}, 0, 0, 0},
      {"unknown kinds and another letter case",
       Doc("<Nonsense></Nonsense><actiontaken><ID>5</ID></actiontaken><ChildUIAppState></"
           "ChildUIAppState>"),
       1,
       false,
       {},
       {},
       0,
       0,
       0},
      {"accepting an action",
       Doc("<ActionTaken><ID>5</ID></ActionTaken>"),
       1,
       false,
       {1},
       {},
       1,
       0,
       1},
      {"a bad numeral ends that message only",
       Doc("<ActionTaken><ID>5x</ID></ActionTaken><RemindInterval></RemindInterval>"),
       1,
       false,
       {9},
       {},
       0,
       1,
       0},
      {"a numeral too large",
       Doc("<ActionTaken><ID>18446744073709551616</ID></ActionTaken>"),
       1,
       false,
       {},
       {},
       0,
       1,
       0},
      {"an empty numeral", Doc("<ActionTaken><ID></ID></ActionTaken>"), 1, false, {}, {}, 0, 1, 0},
      {"a bad time",
       Doc("<RemindTime><TimeObject>yesterday</TimeObject></RemindTime>"),
       1,
       false,
       {},
       {},
       0,
       1,
       0},
      {"an action of a group the user is not in",
       Doc("<ActionTaken><ID>6</ID></ActionTaken>"),
       1,
       false,
       {},
       {},
       0,
       0,
       0},
      {"an unknown action",
       Doc("<ActionTaken><ID>99</ID></ActionTaken>"),
       1,
       false,
       {},
       {},
       0,
       0,
       0},
      {"a channel that is gone",
       Doc("<ActionTaken><ID>5</ID></ActionTaken>"),
       9,
       false,
       {},
       {},
       0,
       0,
       0},
      {"an error with empty texts",
       Doc("<ClientUIErrorMessage><DebugString></DebugString><ErrorCode>2</ErrorCode></"
           "ClientUIErrorMessage>",
           "ClientToUI"),
       1,
       false,
       {19},
       {},
       0,
       0,
       0},
      {"accepting an offer twice ends the document",
       Doc("<ActionTaken><IsOffer>true</IsOffer><ID>7</ID></ActionTaken>"
           "<ActionTaken><IsOffer>1</IsOffer><ID>7</ID></ActionTaken><RemindInterval></"
           "RemindInterval>"),
       1,
       true,
       {0},
       {"ActionProgress"},
       1,
       0,
       1},
      {"declining an offer",
       Doc("<ActionTaken><IsOffer>true</IsOffer><IsCancel>true</IsCancel>"
           "<ID>7</ID></ActionTaken>"),
       2,
       false,
       {0},
       {},
       0,
       0,
       1},
      {"a description",
       Doc("<DescriptionRequest><ID>7</ID></DescriptionRequest>"),
       2,
       false,
       {},
       {"OfferDescription"},
       0,
       0,
       1},
      {"a page request",
       Doc("<LoadRequest><HREF>a.html</HREF><TabID>Reports</TabID></LoadRequest>"),
       1,
       false,
       {13},
       {},
       0,
       0,
       1},
      {"activity",
       Doc("<ActivityTracking><EventTime>PT5S</EventTime></ActivityTracking>"),
       2,
       false,
       {24},
       {},
       0,
       0,
       0},
      {"action progress",
       Doc("<ActionProgressRequest><ID>5</ID></ActionProgressRequest>"),
       1,
       false,
       {},
       {"ActionProgress"},
       0,
       0,
       0},
      {"download progress",
       Doc("<DownloadProgressRequest><ID>5</ID><Originator>ChildUI</Originator>"
           "</DownloadProgressRequest>"),
       1,
       false,
       {},
       {"DownloadProgress"},
       0,
       0,
       1},
      {"a retry without its version",
       Doc("<ActionRetry><ID>7</ID></ActionRetry>"),
       1,
       false,
       {},
       {},
       0,
       0,
       0},
      {"a retry",
       Doc("<ActionRetry><ID>7</ID></ActionRetry>"),
       1,
       true,
       {41},
       {"ActionProgress"},
       0,
       0,
       1},
      {"a log line from a channel that is gone",
       Doc("<UILogMessage><Message>hello</Message></UILogMessage>"),
       9,
       false,
       {},
       {},
       0,
       0,
       0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Fixture f;
    f.settings.pelmv3Enable = row.pelmv3;
    UIMessageHandler::Result result = f.handler.HandleDocument(row.channel, row.document, kNow);
    EXPECT_EQ(f.host.MainKinds(), row.toMain);
    if (row.channel <= 2) {
      EXPECT_EQ(f.host.Answers(row.channel), row.answers);
    }
    EXPECT_EQ(f.host.broadcast.size(), row.broadcasts);
    EXPECT_EQ(result.dropped, row.dropped);
    EXPECT_EQ(f.host.alerts, row.alerts);
  }
}

TEST(UIMessageHandling, EffectsOnTheKeptStateAndTheChannel) {
  Fixture f;
  f.handler.HandleDocument(1,
                           Doc("<ActionTaken><ID>5</ID><Originator>ChildUI</Originator>"
                               "</ActionTaken>"),
                           kNow);
  ASSERT_EQ(f.host.toMain.size(), 1u);
  auto& taken = static_cast<UIActionData&>(*f.host.toMain[0]);
  EXPECT_TRUE(taken.accepted);
  EXPECT_EQ(StringOf(taken.taker.Ref()), "alice");
  EXPECT_TRUE(f.host.restart);  // post-action command 28
  EXPECT_EQ(f.host.childActive, 1);
  EXPECT_EQ(f.kept.FindAction(5), nullptr);
  // The withdrawal goes to every UI: "All", not deleted.
  std::unique_ptr<XMLElement> root = SimpleXML::ParseXMLToTree(TextRef(f.host.broadcast.at(0)));
  RemoveRequest removal;
  ReadUIRecord(root->Children().front(), removal);
  EXPECT_EQ(removal.type, RemoveRequest::All);
  EXPECT_FALSE(removal.deleted);

  // A cancel does not ask for the restart.
  Fixture g;
  g.handler.HandleDocument(1, Doc("<ActionTaken><ID>5</ID><IsCancel>true</IsCancel></ActionTaken>"),
                           kNow);
  EXPECT_FALSE(g.host.restart);
  EXPECT_TRUE(static_cast<UIActionData&>(*g.host.toMain.at(0)).cancelled);

  f.handler.HandleDocument(2, Doc("<ReadyForData></ReadyForData>", "ClientToUI"), kNow);
  EXPECT_EQ(f.host.FindIOChannel(2)->GetInitState(), 1);
  EXPECT_EQ(f.host.FindIOChannel(2)->GetUIProcessId(), 0);

  f.handler.HandleDocument(2, Doc("<ActivityTracking></ActivityTracking>"), kNow);
  EXPECT_EQ(static_cast<UIActivityTracking&>(*f.host.toMain.back()).eventType, 101u);
  EXPECT_EQ(static_cast<UIActivityTracking&>(*f.host.toMain.back()).channelId, 2u);

  f.handler.HandleDocument(
      1, Doc("<ClientUIVisibility><visible>true</visible></ClientUIVisibility>"), kNow);
  f.handler.HandleDocument(
      2, Doc("<ClientUIVisibility><visible>false</visible></ClientUIVisibility>"), kNow);
  EXPECT_TRUE(f.handler.MainDialogVisible());  // alice's dialog still shows
  f.handler.HandleDocument(1, Doc("<ClientUIVisibility></ClientUIVisibility>"), kNow);
  EXPECT_FALSE(f.handler.MainDialogVisible());

  f.handler.HandleDocument(9, Doc("<UILogMessage><Message>from a gone UI</Message></UILogMessage>"),
                           kNow);
  EXPECT_EQ(f.host.logs, std::vector<std::string>{"from a gone UI"});
}

TEST(UIMessageHandling, OfferAnswersKeepOrReleaseTheOffer) {
  {
    Fixture f;  // without the third version the offer leaves the list with its page
    const std::string page = f.kept.OfferPagePath(7);
    ASSERT_EQ(access(page.c_str(), F_OK), 0);
    f.handler.HandleDocument(1, Doc("<ActionTaken><IsOffer>true</IsOffer><ID>7</ID></ActionTaken>"),
                             kNow);
    EXPECT_EQ(f.kept.FindOffer(7), nullptr);
    EXPECT_NE(access(page.c_str(), F_OK), 0);
    auto& offer = static_cast<UIOfferData&>(*f.host.toMain.at(0));
    EXPECT_TRUE(offer.accepted);
    EXPECT_TRUE(offer.beenAccepted);
  }
  {
    Fixture f;
    f.settings.pelmv3Enable = true;
    const std::string accept = Doc("<ActionTaken><IsOffer>true</IsOffer><ID>7</ID></ActionTaken>");
    f.handler.HandleDocument(1, accept, kNow);
    ASSERT_NE(f.kept.FindOffer(7), nullptr);
    EXPECT_TRUE(f.kept.FindOffer(7)->accepted);
    EXPECT_NE(f.host.toMain.at(0).get(), static_cast<UIData*>(f.kept.FindOffer(7)));
    f.handler.HandleDocument(2, accept, kNow);
    EXPECT_EQ(f.host.toMain.size(), 1u);    // refused while marked accepted
    f.kept.FindOffer(7)->accepted = false;  // a relevance change clears the mark
    f.handler.HandleDocument(2, accept, kNow);
    EXPECT_EQ(f.host.toMain.size(), 2u);
  }
}

TEST(UIMessageHandling, AnOfferPageThatCannotBeReadIsNotTheUIsFault) {
  Fixture f;
  ASSERT_EQ(unlink(f.kept.OfferPagePath(7).c_str()), 0);
  UIMessageHandler::Result result =
      f.handler.HandleDocument(1, Doc("<DescriptionRequest><ID>7</ID></DescriptionRequest>"), kNow);
  EXPECT_EQ(result.dropped, 0u);
  EXPECT_TRUE(f.host.Answers(1).empty());
}

TEST(UIMessageHandling, DocumentsThatCannotBeRead) {
  Fixture f;
  EXPECT_THROW(f.handler.HandleDocument(1, std::string(), kNow), InvalidUIMessage);
  EXPECT_THROW(f.handler.HandleDocument(1, "no markup at all", kNow), FormatError);
  // This reader takes an empty-element tag for an end alone: no root element results.
  EXPECT_THROW(f.handler.HandleDocument(1, "<UIToClient/>", kNow), FormatError);
  // The handler goes on with the next document.
  f.handler.HandleDocument(1, Doc("<RemindInterval></RemindInterval>"), kNow);
  EXPECT_EQ(f.host.MainKinds(), std::vector<std::uint32_t>{9});
}

TEST(UIMessageHandling, PageRequestsAreRateLimitedPerChannel) {
  Fixture f;
  const std::string load = Doc("<LoadRequest><HREF>x</HREF><TabID>Dashboard</TabID></LoadRequest>");
  Instant t = kNow;
  for (std::size_t i = 0; i < UIMessageHandler::kLoadRequestBurst; ++i)
    EXPECT_EQ(f.handler.HandleDocument(1, load, t).limited, 0u) << i;
  EXPECT_EQ(f.handler.HandleDocument(1, load, t).limited, 1u);
  // One document full of requests is limited too.
  std::string many;
  for (int i = 0; i < 50; ++i)
    many += "<LoadRequest><HREF>x</HREF></LoadRequest>";
  EXPECT_EQ(f.handler.HandleDocument(1, Doc(many), t).limited, 50u);
  // Another channel has its own allowance.
  EXPECT_EQ(f.handler.HandleDocument(2, load, t).limited, 0u);
  EXPECT_EQ(f.host.toMain.size(), UIMessageHandler::kLoadRequestBurst + 1);
  // Once the window has passed the channel is admitted again.
  t = t + TimeInterval::Second() * UIMessageHandler::kLoadRequestWindowSeconds;
  EXPECT_EQ(f.handler.HandleDocument(1, load, t).limited, 0u);
  // A clock that went back does not lock the channel out.
  UIRequestRateLimit limit(2, TimeInterval::Second() * 10);
  EXPECT_TRUE(limit.Admit(1, kNow));
  EXPECT_TRUE(limit.Admit(1, kNow));
  EXPECT_FALSE(limit.Admit(1, kNow + TimeInterval::Second() * 9));
  EXPECT_TRUE(limit.Admit(1, kNow - TimeInterval::Hour()));
}

// ---------------------------------------------------------------------------------------
// Kept records.

TEST(UIKeptRecords, ANewUIReceivesEverythingCurrent) {
  TempFolder pages;
  UIKeptRecords kept(pages.Path());
  auto offer = std::make_unique<UIOfferData>();
  offer->offerId = 1;
  offer->announce = true;
  offer->description = UIText(U8("<b>desc</b>"));
  kept.KeepOffer(std::move(offer));
  EXPECT_EQ(ReadFile(kept.OfferPagePath(1)), "<b>desc</b>");
  EXPECT_EQ(kept.FindOffer(1)->description.Ref().SizeInUnits(), 0u);

  kept.KeepScript(std::make_unique<UIActionScriptData>(2, U8("t"), U8("b"), U8(""), false));
  auto action = std::make_unique<UIActionData>();
  action->actionId = 2;
  action->relativeDeadline = 60;
  kept.KeepAction(std::move(action));
  auto grouped = std::make_unique<UIActionData>();
  grouped->actionId = 3;
  grouped->targetGroup = UIText(U8("other"));
  kept.KeepAction(std::move(grouped));
  auto progress = std::make_unique<UIActionProgressData>();
  progress->actionId = 2;
  progress->statusText = "Running: one";
  kept.KeepProgress(std::move(progress));
  kept.KeepMessage(UIMessageData(4, U8("t"), U8("lasting"), U8(""), U8(""), 0, false, false), kNow);
  kept.KeepMessage(UIMessageData(5, U8("t"), U8("brief"), U8(""), U8(""), 30, false, false), kNow);

  auto everyoneButOther = [](const UStringRef<UTF8>& group, bool) { return group != U8("other"); };
  auto seen = [](std::uint64_t) { return OfferUserState{false, true}; };
  auto names = [](const std::vector<std::string>& documents) {
    std::vector<std::string> out;
    for (const std::string& d : documents) {
      std::unique_ptr<XMLElement> root = SimpleXML::ParseXMLToTree(TextRef(d));
      out.push_back(StringOf(root->Children().front().Name()));
    }
    return out;
  };
  std::vector<std::string> documents = kept.CurrentDocuments(everyoneButOther, seen, kNow);
  EXPECT_EQ(names(documents),
            (std::vector<std::string>{"OfferAvailable", "ActionScript", "ActionRequest",
                                      "ProgressNotification", "MessageRequest", "MessageRequest"}));
  // The offer as this user sees it: not new, so not announced; hidden.
  std::unique_ptr<XMLElement> root = SimpleXML::ParseXMLToTree(TextRef(documents[0]));
  OfferNotification back;
  ReadUIRecord(root->Children().front(), back);
  EXPECT_FALSE(back.announce);
  EXPECT_TRUE(back.hidden);

  // Thirty seconds later the brief message is no longer current, and is forgotten.
  documents = kept.CurrentDocuments(everyoneButOther, seen, kNow + TimeInterval::Second() * 30);
  EXPECT_EQ(names(documents).size(), 5u);
  EXPECT_EQ(kept.FindMessage(5), nullptr);
  EXPECT_NE(kept.FindMessage(4), nullptr);

  // A later report is merged into the kept one; the ids stay.
  auto newer = std::make_unique<UIActionProgressData>();
  newer->actionId = 2;
  newer->tryCount = 9;
  newer->statusText = "Done: two";
  newer->bytesToDownload = 10;
  UIActionProgressData& stored = kept.KeepProgress(std::move(newer));
  EXPECT_EQ(stored.tryCount, 0);
  EXPECT_EQ(stored.statusText, "Done: two");
  EXPECT_EQ(stored.bytesToDownload, 10u);

  kept.RemoveAll(2);
  EXPECT_EQ(kept.FindAction(2), nullptr);
  EXPECT_EQ(kept.FindProgress(2), nullptr);
  documents = kept.CurrentDocuments(everyoneButOther, seen, kNow);
  EXPECT_EQ(names(documents), (std::vector<std::string>{"OfferAvailable", "MessageRequest"}));
}

TEST(UIKeptRecords, MessageDeadlines) {
  MessageRequest timed;
  timed.timeout = NullOr<TimeInterval>(TimeInterval::Second() * 30);
  MessageRequestElement element(timed, U8("g"), true, kNow);
  EXPECT_FALSE(element.Expired(kNow + TimeInterval::Second() * 29));
  EXPECT_TRUE(element.Expired(kNow + TimeInterval::Second() * 30));
  EXPECT_EQ(StringOf(element.targetGroup.Ref()), "g");
  EXPECT_TRUE(element.remote);
  MessageRequestElement lasting(MessageRequest(), U8(""), false, kNow);
  EXPECT_TRUE(lasting.deadline.IsNull());
  EXPECT_FALSE(lasting.Expired(kNow + TimeInterval::Year() * 100));
}

TEST(UIKeptRecords, ListsAndOfferStates) {
  TempFolder pages;
  UIKeptRecords kept(pages.Path());
  // An offer kept again under its id replaces the kept record, which keeps the user's answer;
  // one removal takes it.
  for (const char* title : {"older", "newer"}) {
    auto offer = std::make_unique<UIOfferData>();
    offer->offerId = 1;
    offer->title = UIText(TextRef(std::string(title)));
    kept.KeepOffer(std::move(offer));
    if (std::string(title) == "older")
      kept.FindOffer(1)->declined = true;
  }
  EXPECT_EQ(kept.OfferCount(), 1u);
  EXPECT_EQ(StringOf(kept.FindOffer(1)->title.Ref()), "newer");
  EXPECT_TRUE(kept.FindOffer(1)->declined);
  std::unique_ptr<UIOfferData> taken = kept.RemoveOffer(1, false);
  EXPECT_EQ(StringOf(taken->title.Ref()), "newer");
  EXPECT_EQ(kept.FindOffer(1), nullptr);
  kept.KeepOffer(std::move(taken));

  struct Row {
    const char* text;
    const char* stored;
  } rows[] = {{"no colon", ""},
              {"Running: more text", "more text"},
              {"", "more text"},  // an empty text changes nothing
              {":whole", ":whole"}};
  for (const Row& row : rows) {
    kept.UpdateActionStateInOfferList(1, row.text);
    EXPECT_EQ(StringOf(kept.FindOffer(1)->actionState.Ref()), row.stored) << row.text;
  }

  // With nothing to remove, a destroying removal takes the action script of the id.
  kept.KeepScript(std::make_unique<UIActionScriptData>(8, U8("t"), U8("b"), U8(""), false));
  auto all = [](const UStringRef<UTF8>&, bool) { return true; };
  EXPECT_EQ(kept.CurrentDocuments(all, {}, kNow).size(), 2u);
  kept.RemoveOffer(8, true);
  EXPECT_EQ(kept.CurrentDocuments(all, {}, kNow).size(), 1u);
}

TEST(UIKeptRecords, AnOfferPageIsNeverWrittenThroughALink) {
  TempFolder pages;
  TempFolder elsewhere;
  UIKeptRecords kept(pages.Path());
  const std::string target = elsewhere.File("victim");
  WriteFile(target, "keep");
  ASSERT_EQ(symlink(target.c_str(), kept.OfferPagePath(3).c_str()), 0);
  auto offer = std::make_unique<UIOfferData>();
  offer->offerId = 3;
  offer->description = UIText(U8("page"));
  EXPECT_ANY_THROW(kept.KeepOffer(std::move(offer)));
  EXPECT_EQ(ReadFile(target), "keep");
}

TEST(UIMessageHandling, APageRequestBecomesALoadRecord) {
  LoadRequest empty;
  EXPECT_EQ(empty.href.Ref().SizeInUnits(), 0u);
  EXPECT_TRUE(empty.Originator().IsNull());
  LoadRequest made(U8("page.html"), UIText(U8("Reports")));
  EXPECT_EQ(StringOf(made.href.Ref()), "page.html");
  EXPECT_EQ(StringOf(made.tabID.Ref()), "Reports");
  EXPECT_TRUE(made.Originator().IsNull());

  Fixture f;
  f.handler.HandleDocument(2,
                           Doc("<LoadRequest><TabID>Reports</TabID><HREF>a &amp; b.html</HREF>"
                               "<Originator>ChildUI</Originator></LoadRequest>"),
                           kNow);
  ASSERT_EQ(f.host.MainKinds(), std::vector<std::uint32_t>{UILoadRequestData::kTypeId});
  auto& load = static_cast<UILoadRequestData&>(*f.host.toMain[0]);
  EXPECT_EQ(StringOf(load.link.Ref()), "a & b.html");
  EXPECT_EQ(StringOf(load.tabId.Ref()), "Reports");
  EXPECT_EQ(load.processOrdinal, f.host.FindIOChannel(2)->GetProcessOrdinal());
  EXPECT_EQ(f.host.childActive, 1);
}

// ---------------------------------------------------------------------------------------
// With an action history store (a real database file of the test's own).

namespace {

class SilentLog : public ActionHistoryLogger {
 public:
  void Log(const UStringRef<UTF8>&) override {}
};

struct HistoryFixture : Fixture {
  HistoryFixture() : history(LocationAt(folder.File("history.db")), log) {
    handler.SetActionHistory(&history);
  }
  void AddItems(std::uint64_t firstId, int count) {
    for (int i = 0; i < count; ++i) {
      std::uint64_t id = firstId + static_cast<std::uint64_t>(i);
      history.CreatePerActionData(id, U8("ops"), kNow, U8("Patch"), U8("run x"), U8("text/plain"),
                                  U8("meta"), true, false, false, false, U8(""));
      history.UpdatePerActionInstantiationState(id, 1, 1, kNow, 3, U8("Running: step two"));
    }
  }
  std::vector<std::string> Documents(std::uint32_t channel) {
    std::list<UIMessage> messages;
    host.FindIOChannel(channel)->Outbound().ReadMessages(messages);
    std::vector<std::string> out;
    for (const UIMessage& m : messages)
      out.push_back(m.text);
    return out;
  }
  TempFolder folder;
  SilentLog log;
  ActionHistoryIO history;
};

std::size_t Notifications(const std::string& document) {
  std::unique_ptr<XMLElement> root = SimpleXML::ParseXMLToTree(TextRef(document));
  std::size_t n = 0;
  for (const XMLElement& child : root->Children())
    n += StringOf(child.Name()) == "ProgressNotification";
  return n;
}

}  // namespace

TEST(UIMessageHandling, HistoryRangesGoOutAHundredAtATime) {
  struct Row {
    int items;
    std::vector<std::size_t> perDocument;
    int alerts;
  } rows[] = {{0, {}, 0}, {100, {100}, 0}, {250, {100, 100, 50}, 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.items);
    HistoryFixture f;
    f.AddItems(1000, row.items);
    // Without fields: everything from 1970 up to the moment of handling.
    f.handler.HandleDocument(1, Doc("<RequestHistoryRange></RequestHistoryRange>"),
                             kNow + TimeInterval::Second());
    std::vector<std::size_t> counts;
    for (const std::string& d : f.Documents(1))
      counts.push_back(Notifications(d));
    EXPECT_EQ(counts, row.perDocument);
    EXPECT_EQ(f.host.alerts, row.alerts);
  }
  // A range that ends before the items holds none of them.
  HistoryFixture f;
  f.AddItems(1, 3);
  f.handler.HandleDocument(
      1,
      Doc("<RequestHistoryRange><RangeEnd>Sun, 01 Jan 2012 00:00:00 +0000</RangeEnd>"
          "<Originator>tray</Originator></RequestHistoryRange>"),
      kNow);
  EXPECT_TRUE(f.Documents(1).empty());
  // One item read back: the status after the colon, the originator as its destination.
  f.handler.HandleDocument(
      1, Doc("<RequestHistoryRange><Originator>tray</Originator></RequestHistoryRange>"), kNow);
  std::vector<std::string> documents = f.Documents(1);
  ASSERT_EQ(documents.size(), 1u);
  std::unique_ptr<XMLElement> root = SimpleXML::ParseXMLToTree(TextRef(documents[0]));
  ProgressNotification back;
  ReadUIRecord(root->Children().front(), back);
  EXPECT_EQ(*back.status.actionStateString.Get(), "step two");
  EXPECT_EQ(StringOf(back.destination.Get()->Ref()), "tray");
  EXPECT_EQ(*back.noUI.Get(), false);
  EXPECT_EQ(back.progressID.tryCount, 1);
}

TEST(UIMessageHandling, HistoryDetailsAndHiddenOffers) {
  HistoryFixture f;
  f.AddItems(70, 1);
  f.history.UpdatePerActionInstantiationUserResponse(70, 1, ActionUserResponse::Value(1),
                                                     U8("alice"));
  f.handler.HandleDocument(
      1,
      Doc("<RequestActionHistory><ProgressID><ID>70</ID><TryCount>1</TryCount></ProgressID>"
          "</RequestActionHistory>"
          "<RequestActionHistory><ProgressID><ID>71</ID></ProgressID></RequestActionHistory>"),
      kNow);
  std::vector<std::string> documents = f.Documents(1);
  ASSERT_EQ(documents.size(), 1u);  // none for an action the store does not know
  std::unique_ptr<XMLElement> root = SimpleXML::ParseXMLToTree(TextRef(documents[0]));
  ActionHistoryInfo info;
  ReadUIRecord(root->Children().front(), info);
  EXPECT_EQ(StringOf(info.actionScript.Ref()), "run x");
  EXPECT_EQ(info.lineNumber, 3u);
  ASSERT_FALSE(info.localAcceptor.IsNull());
  EXPECT_EQ(StringOf(info.localAcceptor.Get()->userName.Ref()), "alice");
  EXPECT_TRUE(info.localAcceptor.Get()->cancelled);

  OfferUserState first = GetOfferInfo(&f.history, 7, U8("bob"));
  EXPECT_TRUE(first.newToUser);
  EXPECT_FALSE(first.hidden);
  f.handler.HandleDocument(2, Doc("<HideOfferMessage><ID>7</ID></HideOfferMessage>"), kNow);
  OfferUserState later = GetOfferInfo(&f.history, 7, U8("bob"));
  EXPECT_FALSE(later.newToUser);
  EXPECT_TRUE(later.hidden);
  EXPECT_TRUE(GetOfferInfo(&f.history, 7, U8("alice")).newToUser);
  EXPECT_TRUE(GetOfferInfo(nullptr, 7, U8("alice")).newToUser);
}

// A hide made while no history is open, or whose write the history refuses as its
// connection cannot write (its file moved away while open), is kept and stated hidden to its
// user, and never counted against the UI that sent it; a history set again takes it, once
// however often the user hid the offer.
TEST(UIMessageHandling, AHideTheHistoryHasNotTakenIsKeptUntilItIs) {
  struct Case {
    const char* name;
    bool movedAway;  // else no history is open
  };
  const Case cases[] = {{"no history open", false}, {"its write refused", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    TempFolder folder;
    const std::string path = folder.File("history.db");
    SilentLog log;
    { ActionHistoryIO made(LocationAt(path), log); }
    std::unique_ptr<ActionHistoryIO> open;
    if (c.movedAway) {
      open = std::make_unique<ActionHistoryIO>(LocationAt(path), log);
      f.handler.SetActionHistory(open.get());
      ASSERT_EQ(::rename(path.c_str(), (path + ".away").c_str()), 0);
    }
    const UIMessageHandler::Result result =
        f.handler.HandleDocument(2,
                                 Doc("<HideOfferMessage><ID>7</ID></HideOfferMessage>"
                                     "<HideOfferMessage><ID>7</ID></HideOfferMessage>"),
                                 kNow);
    EXPECT_EQ(result.handled, 2u);
    EXPECT_EQ(result.dropped, 0u);
    EXPECT_EQ(result.historyCannotWrite, c.movedAway);
    EXPECT_EQ(f.host.alerts, 2);
    if (c.movedAway) {
      f.handler.SetActionHistory(nullptr);  // as the manager closes it
      open.reset();
      ASSERT_EQ(::rename((path + ".away").c_str(), path.c_str()), 0);
    }
    EXPECT_TRUE(f.handler.HasUnsavedHides());
    EXPECT_FALSE(f.handler.WriteUnsavedHides());  // nothing to write to
    const OfferUserState waiting = f.handler.OfferInfo(7, U8("bob"));
    EXPECT_TRUE(waiting.hidden);
    EXPECT_FALSE(waiting.newToUser);
    EXPECT_FALSE(f.handler.OfferInfo(7, U8("alice")).hidden);
    ActionHistoryIO again(LocationAt(path), log);
    f.handler.SetActionHistory(&again);
    EXPECT_FALSE(f.handler.WriteUnsavedHides());
    EXPECT_FALSE(f.handler.HasUnsavedHides());
    const NullOr<bool> hidden = again.OfferIsHidden(7, U8("bob"));
    ASSERT_FALSE(hidden.IsNull());
    EXPECT_TRUE(*hidden.Get());
    EXPECT_TRUE(again.OfferIsHidden(7, U8("alice")).IsNull());
    EXPECT_TRUE(f.handler.OfferInfo(7, U8("bob")).hidden);
  }
}

}  // namespace orv::agent_ui

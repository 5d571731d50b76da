// The program's message loop without a display: the agent's documents in, the user's
// decisions executed, the records sent back. The dialogs are not shown (no display), so
// what is checked is the state and the documents queued for the agent.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "testing/foundation/test_support.h"
#include "testing/foundation/utf8_views.h"
#include "foundation/xml/xml_element.h"
#include "programs/ui/translations.h"
#include "programs/ui/ui_commands.h"
#include "programs/ui/ui_program.h"

using namespace orv::messages;
using namespace orv::base;
using namespace orv::files;
using namespace orv::xml;

namespace orv::xorvclientui {

using testing_text::Str;
using testing_text::View;

namespace {

std::string Doc(const AutoUString<UTF8>& t) {
  return Str(t.Ref());
}

void Deliver(const std::vector<std::string>& documents) {
  for (const std::string& d : documents)
    readQ.WriteMessage(UIMessage{0, d});
}

// The records queued for the agent since the last call: (root, element).
std::vector<std::pair<std::string, XMLElement>> Sent() {
  UIMessageFIFO fifo;
  writeQ.ReadMessages(fifo);
  std::vector<std::pair<std::string, XMLElement>> out;
  for (UIMessage& m : fifo) {
    std::unique_ptr<XMLElement> root = SimpleXML::ParseXMLToTree(View(m.text));
    EXPECT_TRUE(root != nullptr && root->Children().size() == 1) << m.text;
    if (root != nullptr && root->Children().size() == 1)
      out.emplace_back(Str(root->Name()), root->Children().front());
  }
  return out;
}

ActionRequest Request(uint64_t id, bool preAction = false) {
  ActionRequest r;
  r.id = id;
  r.title = UIText(U8("t"));
  if (preAction)
    r.preActionMessage = NullOr<UIText>(UIText(U8("Are you sure?")));
  return r;
}

std::vector<uint64_t> Pending() {
  std::vector<uint64_t> ids;
  for (const ActionRequest& r : TheUIState().actions)
    ids.push_back(r.id);
  return ids;
}

class MessageLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    TheUIState() = UIState();
    UIMessageFIFO drop;
    readQ.ReadMessages(drop);
    writeQ.ReadMessages(drop);
    UICommandFIFO none;
    uiCommandQ.ReadMessages(none);
  }
  void TearDown() override { WithdrawTranslations(); }

  InitializationInfo Info() {
    InitializationInfo info;
    info.baseDirectory = FileLocation(View(folder_.File("ui")));
    info.supportFiles.emplace_back(U8("<html/>"), FileName(U8("_noselection.html")), FileName());
    return info;
  }
  void Initialize() {
    Deliver({Doc(ConvertToXML(Info()))});
    ProcessMessagesFromClient();
    ASSERT_TRUE(TheUIState().initialized);
  }
  void Run() {
    ProcessMessagesFromClient();
    ProcessMessagesFromUI();
  }

  TempFolder folder_;
};

// InitializationInfo ends the pass: what came with it waits for the next pass, a request in
// the same document is not handled, and a second InitializationInfo is ignored.
TEST_F(MessageLoop, InitializationInfoComesFirstAndOnce) {
  InitializationInfo info = Info();
  info.settings.remindInterval = TimeInterval::Minute() * 30;
  std::string both = Doc(ConvertToXML(info));
  both.insert(both.rfind("</ClientToUI>"),
              "<ActionRequest><ID>5</ID><Title>x</Title></ActionRequest>");
  Deliver({both, Doc(ConvertToXML(Request(6))), Doc(ConvertToXML(Request(8)))});
  ProcessMessagesFromClient();
  EXPECT_TRUE(TheUIState().initialized);
  EXPECT_EQ(TheUIState().remindInterval, TimeInterval::Minute() * 30);
  EXPECT_TRUE(Pending().empty());
  EXPECT_EQ(ReadFile(folder_.File("ui/_noselection.html")), "<html/>");
  InitializationInfo again = Info();
  again.settings.remindInterval = TimeInterval::Minute() * 5;
  Deliver({Doc(ConvertToXML(again))});
  ProcessMessagesFromClient();  // the two kept back
  EXPECT_EQ(Pending(), (std::vector<uint64_t>{6, 8}));
  ProcessMessagesFromClient();  // the second InitializationInfo
  EXPECT_EQ(TheUIState().remindInterval, TimeInterval::Minute() * 30);
}

// A document that does not parse ends the pass; the messages after it in that pass are
// lost, later ones are handled.
TEST_F(MessageLoop, ABadDocumentEndsThePassOnly) {
  Initialize();
  Deliver({Doc(ConvertToXML(Request(1))), "", Doc(ConvertToXML(Request(2)))});
  ProcessMessagesFromClient();
  Deliver(
      {"<ClientToUI><OfferAvailable><ID>4</ID></OfferAvailable>"
       "<ActionRequest><ID>3</ID></ActionRequest></ClientToUI>"});
  ProcessMessagesFromClient();
  EXPECT_EQ(Pending(), (std::vector<uint64_t>{1, 3}));
}

TEST_F(MessageLoop, RemoveRequestsByKind) {
  Initialize();
  Deliver({Doc(ConvertToXML(Request(7))), Doc(ConvertToXML(Request(7))),
           Doc(ConvertToXML(Request(9)))});
  ProcessMessagesFromClient();
  Deliver({Doc(ConvertToXML(RemoveRequest(RemoveRequest::Offer, 9, false))),
           Doc(ConvertToXML(RemoveRequest(RemoveRequest::All, 7, false))),
           Doc(ConvertToXML(RemoveRequest(RemoveRequest::Message, 9, false))),
           Doc(ConvertToXML(RemoveRequest(RemoveRequest::Action, 11, false)))});
  ProcessMessagesFromClient();
  EXPECT_EQ(Pending(), (std::vector<uint64_t>{7, 9}));
  EXPECT_TRUE(Sent().empty());
}

// The user's decisions and what each sends.
TEST_F(MessageLoop, CommandsAndTheRecordsTheySend) {
  Initialize();
  Deliver({Doc(ConvertToXML(Request(1))), Doc(ConvertToXML(Request(2, true))),
           Doc(ConvertToXML(Request(3)))});
  ProcessMessagesFromClient();

  // Cancel one: ActionTaken with IsCancel, removed.
  QueueCommand(UICmdCancelAction, 3, 0, 0);
  // Take one with a confirmation to give: nothing yet.
  QueueCommand(UICmdTakeAction, 2, 0, 0);
  // Unknown IDs change nothing.
  QueueCommand(UICmdTakeAction, 99, 0, 0);
  QueueCommand(UICmdCancelAction, 99, 0, 0);
  Run();
  auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].first, "UIToClient");
  ActionTaken taken;
  ReadUIRecord(sent[0].second, taken);
  EXPECT_EQ(taken.id, 3u);
  EXPECT_TRUE(taken.isCancel);
  EXPECT_EQ(Str((*taken.originator).Ref()), "ClientUI");
  EXPECT_EQ(Pending(), (std::vector<uint64_t>{1, 2}));

  // The confirmation acknowledged: taken.
  QueueCommand(UICmdConfirmOK, 2, 0, 0);
  Run();
  sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  ReadUIRecord(sent[0].second, taken);
  EXPECT_EQ(taken.id, 2u);
  EXPECT_FALSE(taken.isCancel);
  EXPECT_EQ(Pending(), (std::vector<uint64_t>{1}));
}

// Take all with a confirmation on the way: declined takes none, acknowledged takes all in
// list order.
TEST_F(MessageLoop, TakeAllWaitsForEachConfirmation) {
  Initialize();
  Deliver({Doc(ConvertToXML(Request(1))), Doc(ConvertToXML(Request(2, true))),
           Doc(ConvertToXML(Request(3)))});
  ProcessMessagesFromClient();
  QueueCommand(UICmdTakeAllActions, 0, 0, 0);
  QueueCommand(UICmdConfirmCancel, 2, 0, 0);
  Run();
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(Pending(), (std::vector<uint64_t>{1, 2, 3}));
  QueueCommand(UICmdTakeAllActions, 0, 0, 0);
  Run();
  EXPECT_TRUE(Sent().empty());
  QueueCommand(UICmdConfirmOK, 2, 0, 0);
  Run();
  std::vector<uint64_t> ids;
  for (auto& [root, element] : Sent()) {
    ActionTaken taken;
    ReadUIRecord(element, taken);
    ids.push_back(taken.id);
  }
  EXPECT_EQ(ids, (std::vector<uint64_t>{1, 2, 3}));
  EXPECT_TRUE(Pending().empty());
}

TEST_F(MessageLoop, SnoozeForms) {
  Initialize();
  // Without a pending request a snooze sends nothing.
  QueueCommand(UICmdSnooze, 0, 60, 0);
  Run();
  EXPECT_TRUE(Sent().empty());
  Deliver({Doc(ConvertToXML(Request(1)))});
  ProcessMessagesFromClient();

  const int64_t noon = 1767268800;  // 2026-01-01 12:00:00 GMT
  struct Case {
    int32_t minutes;
    int64_t reference;
    bool fromNow;
    Instant remindAt;
    TimeInterval interval;
  } cases[] = {
      {60, 0, true, Instant(), TimeInterval::Hour()},
      {-15, noon, false, Instant((noon - 15 * 60) * 1000000), -TimeInterval::Minute() * 15},
      {0, noon, false, Instant(noon * 1000000), TimeInterval()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.minutes);
    Instant before = Instant::Now();
    QueueCommand(UICmdSnooze, 0, c.minutes, c.reference);
    Run();
    Instant after = Instant::Now();
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 2u);
    ASSERT_EQ(Str(sent[0].second.Name()), "RemindTime");
    RemindTime time;
    ReadUIRecord(sent[0].second, time);
    EXPECT_TRUE(time.originator.IsNull());
    Instant at(time.timeObject);
    if (c.fromNow) {
      EXPECT_GE(at, before + TimeInterval::Minute() * c.minutes);
      EXPECT_LE(at, after + TimeInterval::Minute() * c.minutes);
    } else {
      EXPECT_EQ(at, c.remindAt);
    }
    EXPECT_EQ(TheUIState().postponedTo, at);
    ASSERT_EQ(Str(sent[1].second.Name()), "RemindInterval");
    RemindInterval interval;
    ReadUIRecord(sent[1].second, interval);
    EXPECT_EQ(interval.timeInterval, c.interval);
  }
}

// A forced request is taken once its deadline has passed, never in quiet mode; one without
// ForceRun never, however late.
TEST_F(MessageLoop, ForcedRequestsAreTakenAtTheirDeadline) {
  Initialize();
  ActionRequest forced = Request(1);
  forced.forceRun = true;
  forced.deadline =
      NullOr<TimeObject>(TimeObject(Instant::Now() - TimeInterval::Minute(), TimeZone()));
  ActionRequest late = Request(2);
  late.deadline = forced.deadline;
  ActionRequest later = Request(3);
  later.forceRun = true;
  later.deadline =
      NullOr<TimeObject>(TimeObject(Instant::Now() + TimeInterval::Hour(), TimeZone()));
  Deliver({Doc(ConvertToXML(QuietModeStart())), Doc(ConvertToXML(forced)), Doc(ConvertToXML(late)),
           Doc(ConvertToXML(later))});
  ProcessMessagesFromClient();
  ForceRunActions();
  EXPECT_TRUE(Sent().empty());
  Deliver({Doc(ConvertToXML(QuietModeEnd()))});
  ProcessMessagesFromClient();
  ForceRunActions();
  auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  ActionTaken taken;
  ReadUIRecord(sent[0].second, taken);
  EXPECT_EQ(taken.id, 1u);
  EXPECT_EQ(Pending(), (std::vector<uint64_t>{2, 3}));
}

// The folder given as the base is the program's own: a link there is replaced by a folder,
// and nothing is written or deleted through it.
TEST_F(MessageLoop, ABaseFolderLinkIsNotFollowed) {
  ASSERT_EQ(RunCommand("mkdir -p " + ShellQuote(folder_.File("elsewhere"))), 0);
  WriteFile(folder_.File("elsewhere/keep.txt"), "mine");
  ASSERT_EQ(symlink(folder_.File("elsewhere").c_str(), folder_.File("ui").c_str()), 0);
  Initialize();
  EXPECT_EQ(ReadFile(folder_.File("elsewhere/keep.txt")), "mine");
  EXPECT_NE(access(folder_.File("elsewhere/_noselection.html").c_str(), F_OK), 0);
  struct stat st;
  ASSERT_EQ(lstat(folder_.File("ui").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(ReadFile(folder_.File("ui/_noselection.html")), "<html/>");
}

// An existing folder is emptied before the support files are written.
TEST_F(MessageLoop, TheBaseFolderIsEmptiedFirst) {
  ASSERT_EQ(RunCommand("mkdir -p " + ShellQuote(folder_.File("ui/old"))), 0);
  WriteFile(folder_.File("ui/stale.xlat"), "OK\tstale\n");
  Initialize();
  EXPECT_NE(access(folder_.File("ui/stale.xlat").c_str(), F_OK), 0);
  EXPECT_NE(access(folder_.File("ui/old").c_str(), F_OK), 0);
}

}  // namespace

}  // namespace orv::xorvclientui

// The UI message records: every kind written and read back, the reader's rules, and the
// documents as standard XML tools read them.
#include "ui/messages/ui_messages.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/base/numbers/numeral.h"
#include "foundation/base/text/local8bit.h"
#include "foundation/files/unique_names.h"
#include "testing/foundation/test_support.h"
#include "ui/messages/initialization_info.h"

namespace orv::messages {

using namespace orv::base;
using namespace orv::files;
using namespace orv::xml;

namespace {

// Makes an owned text from the bytes as they are. Ill-formed UTF-8 passes through, which the log
// sample below depends on.
UIText T(const std::string& s) {
  return UIText(TextRef(s));
}

// The zone is an offset in seconds east of UTC: 3600 is +01:00 and -18000 is -05:00.
TimeObject Time(uint32_t year, uint32_t month, uint8_t day, uint8_t h, uint8_t m, uint8_t s,
                int32_t zone) {
  return TimeObject(DateRecord{day, Month(month), year}, TimeOfDay{h, m, s}, TimeZone(zone));
}

// Texts that take each path of the text writer: plain, CDATA, escaped (CDATA end marker),
// multi-byte UTF-8, a CR, a TAB and a LF.
const std::string kPlain = "Install the update";
// Has characters that need protection but no CDATA end marker, so the writer can send it as one
// CDATA section.
const std::string kMarkup = "a < b & c > d";
// Contains the CDATA end marker, which would close a section early, so the writer has to escape
// this text instead.
const std::string kMarker = "x]]>y<z";
// Holds one character each of two, three and four bytes, the multi-byte lengths of UTF-8.
const std::string kUnicode = "caf\xC3\xA9 \xE2\x98\x83 \xF0\x9F\x98\x80";
// Covers a CR LF pair, a TAB and a lone CR. An XML parser turns a raw CR or CR LF into LF, so this
// text comes back unchanged only if the writer protects its CRs.
const std::string kWhite = "one\r\ntwo\tthree\rfour";

// Sets every member away from its default, so a member missing from the field list makes the
// written document differ from what this sample should give.
ActionRequest SampleActionRequest() {
  ActionRequest r;
  r.preActionMessage = NullOr<UIText>(T(kMarkup));
  // Month, day, hour, minute and second are all single digits, which shows up a formatter or
  // reader that mishandles padding; the offset is not zero either.
  r.deadline = NullOr<TimeObject>(Time(2031, 3, 5, 7, 5, 9, 3600));
  r.shortDescription = T(kUnicode);
  r.preview = NullOr<UIText>(T(kMarker));
  // The largest unsigned 64-bit value; a reader passing through a signed or narrower type would
  // fail on it.
  r.id = 18446744073709551615ull;
  r.title = T(kPlain);
  r.cancellable = r.restart = r.shutdown = r.includedCommand = true;
  r.forceRun = r.requestSave = r.useCannedStrings = true;
  r.sourceActionTitle = NullOr<UIText>(T(kWhite));
  r.metaData = NullOr<UIText>(T("{\"k\":1}"));
  return r;
}

UIActionStatus SampleStatus() {
  UIActionStatus s;
  // Pairs a small count with 4294967295, the largest 32-bit value, so an exchange of the two
  // counts shows.
  s.SetDownloadStatus(10, 4294967295u);
  s.actionStateString = NullOr<std::string>(std::string("Running"));
  s.maxRetryCount = NullOr<unsigned>(3u);
  return s;
}

ProgressNotification SampleProgress() {
  // Uses the short constructor and sets the optional members one by one afterwards, which avoids
  // the long constructor's differing argument order. 65535 is the top of tryCount's range.
  ProgressNotification p(ProgressID{77, 65535}, true, SampleStatus());
  p.issuer = NullOr<UIText>(T("Console & Co"));
  // A leap day, one second before midnight, at a negative offset: a slip in the zone arithmetic
  // would change the date as well as the hour.
  p.issuedTime = NullOr<TimeObject>(Time(2020, 2, 29, 23, 59, 59, -18000));
  p.lastChange = NullOr<TimeObject>(Time(1999, 12, 31, 0, 0, 0, 0));
  p.name = NullOr<UIText>(T(kUnicode));
  // False on purpose: an optional flag that is present and false has to stay apart from an absent
  // one after the round trip.
  p.isTrivial = NullOr<bool>(false);
  p.noUI = NullOr<bool>(true);
  p.destination = NullOr<UIText>(T("dest"));
  p.isGroup = NullOr<bool>(true);
  p.subactionIds = NullOr<UIText>(T("1,2,3"));
  p.metaData = NullOr<UIText>(T(kMarkup));
  return p;
}

// Shared by several tests below, which rely on its two support files and their order: the first
// without a subfolder, the second in "translations".
InitializationInfo SampleInitializationInfo() {
  InitializationInfo info;
  info.baseDirectory = FileLocation(U8("/var/opt/ORVClient/ui/.3_alice"));
  info.supportFiles.emplace_back(U8("<html>&</html>"), FileName(U8("_noselection.html")),
                                 FileName());
  info.supportFiles.emplace_back(TextRef(kUnicode), FileName(U8("de.xlat")),
                                 FileName(U8("translations")));
  InitialUISettings& s = info.settings;
  // 90 * 60 * 1000000 is 5400000000 microseconds, an hour and a half. The product exceeds 32 bits,
  // hence the ll suffix.
  s.remindInterval = TimeInterval(90 * 60 * 1000000ll);
  s.remindTime = NullOr<TimeObject>(Time(2030, 1, 2, 3, 4, 5, 0));
  s.historyMode = 3;
  s.techHistoryMode = 2;
  s.maxHistoryAge = NullOr<TimeInterval>(TimeInterval::Day());
  // 1500000 microseconds is one and a half seconds, so the interval has a fraction to carry, next
  // to the round day above.
  s.maxTechHistoryAge = NullOr<TimeInterval>(TimeInterval(1500000));
  s.balloonMode = 2;
  s.trayMode = 3;
  // Set to false because allowSnooze starts out true; leaving such a flag alone would not show
  // whether it was carried.
  s.hasMainDialog = s.allowSnooze = s.displaySingleActionSummary = false;
  s.alwaysTopmost = s.useLocale = s.useActivityTracking = s.actionRunningTray = true;
  // One microsecond below zero: the smallest negative interval, for the sign and the last digit
  // together.
  s.idleThreshold = TimeInterval(-1);
  s.initialTabID = NullOr<UIText>(T("progress"));
  s.hideProgressTab = true;
  s.mainDialogMinWidth = 640;
  s.mainDialogMinHeight = 4294967295u;
  s.selfServiceApp = NullOr<UIText>(T(kMarker));
  s.persistRunningMessage = s.topmostRunningMessage = s.pelmv3Enable = true;
  s.pelmv2Mode = 2;
  return info;
}

// One kind of record: its sample written, and a fresh record read from a record element
// and written again.
struct Kind {
  std::string tag;
  std::function<std::string()> write;
  // The document of an untouched record, used to show that the sample really differs from it.
  std::function<std::string()> writeDefault;
  std::function<std::string(const XMLElement&)> readAndWrite;
};

template <class R>
Kind Make(const R& sample) {
  // The lambda keeps a copy of the sample. Callers pass temporaries and locals that are gone when
  // the loop runs, so a reference would dangle.
  return Kind{R::XMLTag(), [sample] { return StringOf(ConvertToXML(sample)); },
              [] { return StringOf(ConvertToXML(R())); },
              [](const XMLElement& element) {
                // A fresh record for each reading, so a value that appears in the second document
                // can have come only from the element or from the defaults.
                R back;
                ReadUIRecord(element, back);
                return StringOf(ConvertToXML(back));
              }};
}

// Builds the list that the round trip and the external tool test both walk. A record kind added to
// the header gets that coverage with one more Make line here.
std::vector<Kind> AllKinds() {
  // actionIssueDate is left at its default, because the reader skips it: with a date set here, the
  // document written after reading would not equal the first one.
  OfferNotification offer;
  offer.id = 5;
  offer.category = T(kUnicode);
  offer.title = T(kMarkup);
  offer.announce = offer.hidden = offer.isGroup = offer.relevant = offer.beenAccepted = true;
  offer.subactionCount = 4294967295u;
  offer.subactionIds = T("7 8");
  offer.postActionBehavior = T("Restart");
  offer.metaData = T(kMarker);
  offer.correlationTag = T("tag");
  offer.actionStateString = T("Open");

  MessageRequest message;
  message.isCompletionMessage = true;
  // 93784500000 microseconds is 1 day, 2 hours, 3 minutes and 4.5 seconds, so every part of a
  // duration is filled with a different number.
  message.timeout = NullOr<TimeInterval>(TimeInterval(93784500000ll));
  message.title = T(kWhite);
  message.message = T(kMarkup);
  // Same as the default, which does no harm: the other members already make this document differ
  // from the default one.
  message.id = 0;
  message.actionState = T("Fixed");

  QuietModeStart quiet;
  quiet.startTime = Time(2024, 3, 5, 7, 5, 9, 3600);
  // -34200 seconds is -09:30, an offset with a half hour and a sign.
  quiet.endTime = Time(2024, 3, 6, 0, 0, 0, -34200);

  UpdatePowerHistoryIdleThreshold threshold;
  // Minus one and a half seconds, for a negative interval with a fraction.
  threshold.threshold = TimeInterval(-1500000);
  PowerHistoryEnable power;
  power.enabled = true;
  ActionRunningTray tray;
  tray.enabled = true;
  ActionRunningTopmost topmost;
  topmost.enabled = true;
  MainDialogEnable dialog;
  dialog.enabled = true;
  TrayModeMessage trayMode;
  trayMode.mode = 3;
  BalloonModeMessage balloonMode;
  balloonMode.mode = 2;
  StartingDownload starting;
  starting.id = 99;

  LocalAcceptor acceptor{T("alice"), true};
  OfferDescription description;
  description.id = 12;
  description.htmlDocument = FileTransfer(TextRef(kUnicode), FileName(U8("d.html")), FileName());

  ReadyForData ready;
  // The four versions are given four different numbers, so two members written under each other's
  // names would be noticed when compared with standard output.
  ready.protocolVersionMin = 2;
  ready.protocolVersionMax = 3;
  ready.newProtocolVersionMin = 4;
  ready.newProtocolVersionMax = 5;
  // Written as a subtraction because 9223372036854775808 does not fit in a long long, so the
  // minimum has no literal of its own.
  ready.clientUIPid = -9223372036854775807ll - 1;
  ActionTaken taken;
  taken.isCancel = taken.isOffer = true;
  taken.id = 42;
  taken.originator = NullOr<UIText>(T("ClientUI"));
  RemindTime remindTime;
  remindTime.timeObject = Time(2029, 8, 1, 12, 0, 0, 7200);
  remindTime.originator = NullOr<UIText>(T("ChildUI"));
  RemindInterval remindInterval;
  // One microsecond, the smallest positive interval, which a loss of precision would turn into
  // zero.
  remindInterval.timeInterval = TimeInterval(1);
  remindInterval.originator = NullOr<UIText>(T(kUnicode));
  LoadRequest load;
  // The ampersand has to be protected in the document, or the XML would not parse.
  load.href = T("page.html?a=1&b=2");
  load.tabID = T("tab");
  load.originator = NullOr<UIText>(T("o"));
  ActivityTracking activity;
  // Three days plus one microsecond, 259200000001 in all: a large and a tiny part in one value.
  activity.eventTime = TimeInterval(86400000000ll * 3 + 1);
  activity.eventType = 101;
  ClientUIVisibility visibility;
  visibility.visible = true;
  visibility.originator = NullOr<UIText>(T("v"));
  RequestHistoryRange range;
  range.rangeStart = Time(2001, 1, 1, 0, 0, 0, 0);
  range.rangeEnd = Time(2002, 2, 2, 2, 2, 2, 0);
  range.originator = NullOr<UIText>(T("r"));
  HideOfferMessage hide;
  hide.id = 3;
  UILogMessage log;
  // Neither \xC3( nor \xFF is valid UTF-8, and the writer replaces such bytes. The round trip
  // still holds because it compares documents: the replacement characters in the first are
  // ordinary text for the second.
  log.message = T(kMarker + " ill-formed \xC3( \xFF");
  log.isDebug = true;
  log.originator = NullOr<UIText>(T("l"));
  ChildUIAppState child;
  child.failed = true;

  return {
      Make(SampleActionRequest()),
      Make(offer),
      Make(SampleProgress()),
      Make(message),
      Make(PageAvailable(TextRef(kMarkup), FileName(U8("p.html")), FileName(U8("pages")))),
      Make(quiet),
      Make(QuietModeEnd()),
      Make(PowerSaveModeStart()),
      Make(PowerSaveModeEnd()),
      Make(threshold),
      Make(power),
      Make(tray),
      Make(topmost),
      Make(dialog),
      Make(trayMode),
      Make(balloonMode),
      Make(starting),
      Make(ActionScript(6, TextRef(kPlain), TextRef(kMarker))),
      Make(OfferRelevanceChange(8, true)),
      Make(ActionProgress(9, ActionProgress::RunningThisAction)),
      Make(description),
      Make(ActionHistoryInfo(ProgressID{1, 2}, TextRef(kMarkup), U8("ActionScript"), 17,
                             NullOr<LocalAcceptor>(acceptor), 65535)),
      Make(DownloadProgress(10, true, 18446744073709551615ull, 7)),
      Make(SampleInitializationInfo()),
      Make(RemoveRequest(RemoveRequest::Offer, 11, true)),
      Make(ready),
      Make(taken),
      Make(remindTime),
      Make(remindInterval),
      Make(ClientUIErrorMessage(2, TextRef(kUnicode))),
      Make(DescriptionRequest(13, NullOr<UIText>(T("d")))),
      Make(load),
      Make(activity),
      Make(visibility),
      Make(RequestActionHistory(ProgressID{14, 1}, NullOr<UIText>(T("h")))),
      Make(range),
      Make(hide),
      Make(ActionProgressRequest(15, NullOr<UIText>(T("p")))),
      Make(DownloadProgressRequest(16, NullOr<UIText>(T("q")))),
      Make(log),
      Make(ActionRetry(17, NullOr<UIText>(T("a")))),
      Make(child),
  };
}

// Compares documents and not records, so the record types need no equality operator.
TEST(UIMessages, EveryRecordIsWrittenAndReadBack) {
  const std::vector<Kind> kinds = AllKinds();
  for (const Kind& kind : kinds) {
    const std::string document = kind.write();
    // rfind with position 0 can match at the very start only, so this asks whether the document
    // begins with that text without searching the rest.
    EXPECT_EQ(document.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ClientToUI>", 0), 0u)
        << kind.tag;
    std::unique_ptr<XMLElement> root = SimpleXML::ParseXMLToTree(TextRef(document));
    // Has to stop the test on failure, since front() of an empty list in the next line would be
    // undefined.
    ASSERT_EQ(root->Children().size(), 1u) << kind.tag;
    const XMLElement& record = root->Children().front();
    EXPECT_EQ(StringOf(record.Name()), kind.tag);
    // What was read holds every value: written again it is the same document.
    EXPECT_EQ(kind.readAndWrite(record), document) << kind.tag;
    // And the sample is not the default, so the round trip carried real values.
    if (record.HasChildren()) {
      // The three records without members write the same document whatever happens, so the
      // condition above leaves them out of this comparison.
      EXPECT_NE(document, kind.writeDefault()) << kind.tag;
    }
  }
}

// An untouched ActionRequest has fifteen members: the five optional ones are null and vanish, and
// the ten plain ones are written although empty, zero or false.
TEST(UIMessages, FieldsAreWrittenInTableOrderAndAbsentOptionalsLeftOut) {
  ActionRequest r;
  std::unique_ptr<XMLElement> root = SimpleXML::ParseXMLToTree(ConvertToXML(r));
  std::vector<std::string> names;
  for (const XMLElement& child : root->Children().front().Children())
    names.push_back(StringOf(child.Name()));
  // Compares the names as a list, so a changed order fails as well as a missing or extra element.
  EXPECT_EQ(names, (std::vector<std::string>{"ShortDescription", "ID", "Title", "Cancellable",
                                             "Restart", "Shutdown", "IncludedCommand", "ForceRun",
                                             "RequestSave", "UseCannedStrings"}));
  // Spells out the whole layout: the line break after the declaration, a tab per level, a separate
  // end tag for an empty element, and no line break at the end.
  EXPECT_EQ(StringOf(ConvertToXML(QuietModeEnd())),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ClientToUI>\n\t<QuietModeEnd>"
            "</QuietModeEnd>\n</ClientToUI>");
  EXPECT_EQ(
      StringOf(ConvertToXML(ProgressNotification())).find("<Status></Status>") != std::string::npos,
      true);
  // The issue date of an offer is written at offset 0.
  OfferNotification offer;
  // 01:00 at offset 3600 is 00:00 at offset 0, which is the hour expected in the text.
  offer.actionIssueDate = Instant(TimeObject(Time(2012, 1, 1, 1, 0, 0, 3600)));
  EXPECT_NE(StringOf(ConvertToXML(offer))
                .find("<ActionIssueDate>Sun, 01 Jan 2012 00:00:00 "
                      "+0000</ActionIssueDate>"),
            std::string::npos);
  // Texts with markup go as one CDATA section; with the end marker, escaped.
  ActionScript script(1, U8("a<b"), U8("x]]>y<"));
  // Kept in a variable so that a failing search below can print the document it looked at.
  const std::string written = StringOf(ConvertToXML(script));
  EXPECT_NE(written.find("<Type><![CDATA[a<b]]></Type>"), std::string::npos) << written;
  EXPECT_NE(written.find("<Body>x]]&gt;y&lt;</Body>"), std::string::npos) << written;
}

// Uses a document no writer here produces, because readers have to cope with order, repetition and
// names that the round trip does not show.
TEST(UIMessages, ReadersFollowTheDocumentRules) {
  // Another root name, unknown elements, another order, a repeated plain element (the last
  // wins), a repeated optional element (the last wins), names in another case ignored.
  const std::string document =
      "<?xml version=\"1.0\"?><Anything><ActionRequest>"
      "<Unknown><ID>5</ID></Unknown><Title>first</Title><ID>7</ID><Title>second</Title>"
      "<Preview>p1</Preview><Preview>p2</Preview><forcerun>true</forcerun>"
      "<Cancellable>0</Cancellable><Restart>FALSE</Restart><Shutdown></Shutdown>"
      "</ActionRequest><ActionTaken><ID>9</ID><IsCancel>yes</IsCancel></ActionTaken>"
      "</Anything>";
  std::unique_ptr<XMLElement> root = SimpleXML::ParseXMLToTree(TextRef(document));
  ASSERT_EQ(root->Children().size(), 2u);
  ActionRequest r;
  // Filled beforehand to show that a missing optional element clears the member, rather than
  // leaving it as a plain member would be.
  r.preActionMessage = NullOr<UIText>(T("held before"));
  ReadUIRecord(root->Children()[0], r);
  // The 5 sits inside an unknown element, and a reader looks at direct children only, so 7 is the
  // id that counts.
  EXPECT_EQ(r.id, 7u);
  EXPECT_EQ(StringOf(r.title), "second");
  ASSERT_FALSE(r.preview.IsNull());
  EXPECT_EQ(StringOf(*r.preview), "p2");
  EXPECT_TRUE(r.preActionMessage.IsNull());  // missing: absent, whatever it held
  EXPECT_TRUE(r.deadline.IsNull());
  EXPECT_FALSE(r.forceRun);  // "forcerun" is another name
  EXPECT_FALSE(r.cancellable);
  EXPECT_TRUE(r.restart);   // only "0" and "false" are false
  EXPECT_TRUE(r.shutdown);  // an empty text too
  ActionTaken taken;
  ReadUIRecord(root->Children()[1], taken);
  EXPECT_EQ(taken.id, 9u);
  // The text is "yes", which is neither "0" nor "false" and therefore reads as true.
  EXPECT_TRUE(taken.isCancel);
  EXPECT_TRUE(taken.Originator().IsNull());

  // Defaults of a fresh record when nothing is there.
  ReadyForData ready;
  // An element made by hand, without children: the record has to come out as its constructor left
  // it.
  ReadUIRecord(XMLElement(U8("ReadyForData"), XMLAttributeMap()), ready);
  EXPECT_EQ(ready.protocolVersionMin, 1u);
  EXPECT_EQ(ready.newProtocolVersionMax, 1u);
  EXPECT_EQ(ready.clientUIPid, 0);
  InitializationInfo info;
  // The parsed tree is a temporary that lives until the end of this statement, long enough because
  // the record has taken its values by the time the call returns.
  ReadUIRecord(*SimpleXML::ParseXMLToTree(U8("<InitializationInfo></InitializationInfo>")), info);
  EXPECT_TRUE(info.supportFiles.empty());
  EXPECT_TRUE(info.baseDirectory.IsEmpty());
  // Settings missing from the document keep their own defaults, which are not zero: 2 for the tray
  // and 1 for the balloon, the same numbers the name lookups fall back to.
  EXPECT_EQ(info.settings.trayMode, 2u);
  EXPECT_EQ(info.settings.balloonMode, 1u);
  EXPECT_TRUE(info.settings.allowSnooze);

  // A nested record given twice: each later element overwrites what it carries.
  ProgressNotification p;
  // The element is called P, which no record uses; the reader works on its children without
  // looking at its name.
  ReadUIRecord(
      *SimpleXML::ParseXMLToTree(U8("<P><ProgressID><ID>4</ID><TryCount>1</TryCount></ProgressID>"
                                    "<ProgressID><TryCount>2</TryCount></ProgressID></P>")),
      p);
  // The second ProgressID has no ID child, so the 4 of the first one stays, while its try count of
  // 1 is replaced by 2.
  EXPECT_EQ(p.progressID.id, 4u);
  EXPECT_EQ(p.progressID.tryCount, 2u);

  // Support files are appended after those already held.
  InitializationInfo withOne;
  // One file held before reading, and the sample brings two, so three are expected with the old
  // one in front. Reading twice into one record would therefore double its files.
  withOne.supportFiles.emplace_back(U8("x"), FileName(U8("old")), FileName());
  const std::string three = StringOf(ConvertToXML(SampleInitializationInfo()));
  std::unique_ptr<XMLElement> tree = SimpleXML::ParseXMLToTree(TextRef(three));
  ReadUIRecord(tree->Children().front(), withOne);
  ASSERT_EQ(withOne.supportFiles.size(), 3u);
  EXPECT_EQ(StringOf(withOne.supportFiles[0].fileName.NameURef()), "old");
  EXPECT_EQ(StringOf(withOne.supportFiles[2].subFolder.NameURef()), "translations");
}

// The cases sit on the borders of each width: 65535 or 65536 for 16 bits, 4294967295 or 4294967296
// for 32, and the ends of the signed and unsigned 64-bit ranges. They also separate malformed
// texts from numbers that are merely too large.
TEST(UIMessages, BadNumeralsRaiseClearErrors) {
  enum Expect { kNotANumeral, kTooLarge, kReads };
  const struct {
    const char* document;
    Expect expect;
  } cases[] = {
      {"<ClientUIErrorMessage><ErrorCode>4294967296</ErrorCode></ClientUIErrorMessage>", kTooLarge},
      {"<ClientUIErrorMessage><ErrorCode>4294967295</ErrorCode></ClientUIErrorMessage>", kReads},
      {"<ClientUIErrorMessage><ErrorCode>99999999999999999999</ErrorCode>"
       "</ClientUIErrorMessage>",
       kTooLarge},
      {"<RequestActionHistory><ProgressID><TryCount>65536</TryCount></ProgressID>"
       "</RequestActionHistory>",
       kTooLarge},
      {"<ActionTaken><ID></ID></ActionTaken>", kNotANumeral},
      {"<ActionTaken><ID>+5</ID></ActionTaken>", kNotANumeral},
      {"<ActionTaken><ID>-5</ID></ActionTaken>", kNotANumeral},
      {"<ActionTaken><ID> 5</ID></ActionTaken>", kNotANumeral},
      {"<ActionTaken><ID>5 </ID></ActionTaken>", kNotANumeral},
      {"<ActionTaken><ID>0x5</ID></ActionTaken>", kNotANumeral},
      {"<ActionTaken><ID>18446744073709551616</ID></ActionTaken>", kTooLarge},
      {"<ReadyForData><ClientUIPid>+5</ClientUIPid></ReadyForData>", kReads},
      {"<ReadyForData><ClientUIPid>-5</ClientUIPid></ReadyForData>", kReads},
      {"<ReadyForData><ClientUIPid>9223372036854775808</ClientUIPid></ReadyForData>", kTooLarge},
      {"<ReadyForData><ClientUIPid>--5</ClientUIPid></ReadyForData>", kNotANumeral},
  };
  for (const auto& c : cases) {
    std::unique_ptr<XMLElement> record = SimpleXML::ParseXMLToTree(TextRef(c.document));
    // A function to be called later, so that each macro below runs the reading itself and sees the
    // error it raises.
    auto read = [&] {
      // The document's own root name picks the record type, as a receiver would do it.
      const std::string tag = StringOf(record->Name());
      if (tag == "ClientUIErrorMessage") {
        ClientUIErrorMessage m;
        ReadUIRecord(*record, m);
      } else if (tag == "RequestActionHistory") {
        RequestActionHistory m;
        ReadUIRecord(*record, m);
      } else if (tag == "ActionTaken") {
        ActionTaken m;
        ReadUIRecord(*record, m);
      } else {
        // Takes any other name, so a case for a further record kind needs a branch of its own
        // above this one.
        ReadyForData m;
        ReadUIRecord(*record, m);
      }
    };
    switch (c.expect) {
      case kNotANumeral:
        EXPECT_THROW(read(), NotANumeral) << c.document;
        break;
      case kTooLarge:
        EXPECT_THROW(read(), NumeralTooLarge) << c.document;
        break;
      case kReads:
        EXPECT_NO_THROW(read()) << c.document;
        break;
    }
  }
  // The failing member keeps its value; those read before it keep theirs.
  ClientUIErrorMessage m;
  // A value other than the default, so that "unchanged" can be told from "reset to zero" after the
  // error.
  m.errorCode = 7;
  EXPECT_THROW(ReadUIRecord(*SimpleXML::ParseXMLToTree(
                                U8("<E><DebugString>d</DebugString><ErrorCode>x</ErrorCode></E>")),
                            m),
               NotANumeral);
  EXPECT_EQ(m.errorCode, 7u);
  // DebugString stands before ErrorCode in the field list and was therefore stored before the
  // error stopped the reading.
  EXPECT_EQ(StringOf(m.debugString), "d");
}

TEST(UIMessages, RemoveRequestKinds) {
  // The type is a plain number here, because 4 and -1 have no enumerator.
  const struct {
    int32_t type;
    const char* text;  // nullptr: no element
  } written[] = {{0, "Action"}, {1, "Offer"}, {2, "Message"},
                 {3, "All"},    {4, nullptr}, {-1, nullptr}};
  for (const auto& w : written) {
    RemoveRequest r(RemoveRequest::RemoveType(w.type), 1, false);
    const std::string doc = StringOf(ConvertToXML(r));
    if (w.text) {
      EXPECT_NE(doc.find(std::string("<RemoveType>") + w.text + "</RemoveType>"), std::string::npos)
          << doc;
    } else {
      // Looks for the name anywhere in the document, so an empty RemoveType element would fail
      // too.
      EXPECT_EQ(doc.find("RemoveType"), std::string::npos) << doc;
    }
    // The other members are written even when the kind is left out.
    EXPECT_NE(doc.find("<ID>1</ID>"), std::string::npos);
    EXPECT_NE(doc.find("<Deleted>false</Deleted>"), std::string::npos);
  }
  // Only the exact text "Message" sets a kind. Another case, a trailing blank, a missing element
  // and a last element with an unknown name all leave the All of a fresh record.
  const struct {
    const char* element;
    RemoveRequest::RemoveType type;
  } read[] = {
      {"<RemoveType>Message</RemoveType>", RemoveRequest::Message},
      {"<RemoveType>message</RemoveType>", RemoveRequest::All},
      {"<RemoveType>Offer </RemoveType>", RemoveRequest::All},
      {"", RemoveRequest::All},
      {"<RemoveType>Action</RemoveType><RemoveType>Other</RemoveType>", RemoveRequest::All}};
  for (const auto& c : read) {
    RemoveRequest r;
    // The joined string is a temporary, and the parsed tree is too; both last until the statement
    // ends, after the record has been filled.
    ReadUIRecord(*SimpleXML::ParseXMLToTree(TextRef(std::string("<R>") + c.element + "</R>")), r);
    EXPECT_EQ(r.type, c.type) << c.element;
  }
}

TEST(UIMessages, ModeNamesAndStates) {
  // Each text goes through all four lookups, and the columns give the four results. For
  // "alwaystray" the tray lookup finds 3, while the others fall back to 1, 0 and 1.
  const struct {
    const char* text;
    unsigned tray, balloon, pelm, history;
  } cases[] = {
      {"alwaystray", 3, 1, 0, 1},        {"", 2, 1, 0, 1},
      {"NoBalloon", 2, 0, 0, 1},         {"PELMV2UIALL", 2, 1, 1, 1},
      {"pelmv2uidashboard", 2, 1, 2, 1}, {"NOTRAY", 0, 1, 0, 1},
      {"AlwaysBalloon", 2, 2, 0, 1},     {"none", 2, 1, 0, 0},
      {"nontrivial", 2, 1, 0, 2},        {"ALL", 2, 1, 0, 3},
      {"ActionsTray ", 2, 1, 0, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<unsigned>(GetTrayModeFromString(TextRef(c.text))), c.tray) << c.text;
    EXPECT_EQ(static_cast<unsigned>(GetBalloonModeFromString(TextRef(c.text))), c.balloon)
        << c.text;
    EXPECT_EQ(static_cast<unsigned>(GetPelmv2ModeFromString(TextRef(c.text))), c.pelm) << c.text;
    EXPECT_EQ(static_cast<unsigned>(StringToHistoryMode(TextRef(c.text))), c.history) << c.text;
  }
  EXPECT_EQ(StringOf(ActionProgress(1, ActionProgress::Ready).clientActionState), "Ready");
  EXPECT_EQ(StringOf(ActionProgress(1, ActionProgress::Busy).clientActionState), "Busy");
  // 7 is no enumerator but is a legal value of the enum, and it has to end in the same text as
  // Busy.
  EXPECT_EQ(StringOf(ActionProgress(1, ActionProgress::ClientActionState(7)).clientActionState),
            "Busy");
  ActionRequest r;
  EXPECT_TRUE(r.Deadline().IsNull());
  r.deadline = NullOr<TimeObject>(Time(1970, 1, 1, 1, 0, 0, 3600));
  // One hour past midnight at offset 3600 is the epoch itself, so a deadline whose offset was
  // ignored would give 3600000000 here.
  EXPECT_EQ(r.Deadline()->Microseconds(), 0);
}

// ---------------------------------------------------------------------------------------
// Standard XML tools read the documents, and read the same values.

// Each leaf element (one without children) as path=hex(text), one per line, in document
// order, as the system's reader sees the document.
void Leaves(const XMLElement& e, const std::string& path, std::string& out) {
  // The path names the ancestors, so a value that moved to another parent gives a different line
  // even if the text is the same.
  const std::string here = path + "/" + StringOf(e.Name());
  // An empty element counts as a leaf and gives a line with nothing after the equals sign,
  // matching the script's treatment of a missing text.
  if (!e.HasChildren()) {
    out += here + "=";
    // Unsigned, because a plain char may be signed: the byte C3 would then be negative and the
    // shift would give a negative index into the digits.
    for (unsigned char c : StringOf(e.GetValue())) {
      static const char* digits = "0123456789abcdef";
      // The high half first, so C3 becomes "c3". Hex keeps line breaks inside a text from looking
      // like the end of an output line.
      out += digits[c >> 4];
      out += digits[c & 15];
    }
    out += "\n";
  }
  for (const XMLElement& child : e.Children())
    Leaves(child, here, out);
}

// Has to print exactly what Leaves builds: the same paths, the same lower-case hex and a "--" line
// after each document. A change to one format needs the same change in the other.
const char kPythonLeaves[] = R"(
import sys, xml.etree.ElementTree as ET
def walk(e, path, out):
    here = path + "/" + e.tag
    if len(e) == 0:
        out.append(here + "=" + (e.text or "").encode("utf-8").hex())
    for child in e:
        walk(child, here, out)
for name in sys.argv[1:]:
    out = []
    walk(ET.parse(name).getroot(), "", out)
    sys.stdout.write("\n".join(out) + "\n" + "--\n")
)";

// Guards against a mistake shared by this writer and this reader, which a round trip alone would
// not reveal, by comparing with an independent parser.
TEST(UIMessages, StandardToolsReadTheDocuments) {
  ORV_REQUIRE_TOOL("python3", "xmllint");
  TempFolder dir;
  WriteFile(dir.File("leaves.py"), kPythonLeaves);
  std::string files;
  std::string expected;
  const std::vector<Kind> kinds = AllKinds();
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    const std::string document = kinds[i].write();
    // Named by position in the list, so a failing file can be traced back to its Make line.
    const std::string file = dir.File(std::to_string(i) + ".xml");
    WriteFile(file, document);
    // The files are put on the command line in the order in which the expected text grows, and the
    // script handles its arguments in that order.
    files += " " + ShellQuote(file);
    std::unique_ptr<XMLElement> root = SimpleXML::ParseXMLToTree(TextRef(document));
    Leaves(*root, "", expected);
    expected += "--\n";
    EXPECT_EQ(RunCommand("xmllint --noout " + ShellQuote(file)), 0) << document;
  }
  // One run of the script covers the whole list, so the comparison is a single one over the joined
  // output.
  EXPECT_EQ(CheckedOutput("python3 " + ShellQuote(dir.File("leaves.py")) + files), expected);
}

// Local 8-bit text fields read in the C, C.UTF-8 and ISO-8859-1 locales (the last built
// with localedef in a temporary folder).
class UILocalTextTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = std::make_unique<TempFolder>();
    // Remembers the result instead of failing, so that the cases for the other two locales can
    // still run where localedef cannot build this one.
    latin1Built_ =
        RunCommand("localedef -i en_US -f ISO-8859-1 " +
                   ShellQuote(folder_->File("en_US.ISO-8859-1")) + " >/dev/null 2>&1") == 0;
    // glibc looks for locales in the folder LOCPATH names, so this has to be set before the
    // setlocale call that asks for the new locale.
    setenv("LOCPATH", folder_->Path().c_str(), 1);
  }
  static void TearDownTestSuite() {
    // Taken back before the folder is removed, so that the variable does not point at a folder
    // that is gone.
    unsetenv("LOCPATH");
    folder_.reset();
  }
  // The locale belongs to the whole process; without this, later tests would run in whichever one
  // the loop set last.
  void TearDown() override { std::setlocale(LC_ALL, "C"); }
  // Not a mere question: when the locale was built, the call also switches the process to it, and
  // the test relies on that.
  static bool Latin1() {
    return latin1Built_ && std::setlocale(LC_ALL, "en_US.ISO-8859-1") != nullptr;
  }
  static inline std::unique_ptr<TempFolder> folder_;
  static inline bool latin1Built_ = false;
};

// A text either reads in every locale that can hold it and then reads the same once
// written, or is refused with the text's own error: ill-formed UTF-8 (which the writer
// would send as U+FFFD) is refused in every locale, the UTF-8 one included, and a control
// that XML cannot hold is read as the U+FFFD the writer would send for it.
TEST_F(UILocalTextTest, LocalTextReadsTheSameAfterARoundTripOrIsRefused) {
  // kIllFormed means that the bytes are not UTF-8, whatever the locale; kNotInLocale means that
  // the text is valid but the current locale has no encoding for some character.
  enum Outcome { kReads, kIllFormed, kNotInLocale };
  const std::string kFFFD = "\xEF\xBF\xBD";
  const struct {
    const char* name;
    std::string text;
    // One expected outcome per locale, in the order of the locales array below. U+FFFD explains
    // several rows: ISO-8859-1 holds the accented e but not that character, so a text with a
    // control fails there although its bytes would fit.
    Outcome c, utf8, latin1;
    // Empty stands for "the same as the text", so just the rows whose characters get replaced fill
    // it in.
    std::string utf8Read = "";  // what the UTF-8 locale reads when it is not the text
  } cases[] = {
      {"ASCII", "Running", kReads, kReads, kReads},
      {"TAB and LF", "Run\tning\n", kReads, kReads, kReads},
      {"Latin-1 letter", "Caf\xC3\xA9", kNotInLocale, kReads, kReads},
      {"U+FFFD itself", "Run" + kFFFD + "ning", kNotInLocale, kReads, kNotInLocale},
      {"controls", "R\x1F\x1F\x1Funning", kNotInLocale, kReads, kNotInLocale,
       "R" + kFFFD + kFFFD + kFFFD + "unning"},
      {"NUL", std::string("a\0b", 3), kNotInLocale, kReads, kNotInLocale, "a" + kFFFD + "b"},
      {"DEL", "a\x7F", kNotInLocale, kReads, kNotInLocale, "a" + kFFFD},
      {"bytes FF", "Run\xFF\xFFning", kIllFormed, kIllFormed, kIllFormed},
      {"lead without continuation", "\xC3(", kIllFormed, kIllFormed, kIllFormed},
      {"cut at the end", "Run\xE2\x82", kIllFormed, kIllFormed, kIllFormed},
      {"overlong", "\xC0\xAF", kIllFormed, kIllFormed, kIllFormed},
      {"encoded surrogate", "\xED\xA0\x80", kIllFormed, kIllFormed, kIllFormed},
      {"above U+10FFFF", "\xF4\x90\x80\x80", kIllFormed, kIllFormed, kIllFormed},
  };
  const char* const locales[] = {"C", "C.UTF-8", "en_US.ISO-8859-1"};
  // The index selects the expected column further down, so the order of the locales and that of
  // the three outcome members have to stay the same.
  for (int l = 0; l < 3; ++l) {
    if (l == 2) {
      ORV_REQUIRE_TOOL("localedef");
      ORV_REQUIRE_PEER(Latin1(),
                       "the locale en_US.ISO-8859-1 made by localedef from the locales package");
    } else {
      // Stops the test, because the cases would otherwise run in the previous locale and be
      // compared with the wrong column.
      ASSERT_NE(std::setlocale(LC_ALL, locales[l]), nullptr) << locales[l];
    }
    for (const auto& c : cases) {
      const Outcome expected = l == 0 ? c.c : l == 1 ? c.utf8 : c.latin1;
      const std::string where = std::string(locales[l]) + ", " + c.name;
      // Turns the two expected error types into outcomes that can be compared with the table. Any
      // other exception passes through and fails the test, and returning normally counts as
      // kReads.
      auto refused = [&](const std::function<void()>& read) {
        try {
          read();
        } catch (const InvalidTextEncoding&) {
          return kIllFormed;
        } catch (const base::UnixPlatform::WideToMultiByteConvertError&) {
          return kNotInLocale;
        }
        return kReads;
      };

      // The state text of a progress notification: members before it are read, the text
      // keeps its old value, members after it are not read.
      const std::string progress =
          std::string(
              "<ClientToUI><ProgressNotification><ProgressID><ID>77</ID><TryCount>"
              "65535</TryCount></ProgressID><Status><BytesToDownload>4294967295"
              "</BytesToDownload><ActionStateString>") +
          c.text +
          "</ActionStateString><MaxRetryCount>3</MaxRetryCount></Status>"
          "</ProgressNotification></ClientToUI>";
      std::unique_ptr<XMLElement> root = SimpleXML::ParseXMLToTree(TextRef(progress));
      ProgressNotification first;
      // The record is filled through the reference even if an error is raised, so the checks below
      // can look at what was read up to that point.
      EXPECT_EQ(refused([&] { ReadUIRecord(root->Children().front(), first); }), expected) << where;
      if (expected == kReads) {
        ASSERT_FALSE(first.status.actionStateString.IsNull()) << where;
        // Written and read in the same locale, since the local bytes have a meaning only together
        // with it.
        const std::string written = StringOf(ConvertToXML(first));
        std::unique_ptr<XMLElement> again = SimpleXML::ParseXMLToTree(TextRef(written));
        ProgressNotification second;
        ReadUIRecord(again->Children().front(), second);
        ASSERT_FALSE(second.status.actionStateString.IsNull()) << where;
        EXPECT_EQ(*second.status.actionStateString, *first.status.actionStateString) << where;
        if (l == 1) {
          // Checked for the UTF-8 locale alone, because there the local bytes are UTF-8 and can be
          // compared with the table directly. U+001F, for one, is expected as EF BF BD.
          EXPECT_EQ(*first.status.actionStateString, c.utf8Read.empty() ? c.text : c.utf8Read)
              << where;
        }
      } else {
        // BytesToDownload stands before the failing text and MaxRetryCount after it, so together
        // they show where the reading stopped.
        ASSERT_FALSE(first.status.bytesToDownload.IsNull()) << where;
        EXPECT_EQ(*first.status.bytesToDownload, 4294967295u) << where;
        EXPECT_TRUE(first.status.actionStateString.IsNull()) << where;
        EXPECT_TRUE(first.status.maxRetryCount.IsNull()) << where;
      }

      // The kind of a remove request is local text too; a text that names no kind keeps
      // the kind the record had.
      const std::string remove = "<ClientToUI><RemoveRequest><RemoveType>" + c.text +
                                 "</RemoveType><ID>5</ID></RemoveRequest></ClientToUI>";
      root = SimpleXML::ParseXMLToTree(TextRef(remove));
      // Starts from Message because none of the table's texts names a kind: whether the text is
      // refused or just not recognised, Message has to remain.
      RemoveRequest request(RemoveRequest::Message, 0, false);
      EXPECT_EQ(refused([&] { ReadUIRecord(root->Children().front(), request); }), expected)
          << where;
      EXPECT_EQ(request.type, RemoveRequest::Message) << where;
      // ID follows RemoveType. It is reached when the text could be converted, and keeps its 0
      // when the conversion raised an error.
      EXPECT_EQ(request.id, expected == kReads ? 5u : 0u) << where;
    }
  }
}

// ---------------------------------------------------------------------------------------
// Initialization info.

TEST(InitializationInfo, SupportFileLookups) {
  InitializationInfo info;
  // Takes the subfolder before the text, unlike the FileTransfer constructor, to keep the rows
  // below readable.
  auto add = [&](const char* name, const char* folder, const char* text) {
    info.supportFiles.emplace_back(TextRef(text), FileName(TextRef(name)),
                                   FileName(TextRef(folder)));
  };
  // Same name as the brand translation added later but in a subfolder; a lookup that ignored the
  // folder would return this one, as it comes first.
  add("_brand.xlat", "sub", "in a folder");
  // Upper case and ahead of the lower-case entry, so the icon lookup has to ignore case and take
  // the first match to return "icon".
  add("_CLIENTUI.ICO", "", "icon");
  add("_clientui.ico", "", "second icon");
  add("_brand.xlat", "", "brand");
  add("_branden_US.xlat", "", "brand en_US");
  add("de.xlat", "", "de");
  add("_currentDashboard.html", "", "dash");
  auto text = [](const NullOrConstRef<FileTransfer>& f) {
    return f.IsNull() ? std::string("(none)") : StringOf(f->content);
  };
  // Passes the expected text through the same constructor as the files, so the checks do not
  // depend on the form in which a FileTransfer keeps its content.
  auto encoded = [](const char* s) {
    return StringOf(FileTransfer(TextRef(s), FileName(), FileName()).content);
  };
  EXPECT_EQ(text(info.BrandIcon()), encoded("icon"));
  EXPECT_EQ(text(info.BrandTranslation()), encoded("brand"));
  EXPECT_EQ(text(info.Dashboard()), encoded("dash"));
  EXPECT_EQ(text(info.NoSelectionPage()), "(none)");
  EXPECT_EQ(text(info.TechnicianPage()), "(none)");
  // The first language name is put between "_brand" and ".xlat", which gives "_branden_US.xlat".
  EXPECT_EQ(text(info.LocalizedBrandTranslation(U8("en_US"), U8("en"))), encoded("brand en_US"));
  // Neither "_branden_GB.xlat" nor "_branden.xlat" exists, and the plain "_brand.xlat" is not
  // taken in their place.
  EXPECT_EQ(text(info.LocalizedBrandTranslation(U8("en_GB"), U8("en"))), "(none)");
  // There is no "de_DE.xlat", so the second name is tried and finds "de.xlat".
  EXPECT_EQ(text(info.GeneralLocalization(U8("de_DE"), U8("de"))), encoded("de"));
  EXPECT_EQ(text(info.GeneralLocalization(U8(""), U8("DE"))), encoded("de"));
  // Both empty: no search (".xlat" alone would not be looked for).
  add(".xlat", "", "bare");
  EXPECT_EQ(text(info.GeneralLocalization(U8(""), U8(""))), "(none)");
}

TEST(InitializationInfo, BuiltFromFilesAndFolders) {
  TempFolder dir;
  WriteFile(dir.File("b.html"), "<b/>");
  // The length is given because the first byte is zero; without it the string would end up empty.
  WriteFile(dir.File("a.ico"), std::string("\0\1\2", 3));
  WriteFile(dir.File("c.xlat"), "k\tv\n");
  // Given as b, then a, while the result is expected as a, then b: the order comes from the set
  // and not from the caller.
  SupportFileSet files{LocationAt(dir.File("b.html")), LocationAt(dir.File("a.ico"))};
  // One file twice with different folders: both entries are kept and ordered by folder, y before
  // z.
  SupportFileInFolderSet inFolders{{LocationAt(dir.File("c.xlat")), FileName(U8("z"))},
                                   {LocationAt(dir.File("c.xlat")), FileName(U8("y"))}};
  InitialUISettings settings;
  settings.trayMode = 0;
  InitializationInfo info(files, inFolders, LocationAt(dir.Path()), U8("3_alice"), settings);
  // Two plain files followed by two files in folders; the indexes below rely on the plain ones
  // coming first.
  ASSERT_EQ(info.supportFiles.size(), 4u);
  EXPECT_EQ(StringOf(info.supportFiles[0].fileName.NameURef()), "a.ico");
  EXPECT_EQ(StringOf(info.supportFiles[1].fileName.NameURef()), "b.html");
  EXPECT_EQ(StringOf(info.supportFiles[2].subFolder.NameURef()), "y");
  EXPECT_EQ(StringOf(info.supportFiles[3].subFolder.NameURef()), "z");
  // The session name becomes a hidden folder: the given directory, then "/." and the name.
  EXPECT_EQ(StringOf(info.baseDirectory.PathRef()), dir.Path() + "/.3_alice");
  EXPECT_EQ(info.settings.trayMode, 0u);
  TempFolder out;
  // Writing the file back has to restore the three original bytes, the zero included, after their
  // stay in a text record.
  info.supportFiles[0].WriteToFile(LocationAt(out.File("a.ico")));
  EXPECT_EQ(ReadFile(out.File("a.ico")), std::string("\0\1\2", 3));

  // An empty location asks for the session's default directory in place of a given one.
  InitializationInfo defaults(SupportFileSet(), SupportFileInFolderSet(), FileLocation(),
                              U8("3_alice"), settings);
  EXPECT_EQ(StringOf(defaults.baseDirectory.PathRef()),
            StringOf(UISessionDefaultDirectory(U8("3_alice")).PathRef()));
  EXPECT_EQ(StringOf(ConvertToXML(defaults)).find("SupportFiles"), std::string::npos);

  // A file that cannot be read makes the constructor throw, so no record with a file silently
  // missing comes out of it.
  SupportFileSet missing{LocationAt(dir.File("none"))};
  EXPECT_ANY_THROW(
      InitializationInfo(missing, SupportFileInFolderSet(), FileLocation(), U8("x"), settings));
}

TEST(InitializationInfo, WhatDoesNotFitTheFrameIsLeftOut) {
  InitializationInfo info = SampleInitializationInfo();
  info.supportFiles.emplace_back(TextRef(std::string(3000, 'x')), FileName(U8("big.html")),
                                 FileName());
  info.supportFiles.emplace_back(TextRef(std::string(1000, 'y')), FileName(U8("mid.html")),
                                 FileName());
  // The size with all four files, measured so that the limits below follow the sample when it
  // changes.
  const std::size_t whole = ConvertToXML(info).SizeInUnits();
  std::vector<FileTransfer> leftOut;
  // Works on a copy, because files that do not fit are removed from the record itself and the next
  // step needs them.
  InitializationInfo fits = info;
  // A limit equal to the size is enough: nothing is left out at the exact border.
  EXPECT_EQ(ConvertToXMLWithin(fits, whole, leftOut).SizeInUnits(), whole);
  EXPECT_TRUE(leftOut.empty());
  // Short by 100 units, so leaving out any file of a thousand characters would do; the test
  // settles that the largest one goes.
  const std::size_t limit = whole - 100;
  const std::string document = StringOf(ConvertToXMLWithin(info, limit, leftOut));
  EXPECT_LE(document.size(), limit);
  ASSERT_EQ(leftOut.size(), 1u);
  EXPECT_EQ(StringOf(leftOut[0].fileName.NameURef()), "big.html");
  // Four files less the big one. The sample's two keep places 0 and 1, and "mid.html" moves up to
  // place 2.
  ASSERT_EQ(info.supportFiles.size(), 3u);  // the others kept, in order
  EXPECT_EQ(StringOf(info.supportFiles[2].fileName.NameURef()), "mid.html");
  // Nothing fits: every file goes, the settings still come.
  leftOut.clear();
  // The limit of 10 cannot be met even without files. The document is returned all the same,
  // longer than the limit, so a caller that needs the bound has to check the size itself.
  const std::string bare = StringOf(ConvertToXMLWithin(info, 10, leftOut));
  // Three and not four, as the previous call already took the big file out of this record.
  EXPECT_EQ(leftOut.size(), 3u);
  EXPECT_TRUE(info.supportFiles.empty());
  EXPECT_NE(bare.find("<InitialUISettings>"), std::string::npos);
}

TEST(InitializationInfo, CopyPersistentDataKeepsTheFiles) {
  InitializationInfo target;
  target.supportFiles.emplace_back(U8("mine"), FileName(U8("mine")), FileName());
  target.settings.initialTabID = NullOr<UIText>(T("kept?"));
  InitializationInfo source = SampleInitializationInfo();
  // The source has no tab while the target has one, so copying has to clear the value and not
  // merely skip what is null.
  source.settings.initialTabID.Reset();
  target.CopyPersistentData(source);
  ASSERT_EQ(target.supportFiles.size(), 1u);
  EXPECT_EQ(StringOf(target.supportFiles[0].fileName.NameURef()), "mine");
  EXPECT_TRUE(target.InitialTabID().IsNull());
  InitializationInfo sourceWithoutFiles = source;
  sourceWithoutFiles.supportFiles.clear();
  target.supportFiles.clear();
  // With the files removed on both sides, equal documents show that the base directory and the
  // settings that are written were copied.
  EXPECT_EQ(StringOf(ConvertToXML(target)), StringOf(ConvertToXML(sourceWithoutFiles)));
}

}  // namespace

}  // namespace orv::messages

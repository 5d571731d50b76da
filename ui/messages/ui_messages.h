/*
 * Turns typed records into small XML documents and back through one templated field list per
 * record. ConvertToXML opens the document and the root, and hands the record to the field list as
 * const; ReadUIRecord hands the same list a parsed element and a record that can be changed.
 * Constness therefore tells writing from reading, and one list keeps both directions in step.
 * Nested records go through their own lists by the same route. Nothing is shared between calls,
 * but reading starts from whatever the record already holds, so callers begin a new message with a
 * fresh one.
 */
#pragma once

// The UI messages: the typed records that travel between the agent and every UI process it
// starts, one record per small XML document. The same classes are built into the agent and
// into XORVClientUI; each side converts only the kinds it sends and reads only those it
// handles.
//
// Every record kind is a plain value class with
//   - a static XMLTag(): the name of its record element;
//   - one field list XMLSerialize (ui/messages/xml_values.h) naming its members in
//     document order: with an XMLWriter it writes them, with a const XMLElement it reads
//     them from the record element's children;
//   - defaults, from the constructor without arguments, that every reader starts from:
//     zero, false, empty, absent, unless a member says otherwise.
// "RemoveRequest" has its own pair because of its kind text.
//
// Documents: the declaration, the root "ClientToUI" (the agent's, and the UI program's for
// "ReadyForData" and "ClientUIErrorMessage") or "UIToClient" (the UI program's answers),
// exactly one record element, its member elements. No reader looks at the root's name; a
// reader handles every child of the root by its name and skips the names it does not know.
//
// Failures: reading raises the decoding errors of xml_values.h (NotANumeral,
// NumeralTooLarge, the time and duration errors); the record is then incomplete and the
// caller drops the message. Writing raises nothing of its own.
//
// Threads: plain values, filled by one thread at a time.
//
// Example:
//   ActionRequest request;
//   request.id = 42;
//   request.title = CopiedUString<UTF8>(U8("Install the update"));
//   AutoUString<UTF8> document = ConvertToXML(request);   // <?xml ...?><ClientToUI>...
//   std::unique_ptr<XMLElement> root = SimpleXML::ParseXMLToTree(document);
//   ActionRequest back;
//   XMLSerialize(root->Children().front(), back);

#include <cstdint>
#include <vector>

#include "foundation/base/numbers/null_or.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/time/instant.h"
#include "foundation/xml/xml_element.h"
#include "foundation/xml/xml_writer.h"
#include "ui/messages/file_transfer.h"
#include "ui/messages/xml_values.h"

namespace orv::messages {

using UIText = base::CopiedUString<base::UTF8>;

// The root names of the two directions.
inline constexpr char cClientToUITag[] = "ClientToUI";
// ConvertToXML defaults to the other root name, so a sender of answers has to pass this one
// itself. A mix-up does not show on reading, because the readers work from the root's children.
inline constexpr char cUIToClientTag[] = "UIToClient";

// ---------------------------------------------------------------------------------------
// Value sets.

enum class TrayMode : uint32_t { NoTray = 0, ActionsTray = 1, OffersTray = 2, AlwaysTray = 3 };
// The numbers travel as plain unsigned values in BalloonModeMessage, so both sides must agree on
// them; renumbering an entry changes the meaning of messages already understood by the peer.
enum class BalloonMode : uint32_t { NoBalloon = 0, HalfBalloon = 1, AlwaysBalloon = 2 };
enum class Pelmv2Mode : uint32_t { PelmV2UINone = 0, PelmV2UIAll = 1, PelmV2UIDashboard = 2 };
// Zero is a real choice here and not the fallback: the text "none" gives 0, while an empty or
// unknown text gives UI, which is 1.
enum class HistoryMode : uint32_t { None = 0, UI = 1, NonTrivial = 2, All = 3 };

// The names ignoring ASCII case, first match in value order; any other text gives
// OffersTray, HalfBalloon, PelmV2UINone and UI.
TrayMode GetTrayModeFromString(const base::UStringRef<base::UTF8>& text);
// Case is ignored but the rest of the text has to match whole. "NoBalloon" gives 0, and a name
// from another set, such as "alwaystray", gives the fallback 1.
BalloonMode GetBalloonModeFromString(const base::UStringRef<base::UTF8>& text);
// The fallback equals the value of PelmV2UINone, so a caller cannot tell an unknown text from that
// name. "PELMV2UIALL" gives 1 and "pelmv2uidashboard" gives 2.
Pelmv2Mode GetPelmv2ModeFromString(const base::UStringRef<base::UTF8>& text);
// An unknown text raises no error: "" gives 1 just as "UI" does, so a misspelled "none" leaves the
// history at UI.
HistoryMode StringToHistoryMode(const base::UStringRef<base::UTF8>& text);

// ---------------------------------------------------------------------------------------
// Nested records.

struct ProgressID {
  unsigned long long id = 0;
  // Sixteen bits wide, and the reader keeps to that range: 65535 reads, while 65536 raises
  // NumeralTooLarge.
  unsigned short tryCount = 0;
};

// The constraint accepts both the const and the plain type, which is what lets one list write and
// read. As a nested record it merges when its element is repeated: ID 4 with TryCount 1, followed
// by an element with only TryCount 2, ends as ID 4, TryCount 2.
template <class Archive, UIRecordOf<ProgressID> Self>
void XMLSerialize(Archive& archive, Self& r) {
  XMLSerialize(archive, "ID", r.id);
  XMLSerialize(archive, "TryCount", r.tryCount);
}

// All members are optional, so a status about which nothing is known is still written, as an empty
// element inside its parent.
struct UIActionStatus {
  // Null and zero differ on the wire: null leaves the element out, zero writes it with the text 0.
  base::NullOr<unsigned> bytesDownloaded;
  base::NullOr<unsigned> bytesToDownload;
  // The conversion from the document's UTF-8 depends on the process locale. A letter outside ASCII
  // raises an error in the "C" locale but reads in a UTF-8 one.
  base::NullOr<std::string> actionStateString;  // local 8-bit text
  base::NullOr<unsigned> maxRetryCount;

  // Both counts are unsigned int. Where that has 32 bits, a 64-bit total of 5368709120 passed here
  // arrives as 1073741824, so the caller has to keep within the range; DownloadProgress has the
  // wider counts.
  void SetDownloadStatus(unsigned downloaded, unsigned toDownload);
};

// The order decides what survives a failure. If ActionStateString cannot be converted, the two
// byte counts before it are already set and MaxRetryCount after it has not been read.
template <class Archive, UIRecordOf<UIActionStatus> Self>
void XMLSerialize(Archive& archive, Self& r) {
  XMLSerialize(archive, "BytesDownloaded", r.bytesDownloaded);
  XMLSerialize(archive, "BytesToDownload", r.bytesToDownload);
  XMLSerialize(archive, "ActionStateString", r.actionStateString);
  XMLSerialize(archive, "MaxRetryCount", r.maxRetryCount);
}

// An aggregate that callers fill by position, as in LocalAcceptor{name, true}, so moving or
// inserting a member changes what such code sets.
struct LocalAcceptor {
  UIText userName;
  bool cancelled = false;
};

template <class Archive, UIRecordOf<LocalAcceptor> Self>
void XMLSerialize(Archive& archive, Self& r) {
  XMLSerialize(archive, "UserName", r.userName);
  XMLSerialize(archive, "Cancelled", r.cancelled);
}

// ---------------------------------------------------------------------------------------
// Agent to UI.

struct ActionRequest {
  static const char* XMLTag() { return "ActionRequest"; }

  // An optional member leaves its element out when null, and reading a document without the
  // element sets it back to null, whatever it held. The plain members of this record are written
  // even when empty and keep their value when the element is missing.
  base::NullOr<UIText> preActionMessage;
  // Keeps the time with its zone as sent. Deadline() turns it into an Instant, so 01:00 on 1
  // January 1970 at offset 3600 becomes 0 microseconds.
  base::NullOr<base::TimeObject> deadline;
  UIText shortDescription;
  base::NullOr<UIText> preview;
  // Uses the full unsigned 64-bit range, up to 18446744073709551615. The reader takes bare digits:
  // an empty text, a sign, a blank or a 0x prefix raises NotANumeral.
  unsigned long long id = 0;
  UIText title;
  // Flags are read loosely: the texts "0" and "false" give false, and anything else gives true,
  // including "FALSE", "yes" and an empty element. A missing element leaves the flag unchanged.
  bool cancellable = false;
  bool restart = false;
  bool shutdown = false;
  bool includedCommand = false;
  bool forceRun = false;
  bool requestSave = false;
  bool useCannedStrings = false;
  base::NullOr<UIText> sourceActionTitle;
  base::NullOr<UIText> metaData;

  // Absent when the request has no deadline.
  base::NullOr<base::Instant> Deadline() const;
  // Makes the record own its text, so the referenced characters need not outlive the call.
  void SetTitle(const base::UStringRef<base::UTF8>& text) { title = UIText(text); }
  void SetDescription(const base::UStringRef<base::UTF8>& text) { shortDescription = UIText(text); }
};

// Element names are matched with their case, so "forcerun" does not set forceRun. The order of the
// calls fixes the order of a written document, but a reader finds members in any order, and the
// last of a repeated element wins.
template <class Archive, UIRecordOf<ActionRequest> Self>
void XMLSerialize(Archive& archive, Self& r) {
  XMLSerialize(archive, "PreActionMessage", r.preActionMessage);
  XMLSerialize(archive, "Deadline", r.deadline);
  XMLSerialize(archive, "ShortDescription", r.shortDescription);
  XMLSerialize(archive, "Preview", r.preview);
  XMLSerialize(archive, "ID", r.id);
  XMLSerialize(archive, "Title", r.title);
  XMLSerialize(archive, "Cancellable", r.cancellable);
  XMLSerialize(archive, "Restart", r.restart);
  XMLSerialize(archive, "Shutdown", r.shutdown);
  XMLSerialize(archive, "IncludedCommand", r.includedCommand);
  XMLSerialize(archive, "ForceRun", r.forceRun);
  XMLSerialize(archive, "RequestSave", r.requestSave);
  XMLSerialize(archive, "UseCannedStrings", r.useCannedStrings);
  XMLSerialize(archive, "SourceActionTitle", r.sourceActionTitle);
  XMLSerialize(archive, "MetaData", r.metaData);
}

struct OfferNotification {
  // The element name differs from the type name, so code that picks the record by tag has to look
  // for "OfferAvailable".
  static const char* XMLTag() { return "OfferAvailable"; }

  unsigned long long id = 0;
  UIText category;
  UIText title;
  bool announce = false;
  bool hidden = false;
  bool isGroup = false;
  // A plain count sent beside subactionIds. The field list does not compare the two, so whoever
  // fills the record keeps them in agreement.
  unsigned subactionCount = 0;
  UIText subactionIds;
  UIText postActionBehavior;
  UIText metaData;
  base::Instant actionIssueDate;  // written only: no reader of its text exists
  bool relevant = false;
  UIText correlationTag;
  bool beenAccepted = false;
  UIText actionStateString;
};

template <class Archive, UIRecordOf<OfferNotification> Self>
void XMLSerialize(Archive& archive, Self& r) {
  XMLSerialize(archive, "ID", r.id);
  XMLSerialize(archive, "Category", r.category);
  XMLSerialize(archive, "Title", r.title);
  XMLSerialize(archive, "Announce", r.announce);
  XMLSerialize(archive, "Hidden", r.hidden);
  XMLSerialize(archive, "IsGroup", r.isGroup);
  XMLSerialize(archive, "SubactionCount", r.subactionCount);
  XMLSerialize(archive, "SubactionIds", r.subactionIds);
  XMLSerialize(archive, "PostActionBehavior", r.postActionBehavior);
  XMLSerialize(archive, "MetaData", r.metaData);
  // A const record means writing. When reading, the branch is discarded at compile time, so no
  // reader for an Instant is needed and actionIssueDate keeps the value it had. Written again, a
  // record that was read therefore carries its own date and not the sender's.
  if constexpr (std::is_const_v<Self>)
    XMLSerialize(archive, "ActionIssueDate", r.actionIssueDate);
  XMLSerialize(archive, "Relevant", r.relevant);
  XMLSerialize(archive, "CorrelationTag", r.correlationTag);
  XMLSerialize(archive, "BeenAccepted", r.beenAccepted);
  XMLSerialize(archive, "ActionStateString", r.actionStateString);
}

struct ProgressNotification {
  static const char* XMLTag() { return "ProgressNotification"; }

  ProgressNotification() = default;
  // Leaves the optional members null, so the document holds just ProgressID, IsOffer and Status.
  ProgressNotification(const ProgressID& progressID, bool isOffer, const UIActionStatus& status)
      : progressID(progressID), isOffer(isOffer), status(status) {}
  // The parameters do not follow the members: isGroup comes before destination here and after it
  // in the record. isTrivial, noUI and isGroup share one type, so swapped arguments compile
  // without a word from the compiler.
  ProgressNotification(const ProgressID& progressID, bool isOffer, const UIActionStatus& status,
                       const base::NullOr<UIText>& issuer,
                       const base::NullOr<base::TimeObject>& issuedTime,
                       const base::NullOr<base::TimeObject>& lastChange,
                       const base::NullOr<UIText>& name, const base::NullOr<bool>& isTrivial,
                       const base::NullOr<bool>& noUI, const base::NullOr<bool>& isGroup,
                       const base::NullOr<UIText>& destination,
                       const base::NullOr<UIText>& subactionIds,
                       const base::NullOr<UIText>& metaData)
      : progressID(progressID),
        isOffer(isOffer),
        status(status),
        issuer(issuer),
        issuedTime(issuedTime),
        lastChange(lastChange),
        name(name),
        isTrivial(isTrivial),
        noUI(noUI),
        destination(destination),
        isGroup(isGroup),
        subactionIds(subactionIds),
        metaData(metaData) {}

  ProgressID progressID;
  bool isOffer = false;
  UIActionStatus status;
  base::NullOr<UIText> issuer;
  base::NullOr<base::TimeObject> issuedTime;
  base::NullOr<base::TimeObject> lastChange;
  base::NullOr<UIText> name;
  // Three states reach the peer: null leaves the element out, while false and true are both
  // written. Testing for null and testing the value are separate questions.
  base::NullOr<bool> isTrivial;
  base::NullOr<bool> noUI;
  base::NullOr<UIText> destination;
  base::NullOr<bool> isGroup;
  base::NullOr<UIText> subactionIds;
  base::NullOr<UIText> metaData;
};

// ProgressID and Status are plain nested records, so their elements appear even when nothing was
// set. An error raised inside either one leaves the outer record's later members unread.
template <class Archive, UIRecordOf<ProgressNotification> Self>
void XMLSerialize(Archive& archive, Self& r) {
  XMLSerialize(archive, "ProgressID", r.progressID);
  XMLSerialize(archive, "IsOffer", r.isOffer);
  XMLSerialize(archive, "Status", r.status);
  XMLSerialize(archive, "Issuer", r.issuer);
  XMLSerialize(archive, "IssuedTime", r.issuedTime);
  XMLSerialize(archive, "LastChange", r.lastChange);
  XMLSerialize(archive, "Name", r.name);
  XMLSerialize(archive, "IsTrivial", r.isTrivial);
  XMLSerialize(archive, "NoUI", r.noUI);
  XMLSerialize(archive, "Destination", r.destination);
  XMLSerialize(archive, "IsGroup", r.isGroup);
  XMLSerialize(archive, "SubactionIds", r.subactionIds);
  XMLSerialize(archive, "MetaData", r.metaData);
}

struct MessageRequest {
  static const char* XMLTag() { return "MessageRequest"; }

  bool isCompletionMessage = false;
  // Null means that the request names no timeout; an interval of zero is a value and is written.
  base::NullOr<base::TimeInterval> timeout;
  UIText title;
  UIText message;
  unsigned long long id = 0;
  UIText actionState;
};

template <class Archive, UIRecordOf<MessageRequest> Self>
void XMLSerialize(Archive& archive, Self& r) {
  XMLSerialize(archive, "IsCompletionMessage", r.isCompletionMessage);
  XMLSerialize(archive, "Timeout", r.timeout);
  XMLSerialize(archive, "Title", r.title);
  XMLSerialize(archive, "Message", r.message);
  XMLSerialize(archive, "ID", r.id);
  XMLSerialize(archive, "ActionState", r.actionState);
}

struct PageAvailable {
  static const char* XMLTag() { return "PageAvailable"; }

  // Needed because ReadUIRecord fills an existing record, so a reader has to be able to make an
  // empty one first.
  PageAvailable() = default;
  // The page made from the text, with that name and subfolder.
  PageAvailable(const base::UStringRef<base::UTF8>& text, const files::FileName& fileName,
                const files::FileName& subFolder)
      : htmlDocument(text, fileName, subFolder) {}

  FileTransfer htmlDocument;
};

template <class Archive, UIRecordOf<PageAvailable> Self>
void XMLSerialize(Archive& archive, Self& r) {
  XMLSerialize(archive, "HTMLDocument", r.htmlDocument);
}

struct QuietModeStart {
  static const char* XMLTag() { return "QuietModeStart"; }
  base::TimeObject startTime;
  base::TimeObject endTime;
};

// The two times are stored as read. No check is made here that the start comes before the end, or
// that both share a zone.
template <class Archive, UIRecordOf<QuietModeStart> Self>
void XMLSerialize(Archive& archive, Self& r) {
  XMLSerialize(archive, "StartTime", r.startTime);
  XMLSerialize(archive, "EndTime", r.endTime);
}

// The records without members: an empty record element.
struct QuietModeEnd {
  static const char* XMLTag() { return "QuietModeEnd"; }
};
struct PowerSaveModeStart {
  static const char* XMLTag() { return "PowerSaveModeStart"; }
};
struct PowerSaveModeEnd {
  static const char* XMLTag() { return "PowerSaveModeEnd"; }
};

// One empty function serves the three types through the constraint, because the general writing
// and reading paths still expect a field list to call. The result is a start tag and an end tag
// with nothing between; children found on reading are ignored.
template <class Archive, class Self>
requires UIRecordOf<Self, QuietModeEnd> || UIRecordOf<Self, PowerSaveModeStart> ||
    UIRecordOf<Self, PowerSaveModeEnd>
void XMLSerialize(Archive&, Self&) {}  // these records carry no field: the tag says it all

struct UpdatePowerHistoryIdleThreshold {
  static const char* XMLTag() { return "UpdatePowerHistoryIdleThreshold"; }
  // Signed: a negative interval such as -1500000 microseconds is written and read back unchanged.
  base::TimeInterval threshold;
};

template <class Archive, UIRecordOf<UpdatePowerHistoryIdleThreshold> Self>
void XMLSerialize(Archive& archive, Self& r) {
  XMLSerialize(archive, "Threshold", r.threshold);
}

// The four records of one "Enabled" flag.
template <int Kind>
struct UIEnabledMessage {
  // Declared without a body, so each kind needs its own specialization below. A new Kind number
  // with an alias but no specialization compiles here and fails at link time when its tag is used.
  static const char* XMLTag();
  bool enabled = false;
};
using PowerHistoryEnable = UIEnabledMessage<0>;
using ActionRunningTray = UIEnabledMessage<1>;
using ActionRunningTopmost = UIEnabledMessage<2>;
using MainDialogEnable = UIEnabledMessage<3>;
// A full specialization is not inline by itself; without the keyword, two source files that
// include this header would both define the function. It also has to be declared before the first
// use that would instantiate it.
template <>
inline const char* UIEnabledMessage<0>::XMLTag() {
  return "PowerHistoryEnable";
}
template <>
inline const char* UIEnabledMessage<1>::XMLTag() {
  return "ActionRunningTray";
}
template <>
inline const char* UIEnabledMessage<2>::XMLTag() {
  return "ActionRunningTopmost";
}
template <>
inline const char* UIEnabledMessage<3>::XMLTag() {
  return "MainDialogEnable";
}

// Takes the record being read. Kind has to be deduced from the argument, so the const and plain
// forms are two overloads here; a field added to one must be added to the other.
template <class Archive, int Kind>
void XMLSerialize(Archive& archive, UIEnabledMessage<Kind>& r) {
  XMLSerialize(archive, "Enabled", r.enabled);
}
// Takes the record being written: ConvertToXML passes a const reference, which selects this
// overload.
template <class Archive, int Kind>
void XMLSerialize(Archive& archive, const UIEnabledMessage<Kind>& r) {
  XMLSerialize(archive, "Enabled", r.enabled);
}

struct TrayModeMessage {
  static const char* XMLTag() { return "TrayModeMessage"; }
  // Any unsigned number is read without a range check, so a value above 3 reaches the handler as
  // it came.
  unsigned mode = 0;  // a TrayMode
};
struct BalloonModeMessage {
  static const char* XMLTag() { return "BalloonModeMessage"; }
  unsigned mode = 0;  // a BalloonMode
};

// Both records have the same single element, Mode; the record tag is what tells a receiver which
// set of values the number belongs to.
template <class Archive, class Self>
requires UIRecordOf<Self, TrayModeMessage> || UIRecordOf<Self, BalloonModeMessage>
void XMLSerialize(Archive& archive, Self& r) {
  XMLSerialize(archive, "Mode", r.mode);
}

struct StartingDownload {
  static const char* XMLTag() { return "StartingDownload"; }
  unsigned long long id = 0;
};

template <class Archive, UIRecordOf<StartingDownload> Self>
void XMLSerialize(Archive& archive, Self& r) {
  XMLSerialize(archive, "ID", r.id);
}

struct ActionScript {
  static const char* XMLTag() { return "ActionScript"; }

  ActionScript() = default;
  // Type and body have the same parameter type, so the compiler does not notice them exchanged.
  // Both are copied into the record's own texts.
  ActionScript(unsigned long long id, const base::UStringRef<base::UTF8>& type,
               const base::UStringRef<base::UTF8>& body)
      : id(id), type(type), body(body) {}

  unsigned long long id = 0;
  UIText type;
  // Free text, markup included. The writer sends a text such as a<b as a CDATA section, and
  // escapes one that contains the CDATA end marker.
  UIText body;
};

template <class Archive, UIRecordOf<ActionScript> Self>
void XMLSerialize(Archive& archive, Self& r) {
  XMLSerialize(archive, "ID", r.id);
  XMLSerialize(archive, "Type", r.type);
  XMLSerialize(archive, "Body", r.body);
}

struct OfferRelevanceChange {
  static const char* XMLTag() { return "OfferRelevanceChange"; }

  OfferRelevanceChange() = default;
  OfferRelevanceChange(unsigned long long id, bool relevant) : id(id), relevant(relevant) {}

  unsigned long long id = 0;
  bool relevant = false;
};

template <class Archive, UIRecordOf<OfferRelevanceChange> Self>
void XMLSerialize(Archive& archive, Self& r) {
  XMLSerialize(archive, "ID", r.id);
  XMLSerialize(archive, "Relevant", r.relevant);
}

struct ActionProgress {
  static const char* XMLTag() { return "ActionProgress"; }

  // The fixed underlying type makes any int32_t a legal value of the enum, so the constructor can
  // receive 7 and turn it into "Busy".
  enum ClientActionState : int32_t { Ready = 0, Busy = 1, RunningThisAction = 2 };

  // Leaves the state text empty, which is none of the three names the other constructor produces.
  ActionProgress() = default;
  // "Ready" for 0, "RunningThisAction" for 2, "Busy" for every other value.
  ActionProgress(unsigned long long id, ClientActionState state);

  unsigned long long id = 0;
  // Travels as text and not as the number. The reader stores whatever text arrives, so a handler
  // has to expect names other than the three.
  UIText clientActionState;
};

template <class Archive, UIRecordOf<ActionProgress> Self>
void XMLSerialize(Archive& archive, Self& r) {
  XMLSerialize(archive, "ID", r.id);
  XMLSerialize(archive, "ClientActionState", r.clientActionState);
}

struct OfferDescription {
  static const char* XMLTag() { return "OfferDescription"; }

  // Touches no file: the reader starts from this one, while the constructor below reads from disk
  // and can raise file errors.
  OfferDescription() = default;
  // The file read, named by its own name, with an empty subfolder; file errors pass.
  OfferDescription(unsigned long long id, const files::FileLocation& file);

  unsigned long long id = 0;
  FileTransfer htmlDocument;
};

template <class Archive, UIRecordOf<OfferDescription> Self>
void XMLSerialize(Archive& archive, Self& r) {
  XMLSerialize(archive, "ID", r.id);
  XMLSerialize(archive, "HTMLDocument", r.htmlDocument);
}

struct ActionHistoryInfo {
  static const char* XMLTag() { return "ActionHistoryInfo"; }

  ActionHistoryInfo() = default;
  // The last argument is a count of its own, stored apart from the tryCount inside progressID; the
  // two are written as separate elements and nothing here compares them.
  ActionHistoryInfo(const ProgressID& progressID, const base::UStringRef<base::UTF8>& actionScript,
                    const base::UStringRef<base::UTF8>& actionType, unsigned lineNumber,
                    const base::NullOr<LocalAcceptor>& localAcceptor, unsigned short retryCount)
      : progressID(progressID),
        actionScript(actionScript),
        actionType(actionType),
        lineNumber(lineNumber),
        localAcceptor(localAcceptor),
        retryCount(retryCount) {}

  ProgressID progressID;
  UIText actionScript;
  UIText actionType;
  unsigned lineNumber = 0;
  // Null leaves the whole nested element out. When present, its members are written even if the
  // name is empty and the flag false.
  base::NullOr<LocalAcceptor> localAcceptor;
  unsigned short retryCount = 0;
};

template <class Archive, UIRecordOf<ActionHistoryInfo> Self>
void XMLSerialize(Archive& archive, Self& r) {
  XMLSerialize(archive, "ProgressID", r.progressID);
  XMLSerialize(archive, "ActionScript", r.actionScript);
  XMLSerialize(archive, "ActionType", r.actionType);
  XMLSerialize(archive, "LineNumber", r.lineNumber);
  XMLSerialize(archive, "LocalAcceptor", r.localAcceptor);
  XMLSerialize(archive, "RetryCount", r.retryCount);
}

struct DownloadProgress {
  static const char* XMLTag() { return "DownloadProgress"; }

  DownloadProgress() = default;
  DownloadProgress(unsigned long long id, bool totalIsValid, unsigned long long totalBytes,
                   unsigned long long collectedBytes)
      : id(id),
        totalIsValid(totalIsValid),
        totalBytes(totalBytes),
        collectedBytes(collectedBytes) {}

  unsigned long long id = 0;
  // TotalBytes is written whether or not this is true, so a receiver has to look at the flag
  // before using the total, for instance before dividing by a total of 0.
  bool totalIsValid = false;
  unsigned long long totalBytes = 0;
  unsigned long long collectedBytes = 0;
};

template <class Archive, UIRecordOf<DownloadProgress> Self>
void XMLSerialize(Archive& archive, Self& r) {
  XMLSerialize(archive, "ID", r.id);
  XMLSerialize(archive, "TotalIsValid", r.totalIsValid);
  XMLSerialize(archive, "TotalBytes", r.totalBytes);
  XMLSerialize(archive, "CollectedBytes", r.collectedBytes);
}

struct RemoveRequest {
  static const char* XMLTag() { return "RemoveRequest"; }

  // The fixed underlying type lets the record hold numbers outside the four kinds, such as 4 or
  // -1. These are written without a RemoveType element.
  enum RemoveType : int32_t { Action = 0, Offer = 1, Message = 2, All = 3 };

  RemoveRequest() = default;
  RemoveRequest(RemoveType type, unsigned long long id, bool deleted)
      : type(type), id(id), deleted(deleted) {}

  // A fresh record starts at All, and a missing or unrecognised kind leaves it there: "message" or
  // "Offer " with a trailing blank reads as All. A caller that needs to notice this has to start
  // from another value.
  RemoveType type = All;
  unsigned long long id = 0;
  bool deleted = false;
};

// "RemoveType" only for the four kinds; a reader takes only an exact name.
void XMLSerialize(xml::XMLWriter& writer, const RemoveRequest& r);
// A repeated RemoveType counts by its last text: Action followed by Other leaves the old kind. The
// kind text is converted to the local 8-bit encoding before it is compared, so it can raise
// conversion errors, and then the id after it stays unread.
void XMLSerialize(const xml::XMLElement& element, RemoveRequest& r);

// ---------------------------------------------------------------------------------------
// UI to agent.

struct ReadyForData {
  static const char* XMLTag() { return "ReadyForData"; }
  // The four version numbers start at 1 and keep that when their elements are missing, so a peer
  // that sends none of them counts as version 1 throughout.
  unsigned protocolVersionMin = 1;
  unsigned protocolVersionMax = 1;
  unsigned newProtocolVersionMin = 1;
  unsigned newProtocolVersionMax = 1;
  // Signed, unlike the ids, so the reader accepts "+5" and "-5" here. 9223372036854775808 is one
  // too many and raises NumeralTooLarge.
  long long clientUIPid = 0;
};

template <class Archive, UIRecordOf<ReadyForData> Self>
void XMLSerialize(Archive& archive, Self& r) {
  XMLSerialize(archive, "ProtocolVersionMin", r.protocolVersionMin);
  XMLSerialize(archive, "ProtocolVersionMax", r.protocolVersionMax);
  XMLSerialize(archive, "NewProtocolVersionMin", r.newProtocolVersionMin);
  XMLSerialize(archive, "NewProtocolVersionMax", r.newProtocolVersionMax);
  XMLSerialize(archive, "ClientUIPid", r.clientUIPid);
}

struct ActionTaken {
  static const char* XMLTag() { return "ActionTaken"; }
  bool isCancel = false;
  bool isOffer = false;
  unsigned long long id = 0;
  base::NullOr<UIText> originator;
  // Returns a copy, so the caller may keep it after the record is gone or changed.
  base::NullOr<UIText> Originator() const { return originator; }
};

template <class Archive, UIRecordOf<ActionTaken> Self>
void XMLSerialize(Archive& archive, Self& r) {
  XMLSerialize(archive, "IsCancel", r.isCancel);
  XMLSerialize(archive, "IsOffer", r.isOffer);
  XMLSerialize(archive, "ID", r.id);
  XMLSerialize(archive, "Originator", r.originator);
}

struct RemindTime {
  static const char* XMLTag() { return "RemindTime"; }
  // A moment with its zone; RemindInterval is the counterpart that carries a length of time.
  base::TimeObject timeObject;
  base::NullOr<UIText> originator;
  base::NullOr<UIText> Originator() const { return originator; }
};

template <class Archive, UIRecordOf<RemindTime> Self>
void XMLSerialize(Archive& archive, Self& r) {
  XMLSerialize(archive, "TimeObject", r.timeObject);
  XMLSerialize(archive, "Originator", r.originator);
}

struct RemindInterval {
  static const char* XMLTag() { return "RemindInterval"; }
  base::TimeInterval timeInterval;
  base::NullOr<UIText> originator;
  base::NullOr<UIText> Originator() const { return originator; }
};

template <class Archive, UIRecordOf<RemindInterval> Self>
void XMLSerialize(Archive& archive, Self& r) {
  XMLSerialize(archive, "TimeInterval", r.timeInterval);
  XMLSerialize(archive, "Originator", r.originator);
}

struct ClientUIErrorMessage {
  static const char* XMLTag() { return "ClientUIErrorMessage"; }

  // The UI program's own codes.
  static constexpr unsigned kFontSetWarning = 1;
  static constexpr unsigned kDialogTextFailed = 2;

  ClientUIErrorMessage() = default;
  // Takes the code first, while the record holds and writes the text first. Members are
  // initialised in the order they are declared, not in the order of the parameters.
  ClientUIErrorMessage(unsigned errorCode, const base::UStringRef<base::UTF8>& debugString)
      : debugString(debugString), errorCode(errorCode) {}

  UIText debugString;
  unsigned errorCode = 0;
};

// DebugString comes first, so a malformed ErrorCode still leaves the text in the record when the
// error is raised.
template <class Archive, UIRecordOf<ClientUIErrorMessage> Self>
void XMLSerialize(Archive& archive, Self& r) {
  XMLSerialize(archive, "DebugString", r.debugString);
  XMLSerialize(archive, "ErrorCode", r.errorCode);
}

// The requests that name one action id and an optional originator.
template <int Kind>
struct UIIdRequest {
  // Works like the tag of UIEnabledMessage: no general body, so a new Kind needs its
  // specialization as well as its alias.
  static const char* XMLTag();

  UIIdRequest() = default;
  // Explicit, because the second argument has a default: otherwise a bare number would convert
  // silently to a request wherever one is expected.
  explicit UIIdRequest(unsigned long long id,
                       const base::NullOr<UIText>& originator = base::NullOr<UIText>())
      : id(id), originator(originator) {}

  unsigned long long id = 0;
  base::NullOr<UIText> originator;
  base::NullOr<UIText> Originator() const { return originator; }
};
using DescriptionRequest = UIIdRequest<0>;
using ActionProgressRequest = UIIdRequest<1>;
using DownloadProgressRequest = UIIdRequest<2>;
using ActionRetry = UIIdRequest<3>;
template <>
inline const char* UIIdRequest<0>::XMLTag() {
  return "DescriptionRequest";
}
template <>
inline const char* UIIdRequest<1>::XMLTag() {
  return "ActionProgressRequest";
}
template <>
inline const char* UIIdRequest<2>::XMLTag() {
  return "DownloadProgressRequest";
}
template <>
inline const char* UIIdRequest<3>::XMLTag() {
  return "ActionRetry";
}

// The reading overload; the const one below writes. The two lists have to name the same elements,
// or a request would not survive the trip.
template <class Archive, int Kind>
void XMLSerialize(Archive& archive, UIIdRequest<Kind>& r) {
  XMLSerialize(archive, "ID", r.id);
  XMLSerialize(archive, "Originator", r.originator);
}
template <class Archive, int Kind>
void XMLSerialize(Archive& archive, const UIIdRequest<Kind>& r) {
  XMLSerialize(archive, "ID", r.id);
  XMLSerialize(archive, "Originator", r.originator);
}

struct LoadRequest {
  static const char* XMLTag() { return "LoadRequest"; }

  LoadRequest() = default;
  // A request for the page in that tab, naming nobody as its originator.
  LoadRequest(const base::UStringRef<base::UTF8>& page, const UIText& tab)
      : href(page), tabID(tab) {}

  UIText href;
  UIText tabID;
  // Stays null after the constructor above, so a sender who wants to be named sets it afterwards.
  base::NullOr<UIText> originator;
  base::NullOr<UIText> Originator() const { return originator; }
};

template <class Archive, UIRecordOf<LoadRequest> Self>
void XMLSerialize(Archive& archive, Self& r) {
  XMLSerialize(archive, "HREF", r.href);
  XMLSerialize(archive, "TabID", r.tabID);
  XMLSerialize(archive, "Originator", r.originator);
}

struct ActivityTracking {
  static const char* XMLTag() { return "ActivityTracking"; }
  // A length of time and not a calendar moment, so it carries no date or zone.
  base::TimeInterval eventTime;
  unsigned eventType = 0;
};

template <class Archive, UIRecordOf<ActivityTracking> Self>
void XMLSerialize(Archive& archive, Self& r) {
  XMLSerialize(archive, "EventTime", r.eventTime);
  XMLSerialize(archive, "EventType", r.eventType);
}

struct ClientUIVisibility {
  static const char* XMLTag() { return "ClientUIVisibility"; }
  bool visible = false;
  base::NullOr<UIText> originator;
  base::NullOr<UIText> Originator() const { return originator; }
};

template <class Archive, UIRecordOf<ClientUIVisibility> Self>
void XMLSerialize(Archive& archive, Self& r) {
  // This element name starts with a small letter, unlike its neighbours. Names are matched with
  // their case, so changing it to "Visible" on one side would leave the flag at its old value on
  // the other.
  XMLSerialize(archive, "visible", r.visible);
  XMLSerialize(archive, "Originator", r.originator);
}

struct RequestActionHistory {
  static const char* XMLTag() { return "RequestActionHistory"; }

  RequestActionHistory() = default;
  explicit RequestActionHistory(const ProgressID& progressID,
                                const base::NullOr<UIText>& originator = base::NullOr<UIText>())
      : progressID(progressID), originator(originator) {}

  ProgressID progressID;
  base::NullOr<UIText> originator;
  base::NullOr<UIText> Originator() const { return originator; }
};

template <class Archive, UIRecordOf<RequestActionHistory> Self>
void XMLSerialize(Archive& archive, Self& r) {
  XMLSerialize(archive, "ProgressID", r.progressID);
  XMLSerialize(archive, "Originator", r.originator);
}

// Both ends are plain members: a missing element is not reported and leaves the default time of a
// fresh record.
struct RequestHistoryRange {
  static const char* XMLTag() { return "RequestHistoryRange"; }
  base::TimeObject rangeStart;
  base::TimeObject rangeEnd;
  base::NullOr<UIText> originator;
  base::NullOr<UIText> Originator() const { return originator; }
};

template <class Archive, UIRecordOf<RequestHistoryRange> Self>
void XMLSerialize(Archive& archive, Self& r) {
  XMLSerialize(archive, "RangeStart", r.rangeStart);
  XMLSerialize(archive, "RangeEnd", r.rangeEnd);
  XMLSerialize(archive, "Originator", r.originator);
}

struct HideOfferMessage {
  static const char* XMLTag() { return "HideOfferMessage"; }
  unsigned long long id = 0;
};

template <class Archive, UIRecordOf<HideOfferMessage> Self>
void XMLSerialize(Archive& archive, Self& r) {
  XMLSerialize(archive, "ID", r.id);
}

struct UILogMessage {
  static const char* XMLTag() { return "UILogMessage"; }
  UIText message;
  bool isDebug = false;
  base::NullOr<UIText> originator;
  base::NullOr<UIText> Originator() const { return originator; }
};

template <class Archive, UIRecordOf<UILogMessage> Self>
void XMLSerialize(Archive& archive, Self& r) {
  XMLSerialize(archive, "Message", r.message);
  XMLSerialize(archive, "IsDebug", r.isDebug);
  XMLSerialize(archive, "Originator", r.originator);
}

struct ChildUIAppState {
  static const char* XMLTag() { return "ChildUIAppState"; }
  bool failed = false;
};

template <class Archive, UIRecordOf<ChildUIAppState> Self>
void XMLSerialize(Archive& archive, Self& r) {
  // Written in small letters like "visible", and matched exactly on reading.
  XMLSerialize(archive, "failed", r.failed);
}

// ---------------------------------------------------------------------------------------
// Documents.

// The whole document of one record under the given root: the declaration, the root, the
// record element, its members; tab-indented, no final line break.
template <class Record>
base::AutoUString<base::UTF8> ConvertToXML(const Record& record,
                                           const char* root = cClientToUITag) {
  // 256 is a starting size and not a limit; longer documents are built through the same path.
  base::UStringBuilder<base::UTF8> text(256);
  xml::XMLWriter writer(text, xml::XMLWriter::TabIndented);
  writer.BeginDocument(xml::XMLWriter::DeclareUTF8Encoding);
  writer.BeginElement(root);
  // Opens the record element by its tag and runs the record's field list inside it. It has to
  // stand between the root's BeginElement and EndElement, or the record would not be a child of
  // the root, where readers look for it.
  XMLSerialize(writer, Record::XMLTag(), record);
  writer.EndElement();
  writer.EndDocument(xml::XMLWriter::EndWithoutLineBreak);
  // Taken after EndDocument, since the text is complete only once the writer has closed the
  // document.
  return text.Finish();
}

// Reads the record from its record element, starting from the record's current values
// (a fresh record for a new message).
template <class Record>
void ReadUIRecord(const xml::XMLElement& recordElement, Record& record) {
  // The element's own name is not compared with XMLTag(): the caller has to choose the record type
  // from the name first. If a numeral or a time fails, the error passes through and the members
  // read so far keep their new values.
  XMLSerialize(recordElement, record);
}

}  // namespace orv::messages

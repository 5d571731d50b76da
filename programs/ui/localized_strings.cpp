/*
 * Produces the captions and messages of the user interface from English texts that serve as their
 * own translation keys. A key passes through UFormat, which yields the installed translation or
 * the English text, and times or counts are filled into its placeholders. Functions that return
 * Local8Bit then convert the result through MakePlatformString, while those that return UTF8 leave
 * the conversion to their caller. No result is kept here, so each call formats its text anew.
 */
#include "programs/ui/localized_strings.h"

#include "foundation/base/format/format_override.h"
#include "foundation/base/format/time_format.h"
#include "foundation/base/format/value_formatters.h"
#include "foundation/base/text/local8bit.h"

namespace orv::xorvclientui {

using namespace orv::base;

namespace UnixPlatform {

// Any exception from the conversion is answered with a translated placeholder. The second
// conversion stands outside the try block, so if the placeholder cannot be converted either, that
// exception reaches the caller.
AutoUString<Local8Bit> MakePlatformString(const AutoUString<UTF8>& text) {
  try {
    return base::UnixPlatform::MakeLocalString(text.Ref());
  } catch (...) {
    // Not convertible to the local encoding: the placeholder text below.
  }
  // Uses Text and not LocalText: LocalText converts through this same function and would call it
  // again without end if the placeholder could not be converted.
  return base::UnixPlatform::MakeLocalString(LocalizedStrings::Text(U8("<Invalid String>")).Ref());
}

}  // namespace UnixPlatform

namespace LocalizedStrings {

namespace {

// Plain UnixPlatform means the namespace defined above, whose conversion falls back to the
// placeholder. The one in base has to be written with its prefix, and its conversion raises
// instead.
AutoUString<Local8Bit> Local(AutoUString<UTF8> text) {
  return UnixPlatform::MakePlatformString(text);
}

// The time of day of the instant in the local zone now in effect.
AutoUString<UTF8> TimeOfDayText(Instant t, const TimeZone& zone) {
  // Only the time of day is used and the date is dropped, so 09:00 today and 09:00 tomorrow give
  // the same text.
  return base::UnixPlatform::FormattedTimeOfDay(TimeObject(t, zone).time);
}

AutoUString<Local8Bit> Between(const UStringRef<UTF8>& key, Instant start, Instant end) {
  // Read once and used for both ends, so a change of the local zone between the two conversions
  // cannot mix zones in one sentence.
  TimeZone zone = TimeZone::Local();
  AutoUString<UTF8> from = TimeOfDayText(start, zone);
  AutoUString<UTF8> to = TimeOfDayText(end, zone);
  // The values are added in the order in which the key names them, {start} and then {end}. Both
  // are plain texts by now, so a swap would go unnoticed by the compiler.
  return Local(MakeUString(UFormat(key, key) + from.Ref() + to.Ref()));
}

// The count is turned into text first, so {number} receives finished digits from the platform's
// number formatting. The keys passed in are plural sentences; callers handle a count of 1
// themselves.
AutoUString<UTF8> Counted(const UStringRef<UTF8>& key, uint32_t count) {
  AutoUString<UTF8> number =
      base::UnixPlatform::FormattedNumber(static_cast<unsigned long long>(count));
  return MakeUString(UFormat(key, key) + number.Ref());
}

}  // namespace

// The key is passed twice, as the text to look up and as the text to use when no translation is
// installed. Changing an English wording therefore also changes its key, and translations made for
// the old wording no longer match.
AutoUString<UTF8> Text(const UStringRef<UTF8>& key) {
  return MakeUString(UFormat(key, key));
}

AutoUString<Local8Bit> LocalText(const UStringRef<UTF8>& key) {
  return Local(Text(key));
}

AutoUString<Local8Bit> OK() {
  return LocalText(U8("OK"));
}
AutoUString<Local8Bit> Cancel() {
  return LocalText(U8("Cancel"));
}
AutoUString<Local8Bit> AboutMenu() {
  return LocalText(U8("&About Velkor Support Center..."));
}
// Stays in UTF-8, so characters the local encoding lacks are not replaced by the placeholder at
// this point.
AutoUString<UTF8> Offers() {
  return Text(U8("Offers"));
}
AutoUString<UTF8> SupportDashboard() {
  return Text(U8("Dashboard"));
}
AutoUString<UTF8> TechnicianTab() {
  return Text(U8("Technician"));
}
AutoUString<UTF8> Progress() {
  return Text(U8("Progress"));
}
AutoUString<Local8Bit> MainDialogTitle() {
  return LocalText(U8("Velkor Support Center"));
}
AutoUString<Local8Bit> AboutVersion() {
  // The version is a placeholder and not part of the key, so a new kVersion leaves existing
  // translations valid.
  static constexpr char kKey[] = "Velkor Support Center version {version}";
  return Local(MakeUString(UFormat(U8(kKey), U8(kKey)) + U8(kVersion)));
}
AutoUString<Local8Bit> AboutTitle() {
  return LocalText(U8("About Velkor Support Center"));
}
AutoUString<Local8Bit> ViewPostponed() {
  return LocalText(U8("View Postponed Actions"));
}
AutoUString<Local8Bit> ProgressCaption() {
  return LocalText(U8("The following actions are currently running on this computer:"));
}
AutoUString<Local8Bit> SearchCaption() {
  return LocalText(U8("Search:"));
}
AutoUString<Local8Bit> ToggleHiddenOffersCheck() {
  return LocalText(U8("Show Hidden Offers"));
}
AutoUString<Local8Bit> HideOffersButton() {
  return LocalText(U8("Hide"));
}
AutoUString<Local8Bit> AcceptOffersButton() {
  return LocalText(U8("Accept"));
}
// The singular is a separate key without a placeholder. A count of 0 has no wording of its own
// here and takes the plural sentence, unlike in TrayTip.
AutoUString<UTF8> AnnounceOffers(uint32_t count) {
  if (count == 1)
    return Text(U8("You Have 1 New Offer"));
  return Counted(U8("You Have {number} New Offers"), count);
}
AutoUString<Local8Bit> Dismiss() {
  return LocalText(U8("Dismiss"));
}
AutoUString<Local8Bit> ActionRequestTitle() {
  return LocalText(U8("Velkor Action Requests"));
}
AutoUString<Local8Bit> TakeAllActions() {
  return LocalText(U8("Take All Actions"));
}
AutoUString<Local8Bit> SnoozeCaption() {
  return LocalText(U8("Click Snooze to be reminded again:"));
}
AutoUString<Local8Bit> PreActionTitle() {
  return LocalText(U8("Confirmation Required"));
}
AutoUString<Local8Bit> ConfirmationCaption() {
  return LocalText(
      U8("This action requires you to acknowledge the following confirmation message:"));
}
AutoUString<Local8Bit> PreviewAction() {
  return LocalText(U8("Preview Action..."));
}
AutoUString<UTF8> RestartNow() {
  return Text(U8("Restart Now"));
}
AutoUString<UTF8> ShutdownNow() {
  return Text(U8("Shutdown Now"));
}
// The adjacent literals join into one key, with the two spaces after "computer." as part of it; a
// translation has to be filed under exactly that text.
AutoUString<UTF8> RestartNowDescription() {
  return Text(
      U8("Your system administrator is requesting that you restart your computer.  "
         "Please save any unsaved work and then take this action to restart your "
         "computer."));
}
AutoUString<UTF8> ShutdownNowDescription() {
  return Text(
      U8("Your system administrator is requesting that you shutdown your computer.  "
         "Please save any unsaved work and then take this action to shutdown your "
         "computer."));
}
// The "&" in the menu captions belongs to the key as well, so "File" and "&File" would be two
// different translations.
AutoUString<Local8Bit> MenuFile() {
  return LocalText(U8("&File"));
}
AutoUString<Local8Bit> MenuExit() {
  return LocalText(U8("E&xit Support Center"));
}
AutoUString<Local8Bit> MenuHelp() {
  return LocalText(U8("&Help"));
}
AutoUString<Local8Bit> MenuHelpContents() {
  return LocalText(U8("Velkor Support Center &Help Topics"));
}
AutoUString<Local8Bit> MenuHelpAbout() {
  return LocalText(U8("&About Support Center"));
}
AutoUString<Local8Bit> MenuViewActionDialog() {
  return LocalText(U8("Open Velkor &Action Requests"));
}
AutoUString<Local8Bit> MenuOpen() {
  return LocalText(U8("&Open Velkor Support Center"));
}
AutoUString<Local8Bit> MenuEdit() {
  return LocalText(U8("&Edit"));
}
// {_tab} is part of the key but gets no value here, unlike {number} or {version}, which are filled
// by an added argument.
AutoUString<Local8Bit> MenuCut() {
  return LocalText(U8("Cu&t{_tab}Ctrl-X"));
}
AutoUString<Local8Bit> MenuCopy() {
  return LocalText(U8("&Copy{_tab}Ctrl-C"));
}
AutoUString<Local8Bit> MenuPaste() {
  return LocalText(U8("&Paste{_tab}Ctrl-V"));
}
AutoUString<Local8Bit> MenuViewPostponed() {
  return LocalText(U8("&View Postponed Actions..."));
}
// Three wordings: none, exactly one, and several, so 5 fills {number} in the last. Counted returns
// UTF-8 and needs Local around it, while LocalText has already converted its result.
AutoUString<Local8Bit> TrayTip(uint32_t count) {
  if (count == 0)
    return LocalText(U8("Click to open Velkor Support Center"));
  if (count == 1)
    return LocalText(U8("You have 1 pending action."));
  return Local(Counted(U8("You have {number} pending actions."), count));
}
AutoUString<Local8Bit> Loading() {
  return LocalText(U8("Loading..."));
}
AutoUString<Local8Bit> ActionHistoryTitle() {
  return LocalText(U8("Action Details"));
}
AutoUString<Local8Bit> NameCap() {
  return LocalText(U8("Action Name:"));
}
AutoUString<Local8Bit> IDCap() {
  return LocalText(U8("Action ID:"));
}
AutoUString<Local8Bit> TryCap() {
  return LocalText(U8("Application Count:"));
}
AutoUString<Local8Bit> RetryCap() {
  return LocalText(U8("Retry Count:"));
}
AutoUString<Local8Bit> ScriptBoxCap() {
  return LocalText(U8("Action Script"));
}
AutoUString<Local8Bit> TypeCap() {
  return LocalText(U8("Script Type:"));
}
AutoUString<Local8Bit> LineCap() {
  return LocalText(U8("Last Complete Line Number:"));
}
AutoUString<Local8Bit> IssuerCap() {
  return LocalText(U8("Action Issuer:"));
}
AutoUString<Local8Bit> CategoryCap() {
  return LocalText(U8("Category:"));
}
AutoUString<Local8Bit> IssueTimeCap() {
  return LocalText(U8("Issued Time:"));
}
AutoUString<Local8Bit> LastChangeCap() {
  return LocalText(U8("Last Status Change:"));
}
AutoUString<Local8Bit> PreviewDialogTitle() {
  return LocalText(U8("Action Script Preview"));
}
AutoUString<Local8Bit> QuietModeExplanation(Instant start, Instant end) {
  return Between(U8("Your administrator has disabled this feature between {start} and {end}."),
                 start, end);
}
// Takes the same path as QuietModeExplanation with another key. It only makes the text that
// announces the closing; the closing itself is up to the caller.
AutoUString<Local8Bit> EnteringQuietModeExplanation(Instant start, Instant end) {
  return Between(U8("Your administrator has disabled the Velkor Support Center between {start} "
                    "and {end}.  The application will now close."),
                 start, end);
}
AutoUString<Local8Bit> EnteringQuietModeTitle() {
  return LocalText(U8("Entering Restricted Mode"));
}
AutoUString<Local8Bit> QuietModeTitle() {
  return LocalText(U8("Not Currently Available"));
}

}  // namespace LocalizedStrings

}  // namespace orv::xorvclientui

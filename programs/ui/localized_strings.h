#pragma once

// The fixed texts of XORVClientUI: window titles, captions, button and menu labels, counted
// notices and the quiet-mode explanations, one operation per text.
//
// Each text is written here in English, and that text, byte for byte ("&" marks, "..."
// endings, placeholders and the double spaces between sentences included), is also its
// translation key: UFormat with the text as name and default, so an installed translation
// (programs/ui/translations.h) replaces the whole text. Arguments bind to the placeholders
// named in the English text, so a translation may reorder them.
//
// Two result forms, fixed per operation:
//   UTF-8  AutoUString<UTF8>, for callers that go on composing text;
//   local  NUL-terminated text in the locale's 8-bit encoding (MakePlatformString), ready
//          for a widget resource. When the text cannot be converted, the local form of
//          "<Invalid String>" (itself translatable) stands in for it.
//
// Every call builds a new text that the caller owns. Main thread only (the override context
// is not locked).
//
// Example:
//   AutoUString<Local8Bit> title = LocalizedStrings::ActionRequestTitle();
//   XtVaSetValues(shell, XtNtitle, title.begin(), nullptr);   // "Velkor Action Requests"

#include <cstdint>

#include "foundation/base/text/ustring.h"
#include "foundation/base/time/instant.h"

namespace orv::xorvclientui {

namespace UnixPlatform {
// The text in the local 8-bit encoding, NUL-terminated; "<Invalid String>" (looked up like
// every fixed text) when the conversion fails, whose own failure reaches the caller.
AutoUString<Local8Bit> MakePlatformString(const AutoUString<UTF8>& text);
}  // namespace UnixPlatform

namespace LocalizedStrings {

inline constexpr char kVersion[] = "10.0.12.60";

// The built-in text of `key` through the translations, expanded without arguments.
AutoUString<UTF8> Text(const UStringRef<UTF8>& key);
// The same as local text.
AutoUString<Local8Bit> LocalText(const UStringRef<UTF8>& key);

AutoUString<Local8Bit> OK();
AutoUString<Local8Bit> Cancel();
AutoUString<Local8Bit> AboutMenu();
AutoUString<UTF8> Offers();
AutoUString<UTF8> SupportDashboard();
AutoUString<UTF8> TechnicianTab();
AutoUString<UTF8> Progress();
AutoUString<Local8Bit> MainDialogTitle();
AutoUString<Local8Bit> AboutVersion();
AutoUString<Local8Bit> AboutTitle();
AutoUString<Local8Bit> ViewPostponed();
AutoUString<Local8Bit> ProgressCaption();
AutoUString<Local8Bit> SearchCaption();
AutoUString<Local8Bit> ToggleHiddenOffersCheck();
AutoUString<Local8Bit> HideOffersButton();
AutoUString<Local8Bit> AcceptOffersButton();
AutoUString<UTF8> AnnounceOffers(uint32_t count);
AutoUString<Local8Bit> Dismiss();
AutoUString<Local8Bit> ActionRequestTitle();
AutoUString<Local8Bit> TakeAllActions();
AutoUString<Local8Bit> SnoozeCaption();
AutoUString<Local8Bit> PreActionTitle();
AutoUString<Local8Bit> ConfirmationCaption();
AutoUString<Local8Bit> PreviewAction();
AutoUString<UTF8> RestartNow();
AutoUString<UTF8> ShutdownNow();
AutoUString<UTF8> RestartNowDescription();
AutoUString<UTF8> ShutdownNowDescription();
AutoUString<Local8Bit> MenuFile();
AutoUString<Local8Bit> MenuExit();
AutoUString<Local8Bit> MenuHelp();
AutoUString<Local8Bit> MenuHelpContents();
AutoUString<Local8Bit> MenuHelpAbout();
AutoUString<Local8Bit> MenuViewActionDialog();
AutoUString<Local8Bit> MenuOpen();
AutoUString<Local8Bit> MenuEdit();
AutoUString<Local8Bit> MenuCut();
AutoUString<Local8Bit> MenuCopy();
AutoUString<Local8Bit> MenuPaste();
AutoUString<Local8Bit> MenuViewPostponed();
AutoUString<Local8Bit> TrayTip(uint32_t count);
AutoUString<Local8Bit> Loading();
AutoUString<Local8Bit> ActionHistoryTitle();
AutoUString<Local8Bit> NameCap();
AutoUString<Local8Bit> IDCap();
AutoUString<Local8Bit> TryCap();
AutoUString<Local8Bit> RetryCap();
AutoUString<Local8Bit> ScriptBoxCap();
AutoUString<Local8Bit> TypeCap();
AutoUString<Local8Bit> LineCap();
AutoUString<Local8Bit> IssuerCap();
AutoUString<Local8Bit> CategoryCap();
AutoUString<Local8Bit> IssueTimeCap();
AutoUString<Local8Bit> LastChangeCap();
AutoUString<Local8Bit> PreviewDialogTitle();
// The times of day of start and end in the local zone now in effect, without dates.
AutoUString<Local8Bit> QuietModeExplanation(Instant start, Instant end);
AutoUString<Local8Bit> EnteringQuietModeExplanation(Instant start, Instant end);
AutoUString<Local8Bit> EnteringQuietModeTitle();
AutoUString<Local8Bit> QuietModeTitle();

}  // namespace LocalizedStrings

}  // namespace orv::xorvclientui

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
base::AutoUString<base::Local8Bit> MakePlatformString(const base::AutoUString<base::UTF8>& text);
}  // namespace UnixPlatform

namespace LocalizedStrings {

inline constexpr char kVersion[] = "10.0.12.60";

// The built-in text of `key` through the translations, expanded without arguments.
base::AutoUString<base::UTF8> Text(const base::UStringRef<base::UTF8>& key);
// The same as local text.
base::AutoUString<base::Local8Bit> LocalText(const base::UStringRef<base::UTF8>& key);

base::AutoUString<base::Local8Bit> OK();
base::AutoUString<base::Local8Bit> Cancel();
base::AutoUString<base::Local8Bit> AboutMenu();
base::AutoUString<base::UTF8> Offers();
base::AutoUString<base::UTF8> SupportDashboard();
base::AutoUString<base::UTF8> TechnicianTab();
base::AutoUString<base::UTF8> Progress();
base::AutoUString<base::Local8Bit> MainDialogTitle();
base::AutoUString<base::Local8Bit> AboutVersion();
base::AutoUString<base::Local8Bit> AboutTitle();
base::AutoUString<base::Local8Bit> ViewPostponed();
base::AutoUString<base::Local8Bit> ProgressCaption();
base::AutoUString<base::Local8Bit> SearchCaption();
base::AutoUString<base::Local8Bit> ToggleHiddenOffersCheck();
base::AutoUString<base::Local8Bit> HideOffersButton();
base::AutoUString<base::Local8Bit> AcceptOffersButton();
base::AutoUString<base::UTF8> AnnounceOffers(uint32_t count);
base::AutoUString<base::Local8Bit> Dismiss();
base::AutoUString<base::Local8Bit> ActionRequestTitle();
base::AutoUString<base::Local8Bit> TakeAllActions();
base::AutoUString<base::Local8Bit> SnoozeCaption();
base::AutoUString<base::Local8Bit> PreActionTitle();
base::AutoUString<base::Local8Bit> ConfirmationCaption();
base::AutoUString<base::Local8Bit> PreviewAction();
base::AutoUString<base::UTF8> RestartNow();
base::AutoUString<base::UTF8> ShutdownNow();
base::AutoUString<base::UTF8> RestartNowDescription();
base::AutoUString<base::UTF8> ShutdownNowDescription();
base::AutoUString<base::Local8Bit> MenuFile();
base::AutoUString<base::Local8Bit> MenuExit();
base::AutoUString<base::Local8Bit> MenuHelp();
base::AutoUString<base::Local8Bit> MenuHelpContents();
base::AutoUString<base::Local8Bit> MenuHelpAbout();
base::AutoUString<base::Local8Bit> MenuViewActionDialog();
base::AutoUString<base::Local8Bit> MenuOpen();
base::AutoUString<base::Local8Bit> MenuEdit();
base::AutoUString<base::Local8Bit> MenuCut();
base::AutoUString<base::Local8Bit> MenuCopy();
base::AutoUString<base::Local8Bit> MenuPaste();
base::AutoUString<base::Local8Bit> MenuViewPostponed();
base::AutoUString<base::Local8Bit> TrayTip(uint32_t count);
base::AutoUString<base::Local8Bit> Loading();
base::AutoUString<base::Local8Bit> ActionHistoryTitle();
base::AutoUString<base::Local8Bit> NameCap();
base::AutoUString<base::Local8Bit> IDCap();
base::AutoUString<base::Local8Bit> TryCap();
base::AutoUString<base::Local8Bit> RetryCap();
base::AutoUString<base::Local8Bit> ScriptBoxCap();
base::AutoUString<base::Local8Bit> TypeCap();
base::AutoUString<base::Local8Bit> LineCap();
base::AutoUString<base::Local8Bit> IssuerCap();
base::AutoUString<base::Local8Bit> CategoryCap();
base::AutoUString<base::Local8Bit> IssueTimeCap();
base::AutoUString<base::Local8Bit> LastChangeCap();
base::AutoUString<base::Local8Bit> PreviewDialogTitle();
// The times of day of start and end in the local zone now in effect, without dates.
base::AutoUString<base::Local8Bit> QuietModeExplanation(base::Instant start, base::Instant end);
base::AutoUString<base::Local8Bit> EnteringQuietModeExplanation(base::Instant start,
                                                                base::Instant end);
base::AutoUString<base::Local8Bit> EnteringQuietModeTitle();
base::AutoUString<base::Local8Bit> QuietModeTitle();

}  // namespace LocalizedStrings

}  // namespace orv::xorvclientui

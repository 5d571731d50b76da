#pragma once

// MirrorDownloadActionParser: the pre-pass that collects an action's download list.
//
// Before an action runs, the engine walks its script once more without executing anything
// to find every file it will download. This parser is that walk: it reads the script with
// the script parser's own line reader, block handling and command table, and turns the
// "download", "download as", "prefetch", "add prefetch item" and "add nohash prefetch item"
// lines into the records of a DownloadList, checking their syntax on the way.
//
// Two modes:
//   syntax check  nothing is evaluated or fetched; "collect prefetch items", "execute
//                 prefetch plug-in" and "parameter" have no effect, "end prefetch block"
//                 does not stop the walk, relevance prefetch items are neither evaluated
//                 nor added and no conflict check runs. The result is whether the list is
//                 non-empty.
//   agent         the subclass the agent uses overrides the hooks below to evaluate
//                 conditions and relevance, decide whether files must still be fetched, run
//                 prefetch plug-ins and apply parameter lines. The result is
//                 NeedToDownloadFiles, asked at a "collect prefetch items" line (where a
//                 true answer ends the walk at once with the list incomplete) or at the end.
//
// Download lines in branches that are not taken still become records (required false), so
// ordinals count every download line of the script in order. A "download" or "download as"
// record is added only when the next download line or the end of the script is reached,
// because a "continue if" line after it may still give its sha1 and size. "download now"
// and "download now as" lines fetch at once and are no part of the list.
//
// Hash choice: of several digests offered for one file, the strongest algorithm of the
// allowed download list (the list is ordered strongest first) wins; with preferWeakest the
// weakest does.
//
// Names: a download name must be plain ASCII letters, digits, "_", "-" and non-leading "."
// (DownloadNameError), so no name given here can leave the download folder.
//
// Failures are exceptions of the ActionSyntaxError family carrying the script line number
// (below). ExecutePrefetchPlugInInterrupted and DownloadHashMismatchErrorInfo, which the
// agent's subclass raises, and every ActionSyntaxError pass through unchanged; an
// IllegalFileName becomes ActionSyntaxIllegalFileNameError; anything else becomes a plain
// ActionSyntaxError. The list keeps what was added before the error, its complete flag clear.
//
// One parser object serves one run, on the main thread.
//
// Example:
//   MirrorDownloadActionParser parser;
//   DownloadList list;
//   WinVersion minimum;
//   bool hasDownloads = false;
//   parser.BuildMirrorDownloadList(
//       U8("download http://relay/a.bin\ncontinue if {size of it = 12}\n"), list, minimum,
//       hasDownloads, {.syntaxCheck = true});               // true: one record, size 12

#include <cstdint>
#include <exception>

#include "actions/commands/download_list.h"
#include "actions/script/action_shell_parser.h"
#include "actions/script/action_syntax_error.h"
#include "foundation/base/numbers/win_version.h"
#include "foundation/base/text/ustring.h"
#include "trust/crypto/digest_table.h"

#define ORV_DOWNLOAD_SYNTAX_ERROR(Name, Text)                      \
  class Name : public script::ActionSyntaxError {                  \
   public:                                                         \
    explicit Name(uint16_t lineNumber, const char* message = Text) \
        : script::ActionSyntaxError(lineNumber, message) {}        \
  }

namespace orv::commands {

ORV_DOWNLOAD_SYNTAX_ERROR(DownloadNameError,
                          "Download name is invalid.  Name must only be composed of ASCII "
                          "characters a-z, A-Z, 0-9, -, _, and non-leading periods.");
ORV_DOWNLOAD_SYNTAX_ERROR(PrefetchCommandSyntaxError, "Prefetch command syntax error.");
ORV_DOWNLOAD_SYNTAX_ERROR(ArgumentUnrecognized, "Argument is not recognized.");
ORV_DOWNLOAD_SYNTAX_ERROR(URLArgumentMissing, "Missing required argument url=.");
ORV_DOWNLOAD_SYNTAX_ERROR(SizeArgumentMissing, "Missing required argument size=.");
ORV_DOWNLOAD_SYNTAX_ERROR(HashArgumentMissing, "Missing required argument <hashalgorithm>=.");
ORV_DOWNLOAD_SYNTAX_ERROR(HashArgumentNotAllowed, "Argument not allowed <hashalgorithm>=.");
ORV_DOWNLOAD_SYNTAX_ERROR(HashArgumentInvalid, "Hash argument is invalid.");
ORV_DOWNLOAD_SYNTAX_ERROR(DownloadAttributesConflictError,
                          "Download attributes of same-named files conflict.");
ORV_DOWNLOAD_SYNTAX_ERROR(ActionSyntaxIllegalFileNameError, "Invalid filename.");

#undef ORV_DOWNLOAD_SYNTAX_ERROR

// Raised by the agent's NeedToDownloadFiles when files already present do not match their
// records; it leaves the walk unchanged so that the engine can handle the mismatch. Not an
// action syntax error: the script is sound, the files are not.
class DownloadHashMismatchErrorInfo : public std::exception {
 public:
  const char* what() const noexcept override { return "Download Hash Mismatch was encountered."; }

  // One more mismatch: the digest actually computed and the record's 1-based position.
  void AnotherBadHash(const base::UStringRef<base::UTF8>& digest, uint32_t position);
  bool Empty() const { return positions_.SizeInUnits() == 0; }
  // The digests joined with ", ", and the positions joined with ", ".
  const base::CopiedUString<base::UTF8>& Digests() const { return digests_; }
  const base::CopiedUString<base::UTF8>& Positions() const { return positions_; }

 private:
  base::CopiedUString<base::UTF8> digests_;
  base::CopiedUString<base::UTF8> positions_;
};

// How one walk runs: the action it is for, the mode (above), which unknown commands may be
// passed over, and what the hooks are handed.
struct MirrorDownloadListOptions {
  uint64_t actionId = 0;
  bool syntaxCheck = false;
  script::UnknownCommandBehavior unknownCommands =
      script::UnknownCommandBehavior::ThrowOnUnknownCommands();
  int needToDownloadArgument = 0;  // handed to NeedToDownloadFiles unchanged
  bool preferWeakest = false;
  base::UStringRef<base::UTF8> siteName = base::U8("");  // handed to AddListToPeerCache only
};

class MirrorDownloadActionParser : public script::ActionShellParser {
 public:
  // Copies the allowed download algorithms of AllowableHashAlgorithms::The().
  MirrorDownloadActionParser();
  ~MirrorDownloadActionParser() override;

  // Resets the list, walks the script and fills it (see above). minimumVersion receives the
  // highest minimum client version of the commands read, also when the walk ends early at
  // "collect prefetch items"; hasDownloads is only ever set.
  bool BuildMirrorDownloadList(const base::UStringRef<base::UTF8>& script, DownloadList& list,
                               base::WinVersion& minimumVersion, bool& hasDownloads,
                               const MirrorDownloadListOptions& options);

  // The next "keyword=value" of the text at the cursor, which it advances. Blanks (space,
  // tab) around the keyword and the "=" are skipped; the keyword runs to a blank or "=",
  // the value to the next blank. False at the end of the text; hasEquals tells whether a
  // "=" followed the keyword.
  static bool GetKeywordValuePair(base::UStringRef<base::UTF8>& cursor,
                                  base::UStringRef<base::UTF8>& keyword,
                                  base::UStringRef<base::UTF8>& value, bool& hasEquals);
  // Throws HashArgumentInvalid when a "sha1:" text is not 40 or a "sha256:" text not 64
  // hexadecimal digits; other algorithms pass.
  static void VerifyHashFormIfKnownAlgorithm(const base::UStringRef<base::UTF8>& hashText,
                                             uint16_t lineNumber);
  // Throws DownloadNameError unless the name is empty or made of ASCII letters, digits,
  // "_", "-" and "." not in front.
  static void InsureGoodName(const base::UStringRef<base::UTF8>& name, uint16_t lineNumber);
  // Throws PrefetchCommandSyntaxError unless the size is empty, or ("size:" dropped) "null"
  // or a decimal numeral.
  static void InsureGoodSize(const base::UStringRef<base::UTF8>& sizeText, uint16_t lineNumber);
  // Throws DownloadAttributesConflictError when the new download disagrees in size or hash
  // with a record of the same name (both required) or of the same content.
  static void InsureNonConflicting(const DownloadList& list,
                                   const base::UStringRef<base::UTF8>& name,
                                   const base::UStringRef<base::UTF8>& sizeText,
                                   const base::UStringRef<base::UTF8>& hashText,
                                   const base::UStringRef<base::UTF8>& urlPath, bool required,
                                   uint16_t lineNumber);

 protected:
  // Agent-mode hooks; this class does nothing. ProcessParameterCommand gets the argument
  // text of a "parameter" line in a taken branch.
  virtual void ProcessParameterCommand(const base::UStringRef<base::UTF8>& argumentText);
  virtual void ProcessExecutePrefetchPlugIn(uint64_t actionId);
  // Hands the list collected so far to the peer download cache before a prefetch plug-in
  // runs (files are copied, not moved); this class does nothing.
  virtual void AddListToPeerCache(const base::UStringRef<base::UTF8>& siteName, uint64_t actionId,
                                  const DownloadList& list);

  const crypto::HashAlgorithms& DownloadAlgorithms() const { return algorithms_; }

 private:
  struct Pending;
  void FinishPending(Pending& pending, DownloadList& list, bool syntaxCheck);
  void ScanContinueIf(Pending& pending);
  void ProcessPrefetch(Pending& pending, DownloadList& list, bool syntaxCheck, bool preferWeakest);
  void ProcessNoHashPrefetchItem(bool required, DownloadList& list, bool syntaxCheck);
  void ProcessHashedPrefetchItems(const base::UStringRef<base::UTF8>& text, bool required,
                                  bool byOrdinal, DownloadList& list, bool syntaxCheck,
                                  bool preferWeakest);
  void InsureHashAlgorithms(const base::UStringRef<base::UTF8>& hashText) const;
  bool OfferHash(const base::UStringRef<base::UTF8>& candidate, bool preferWeakest,
                 unsigned& rank) const;

  crypto::HashAlgorithms algorithms_;
};

}  // namespace orv::commands

#pragma once

// ClientMirrorDownloadActionParser: the agent's own walk of an action script for its
// download list. Where the pre-pass it derives from (mirror_download_action_parser.h) is
// inert, this one does the work: it evaluates conditions and relevance against the agent's
// inspectors through the evaluation context, applies "parameter" lines to the action's
// parameters, decides whether files still have to be downloaded (checking and putting in
// place what is already there), and runs the action's prefetch plug-ins
// (prefetch_plugins.h) with their time-out.
//
// The engine fills the inputs before BuildMirrorDownloadList: the parameter target, the
// evaluation context, the action's download folder and its "named" sub-folder; the files
// already present are reached through DownloadRelations, which the downloads library
// implements, and the peer download cache through PeerCacheHandOff: before each prefetch
// plug-in of a taken branch runs, the list collected so far is handed to it (so peers hear
// of those files also when the plug-in then fails).
//
//   ClientMirrorDownloadActionParser parser(context, parameters, relations, peers,
//                                           downloadFolder, namedFolder);
//   parser.BuildMirrorDownloadList(script, list, minimum, hasDownloads,
//                                  {.actionId = actionId, .unknownCommands = behaviour,
//                                   .siteName = siteName});
//
// Failures are the action-syntax errors below (with the line number), the prefetch
// plug-in errors, and DownloadHashMismatchErrorInfo from the presence check. One object
// serves one walk, on the main thread, which blocks while a plug-in runs or files are hashed.

#include <cstdint>

#include "actions/commands/action_shell_command.h"
#include "actions/commands/evaluation_context.h"
#include "actions/commands/mirror_download_action_parser.h"
#include "actions/engine/prefetch_plugins.h"
#include "foundation/files/file_location.h"

namespace orv::action_engine {

class IfResultIsNotBoolean : public script::ActionSyntaxError {
 public:
  explicit IfResultIsNotBoolean(uint16_t line)
      : script::ActionSyntaxError(line, "If result is not 'true' or 'false'.") {}
};
class ParameterCommandSyntax : public script::ActionSyntaxError {
 public:
  static constexpr char kText[] =
      "Parameter command error.  Syntax should be 'parameter \"n\"=\"v\"' and parameter may "
      "not already be defined.";
  explicit ParameterCommandSyntax(uint16_t line) : script::ActionSyntaxError(line, kText) {}
};
class ParameterExists : public script::ActionSyntaxError {
 public:
  explicit ParameterExists(uint16_t line)
      : script::ActionSyntaxError(
            line, "Parameter command error.  Parameter may not already be defined.") {}
};
class ParameterTranscode : public script::ActionSyntaxError {
 public:
  explicit ParameterTranscode(uint16_t line)
      : script::ActionSyntaxError(line, "Parameter command error.  Parameter failed transcoding.") {
  }
};

// The action's parameter table as the walk uses it (the engine's table implements it).
class ActionParameterTarget {
 public:
  enum AddResult { kAdded, kSyntaxFault, kAlreadyDefined, kTranscodeFault };
  virtual ~ActionParameterTarget() = default;
  // Adds one 'parameter "n"="v"' text; replace false keeps an existing one.
  virtual AddResult Add(const base::UStringRef<base::UTF8>& text, bool replace) = 0;
};

// The files of a list already at hand, as the download relations see them (the downloads
// library implements it). Indexes are those of the list given to Relate.
class DownloadRelations {
 public:
  virtual ~DownloadRelations() = default;
  // One entry per record; a record sharing a name or hash with an earlier required record
  // is folded into that record's entry.
  virtual void Relate(const commands::DownloadList& list) = 0;
  virtual bool Folded(uint32_t index) const = 0;
  // The entry's working name inside the action's download folder.
  virtual base::AutoUString<base::UTF8> WorkName(uint32_t index) const = 0;
  virtual bool HasHash(uint32_t index) const = 0;
  // Hashes the file (with the speed boost of the mode); true on a match. computed receives
  // the digest that was computed.
  virtual bool VerifyHash(uint32_t index, const files::FileLocation& file, int boostMode,
                          base::AutoUString<base::UTF8>& computed) = 0;
  // Puts the entry's target files into place from source (null: from what is available).
  virtual bool PushTargetFilesIntoPlace(uint32_t index, const files::FileLocation& downloadFolder,
                                        const files::FileLocation& namedFolder,
                                        const files::FileLocation* source, bool first,
                                        bool second) = 0;
  // Ends a speed boost VerifyHash raised; true when it had raised one.
  virtual bool EndBoost() = 0;
};

// The peer download cache as the walk hands it the list collected so far (the engine's
// download manager implements it: files are copied, not moved, and only an agent that takes
// part in peer caching does anything with them).
class PeerCacheHandOff {
 public:
  virtual ~PeerCacheHandOff() = default;
  virtual void AddListToPeerCache(const base::UStringRef<base::UTF8>& siteName, uint64_t actionId,
                                  const commands::DownloadList& list) = 0;
};

class ClientMirrorDownloadActionParser : public commands::MirrorDownloadActionParser {
 public:
  // peers null: no peer cache, nothing is handed over.
  ClientMirrorDownloadActionParser(commands::EvaluationContext& context,
                                   ActionParameterTarget* parameters, DownloadRelations* relations,
                                   PeerCacheHandOff* peers,
                                   const files::FileLocation& downloadFolder,
                                   const files::FileLocation& namedFolder);

 protected:
  bool EvaluateCondition(const base::UStringRef<base::UTF8>& condition) override;
  void EvaluateRelevanceAsString(const base::UStringRef<base::UTF8>& expression,
                                 base::AutoUString<base::UTF8>& result) override;
  bool NeedToDownloadFiles(const commands::DownloadList& list, uint32_t mode) override;
  void ProcessParameterCommand(const base::UStringRef<base::UTF8>& argumentText) override;
  void ProcessExecutePrefetchPlugIn(uint64_t actionId) override;
  void AddListToPeerCache(const base::UStringRef<base::UTF8>& siteName, uint64_t actionId,
                          const commands::DownloadList& list) override;
  // The plug-in time-out: the setting, within 60 to 6000 seconds.
  virtual uint32_t PrefetchPlugInTimeoutSeconds() const;

 private:
  base::AutoUString<base::UTF8> Substitute(const base::UStringRef<base::UTF8>& text);

  ActionParameterTarget* parameters_;
  commands::EvaluationContext& context_;
  DownloadRelations* relations_;
  PeerCacheHandOff* peers_;
  files::FileLocation downloadFolder_;
  files::FileLocation namedFolder_;
};

}  // namespace orv::action_engine

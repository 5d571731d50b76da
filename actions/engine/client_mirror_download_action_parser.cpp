#include "actions/engine/client_mirror_download_action_parser.h"

#include <algorithm>
#include <string>

#include "actions/commands/relevance_substitution.h"
#include "runtime/control/client_log.h"
#include "runtime/control/diagnostic_log.h"
#include "foundation/base/text/text_ops.h"
#include "trust/crypto/digest_table.h"
#include "foundation/files/retry.h"
#include "foundation/settings/option_cache.h"
#include "foundation/settings/option_ids.h"

using namespace orv::downloads;
using namespace orv::commands;
using namespace orv::control;
using namespace orv::evaluation;

namespace orv::action_engine {

using namespace orv::crypto;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace {

UStringRef<UTF8> Ref(const std::string& s) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

std::string Text(const UStringRef<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

}  // namespace

ClientMirrorDownloadActionParser::ClientMirrorDownloadActionParser(
    EvaluationContext& context, ActionParameterTarget* parameters, DownloadRelations* relations,
    PeerCacheHandOff* peers, const FileLocation& downloadFolder, const FileLocation& namedFolder)
    : parameters_(parameters),
      context_(context),
      relations_(relations),
      peers_(peers),
      downloadFolder_(downloadFolder),
      namedFolder_(namedFolder) {}

AutoUString<UTF8> ClientMirrorDownloadActionParser::Substitute(const UStringRef<UTF8>& text) {
  AutoUString<UTF8> out;
  if (!RelevanceSubstitution::SubstituteStrings(text, out, context_.GetInspectorContext(),
                                                context_.GetSetupTimerFunction(),
                                                context_.GetUpdateProcessTableFlagFunction()))
    throw SubstitutionError(LineNumber());
  return out;
}

bool ClientMirrorDownloadActionParser::EvaluateCondition(const UStringRef<UTF8>& condition) {
  EMsg::VerboseMessage(U8("ClientMirrorDownloadActionParser::EvaluateCondition()"));
  AutoUString<UTF8> substituted = Substitute(condition);
  UStringRef<UTF8> answer = TrimAsciiWhitespace(substituted.Ref());
  if (EqualIgnoringCase(answer, U8("true")))
    return true;
  if (EqualIgnoringCase(answer, U8("false")))
    return false;
  throw IfResultIsNotBoolean(LineNumber());
}

void ClientMirrorDownloadActionParser::EvaluateRelevanceAsString(const UStringRef<UTF8>& expression,
                                                                 AutoUString<UTF8>& result) {
  EMsg::VerboseMessage(U8("ClientMirrorDownloadActionParser::EvaluateRelevanceAsString()"));
  AutoUString<UTF8> substituted = Substitute(expression);
  result = MakeUString(TrimAsciiWhitespace(substituted.Ref()));
}

void ClientMirrorDownloadActionParser::ProcessParameterCommand(
    const UStringRef<UTF8>& argumentText) {
  EMsg::VerboseMessage(U8("ClientMirrorDownloadActionParser::ProcessParameterCommand()"));
  AutoUString<UTF8> substituted = Substitute(argumentText);
  if (parameters_ == nullptr)
    throw ParameterCommandSyntax(LineNumber());
  switch (parameters_->Add(substituted.Ref(), false)) {
    case ActionParameterTarget::kAdded:
      return;
    case ActionParameterTarget::kAlreadyDefined:
      throw ParameterExists(LineNumber());
    case ActionParameterTarget::kTranscodeFault:
      throw ParameterTranscode(LineNumber());
    case ActionParameterTarget::kSyntaxFault:
    default:
      throw ParameterCommandSyntax(LineNumber());
  }
}

bool ClientMirrorDownloadActionParser::NeedToDownloadFiles(const DownloadList& list,
                                                           uint32_t mode) {
  if (relations_ == nullptr)
    return list.AnyRequired(0);
  relations_->Relate(list);
  // The walk hands its own list; marking a record verified is the one change made to it.
  DownloadList& records = const_cast<DownloadList&>(list);
  uint32_t needed = 0;
  DownloadHashMismatchErrorInfo mismatches;
  for (uint32_t i = 0; i < list.GetCount(); ++i) {
    if (!list.GetDownloadFileInfo(i).Required() || relations_->Folded(i))
      continue;
    AutoUString<UTF8> workName = relations_->WorkName(i);
    FileLocation work = downloadFolder_.Child(workName.Ref());
    if (!Exists(work)) {
      if (relations_->PushTargetFilesIntoPlace(i, downloadFolder_, namedFolder_, nullptr, true,
                                               false))
        records.SetHashVerified(i);
      else
        ++needed;
      continue;
    }
    bool mismatch = false;
    if (relations_->HasHash(i)) {
      AutoUString<UTF8> computed;
      if (!relations_->VerifyHash(i, work, static_cast<int>(mode), computed)) {
        mismatch = true;
        DeleteFileWithRetry(work, context_.GetFileRetryLog());
        mismatches.AnotherBadHash(computed.Ref(), i + 1);
        ++needed;
      }
    }
    if (!mismatch &&
        relations_->PushTargetFilesIntoPlace(i, downloadFolder_, namedFolder_, &work, true, true))
      records.SetHashVerified(i);
  }
  if (relations_->EndBoost())
    EMsg::VerboseMessage(U8("Ending childUI acceleration for hash verify."));
  if (!mismatches.Empty())
    throw mismatches;
  return needed > 0;
}

void ClientMirrorDownloadActionParser::AddListToPeerCache(const UStringRef<UTF8>& siteName,
                                                          uint64_t actionId,
                                                          const DownloadList& list) {
  if (peers_ != nullptr)
    peers_->AddListToPeerCache(siteName, actionId, list);
}

uint32_t ClientMirrorDownloadActionParser::PrefetchPlugInTimeoutSeconds() const {
  uint32_t seconds =
      GetOptionValueNumeric(NumericOptionId::ORVClient_ActionManager_PrefetchPlugInTimeoutSeconds);
  return std::clamp<uint32_t>(seconds, 60, 6000);
}

void ClientMirrorDownloadActionParser::ProcessExecutePrefetchPlugIn(uint64_t actionId) {
  EMsg::VerboseMessage(U8("ClientMirrorDownloadActionParser::ProcessExecutePrefetchPlugIn()"));
  AutoUString<UTF8> commandLine;
  if (!RelevanceSubstitution::SubstituteStrings(
          ArgumentText(), commandLine, context_.GetInspectorContext(),
          context_.GetSetupTimerFunction(), context_.GetUpdateProcessTableFlagFunction()))
    throw ExecutePrefetchPlugInRelevanceFailed(LineNumber());
  const std::string suffix = " 'execute prefetch plug-in' " + Text(ArgumentText()) + " (action " +
                             std::to_string(actionId) + ")";
  Log::MakeEntry(Ref("Starting PrefetchPlugIn" + suffix));
  if (TrimAsciiWhitespace(commandLine.Ref()).SizeInUnits() == 0)
    return;

  const uint32_t timeout = PrefetchPlugInTimeoutSeconds();
  PrefetchPlugInRun run;
  EvaluationContext& context = context_;
  if (LaunchProgramWithTimeOut(
          LineNumber(), commandLine.Ref(), timeout, [&context] { return context.GetStopRequest(); },
          run)) {
    const std::string seconds = std::to_string(run.elapsedSeconds);
    if (run.elapsedSeconds < 3)
      Log::MakeEntry(
          Ref("execute prefetch plug-in command completed.  It took " + seconds + " seconds."));
    else
      Log::MakeEntry(
          Ref("Warning: execute prefetch plug-in command taking more than 2 seconds "
              "to complete.  It took " +
              seconds + " seconds."));
    if (run.exitCode != 0) {
      Log::MakeEntry(Ref("Hard failure exit code" + suffix + " Exited with exit code of " +
                         std::to_string(run.exitCode)));
      throw ExecutePrefetchPlugInHardError(LineNumber());
    }
    return;
  }
  if (run.elapsedSeconds >= timeout) {
    const std::string name = Text(run.program.Name().NameURef());
    const bool withDigest = AddToBlackList(run.program, Ref(name));
    const std::string extra =
        withDigest ? std::string(" hash of '") + DefaultNonSecurityHashName() + "' " : " ";
    Log::MakeEntry(Ref("'execute prefetch plug-in' didn't complete within " +
                       std::to_string(timeout) + " seconds. Black listing plug-ins matching the" +
                       extra + "name of '" + name + "' until agent is restarted."));
    throw ExecutePrefetchPlugInTakesTOOLONG(LineNumber());
  }
  if (!context_.GetStopRequest())
    throw ExecutePrefetchPlugInProcessFailed(LineNumber());
  Log::MakeEntry(U8("execute prefetch plug-in command interrupted because ORVClient is stopping"));
  if (GetOptionValueBoolean(
          BooleanOptionId::ORVClient_ActionManager_SpecialPrefetchPlugInInterruptedRetry))
    throw ExecutePrefetchPlugInInterrupted(LineNumber());
  throw ExecutePrefetchPlugInProcessFailed(LineNumber());
}

}  // namespace orv::action_engine

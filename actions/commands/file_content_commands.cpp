// The commands that produce or mark file content for a running action: "appendfile" adds a
// line to the action's scratch file "__appendfile" in the site folder, "action uses file
// encoding" chooses the encoding and byte-order mark the action writes text in, "extract"
// unpacks a downloaded archive, and "utility" marks one of the action's downloads.
//
// "extract" takes an archive only from the site's "__Download" folder, unpacks at most the
// executor's size limit, and the archive reader puts every member name below the
// destination and refuses a link there that leads out of it.

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "actions/commands/action_shell_command.h"
#include "actions/commands/command_text.h"
#include "actions/commands/file_text_encoding.h"
#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/named_encoding.h"
#include "foundation/base/text/text_ops.h"
#include "foundation/base_services/temporary_files.h"
#include "foundation/files/file_errors.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/open_file.h"
#include "foundation/files/retry.h"
#include "exchange/reports/archive_container.h"
#include "foundation/charsets/character_set.h"

using namespace orv::script;
using namespace orv::reports;
using namespace orv::base;
using namespace orv::charsets;
using namespace orv::files;
using namespace orv::base_services;

namespace orv::commands {

namespace {

using command_text::Ref;
using command_text::Text;

// The line in the writing encoding, with the byte-order mark the rules ask for (only at the
// start of a file begun in this action, and only without "NoBOM"); false when the text
// cannot be transcoded.
bool EncodeLine(const std::string& text, const IANANamedTextEncoding& encoding, bool specified,
                bool noBom, bool started, std::string& out) {
  try {
    return EncodeFileText(Ref(text), encoding, specified, !noBom && !started, false, out);
  } catch (const DebuggableException&) {
    return false;
  }
}

}  // namespace

void ActionShellCommand::ResetFileContentState() {
  appendfileStarted_ = false;
  appendfileLocation_ = FileLocation();
}

bool ActionShellCommand::AppendfileCommand() {
  AutoUString<UTF8> substituted;
  substituting_ = true;
  bool substitutedOk = SubstituteArguments(substituted);
  substituting_ = false;
  if (!substitutedOk)
    return false;

  if (appendfileStarted_ && (appendfileLocation_.PathRef().Ref().SizeInUnits() == 0 ||
                             !files::UnixPlatform::Exists(appendfileLocation_)))
    appendfileStarted_ = false;
  if (!appendfileStarted_) {
    // The first line of an action replaces whatever an earlier action left there.
    appendfileLocation_ = workingFolder_.Child(U8("__appendfile"));
    try {
      ForceNonexistenceWithRetry(appendfileLocation_, context_.GetFileRetryLog());
    } catch (const DebuggableException&) {
      LogEchoFailure(Ref("Can't remove old '" + Text(appendfileLocation_.PathRef().Ref()) + "'"),
                     ArgumentText());
      return false;
    }
  }

  std::string bytes;
  if (!EncodeLine(Text(substituted.Ref()) + "\n", FileEncoding(), FileEncodingSpecified(),
                  FileEncodingNoBom(), appendfileStarted_, bytes)) {
    LogEchoFailure(
        Ref("Transcoding error to " + std::string(FileEncoding().Name()) + " while writing file"),
        ArgumentText());
    return false;
  }
  try {
    FileWritingPath file(appendfileLocation_, OpenExistingFileOrNewFile);
    FileWriter writer(file, FileWriter::WritePositionEndOfFile);
    writer << ConstData(bytes.data(), bytes.data() + bytes.size());
    file.Close();
  } catch (const DebuggableException&) {
    LogEchoFailure(U8("Failed writing to file"), ArgumentText());
    return false;
  }
  if (!appendfileStarted_) {
    LogEchoSuccess(U8("file created"), ArgumentText());
    appendfileStarted_ = true;
  }
  LogEchoSuccess(substituted.Ref());
  return true;
}

bool ActionShellCommand::ActionUsesFileEncodingCommand() {
  AutoUString<UTF8> substituted;
  if (!SubstituteArguments(substituted))
    return false;
  ArgParser args;
  std::string name = Text(args.GetFirstArg(substituted.Ref(), false));
  std::string option = Text(args.GetNextArg(false));
  if (name.empty()) {
    LogEchoFailure(U8("No encoding name specified."), ArgumentText());
    return false;
  }
  if (EqualIgnoringCase(Ref(name), U8("local"))) {
    std::string local;
    context_.GetLocalSetName(local);
    SetFileEncoding(IANANamedTextEncoding(local), false, false);
    LogEchoSuccess(Ref("Local encoding specified for writing file: " + local + " - "),
                   ArgumentText());
    return true;
  }
  IANANamedTextEncoding named;
  try {
    named = IANANamedTextEncoding(name);
    CharacterSet probe(name, CharacterSet::StopOnInvalidCharacter, true);
  } catch (const DebuggableException&) {
    LogEchoFailure(Ref("Invalid encoding name specified: " + name), ArgumentText());
    return false;
  }
  const bool unicode = name.size() >= 3 && EqualIgnoringCase(Ref(name.substr(0, 3)), U8("utf"));
  std::string shown = " - ";
  bool noBom = FileEncodingNoBom();  // other names leave it as it was
  if (unicode) {
    if (!option.empty() && !EqualIgnoringCase(Ref(option), U8("NoBOM"))) {
      LogEchoFailure(Ref("Invalid BOM option specified for encoding: " + name), ArgumentText());
      return false;
    }
    noBom = !option.empty();
    shown = noBom ? " (without BOM) - " : " (with BOM) - ";
  } else if (!option.empty()) {
    shown = " (BOM option ignored) - ";
  }
  SetFileEncoding(named, true, noBom);
  LogEchoSuccess(Ref("Encoding specified for writing file: " + name + shown), ArgumentText());
  return true;
}

bool ActionShellCommand::ExtractCommand() {
  AutoUString<UTF8> substituted;
  if (!SubstituteArguments(substituted))
    return false;
  ArgParser args;
  std::string archiveName = Text(args.GetFirstArg(substituted.Ref(), false));
  std::string destinationName = Text(args.GetNextArg(false));
  if (archiveName.empty()) {
    LogEchoFailure(
        Ref("Missing source '" + Text(ActionLocationPathForLogging(Ref(archiveName)).Ref()) + "'"),
        ArgumentText());
    return false;
  }
  const FileLocation downloads = workingFolder_.Child(U8("__Download"));
  FileLocation archive;
  bool found = false;
  try {
    // The name stays below "__Download": "..", absolute names and links out are refused.
    archive = MakeSafeSubLocation(downloads, Ref(archiveName));
    found = archive.IsFile();
  } catch (const DebuggableException&) {
    found = false;
  }
  if (!found) {
    LogEchoFailure(U8("Unable to extract file.  Named file not found in __Download folder"),
                   ArgumentText());
    return false;
  }
  const FileLocation destination =
      destinationName.empty() ? downloads : ActionLocation(Ref(destinationName));
  try {
    CreateDirectoryTree(destination);
  } catch (const DebuggableException&) {
    // Judged below by what is there.
  }
  if (!files::UnixPlatform::Exists(destination) || !destination.IsDirectory()) {
    std::string shown = destinationName.empty()
                            ? Text(destination.PathRef().Ref())
                            : Text(ActionLocationPathForLogging(Ref(destinationName)).Ref());
    LogEchoFailure(Ref("Destination Directory invalid '" + shown + "'"), ArgumentText());
    return false;
  }
  try {
    // The reader bounds what a compressed archive expands to; a plain one unpacks to at most
    // its own size, so the file itself is held to the limit as well.
    struct stat status {};
    if (::stat(Text(archive.PathRef().Ref()).c_str(), &status) == 0 &&
        uint64_t(status.st_size) > extractSizeLimit_) {
      context_.DebugMessage(U8("ExtractCommand: the archive is larger than the size limit"));
      LogEchoFailure(U8("Unable to extract archive file."), ArgumentText());
      return false;
    }
    ReadArchive(archive, destination, extractSizeLimit_);
  } catch (const FileIOError& e) {
    context_.DebugMessage(Ref("ExtractCommand caught FileIOError: " + Text(e.uwhat())));
    LogEchoFailure(U8("Unable to extract archive file."), ArgumentText());
    return false;
  } catch (const DebuggableException& e) {
    context_.DebugMessage(Ref("ExtractCommand caught DebuggableException: " + Text(e.uwhat())));
    LogEchoFailure(U8("Unable to extract archive file."), ArgumentText());
    return false;
  } catch (...) {
    LogEchoFailure(U8("Unable to extract archive file."), ArgumentText());
    return false;
  }
  LogEchoSuccess(substituted.Ref());
  return true;
}

bool ActionShellCommand::UtilityCommand() {
  // The name is taken as written: no substitution.
  ArgParser args;
  std::string argument = Text(args.GetFirstArg(ArgumentText(), false));
  const std::string prefix = "__Download";
  bool named = argument.size() > prefix.size() + 1 &&
               EqualIgnoringCase(Ref(argument.substr(0, prefix.size())), Ref(prefix)) &&
               (argument[prefix.size()] == '/' || argument[prefix.size()] == '\\');
  if (named && downloadMarks_ != nullptr &&
      downloadMarks_->MarkUtility(Ref(argument.substr(prefix.size() + 1))))
    return true;
  LogEchoFailure(U8("Unable to mark download as utility."), ArgumentText());
  return false;
}

}  // namespace orv::commands

// The file and folder commands: delete, copy, move, folder create, folder delete, and their
// "binary name" twins, whose names are written as pairs of hexadecimal digits. Every change
// goes through the retrying file operations, which report to the context's file retry log.

#include <cerrno>
#include <string>
#include <vector>

#include "actions/commands/action_shell_command.h"
#include "foundation/base/errors/debuggable_exception.h"
#include "trust/crypto/openssl_error.h"
#include "foundation/files/binary8bit.h"
#include "foundation/files/file_errors.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/retry.h"

using namespace orv::script;
using namespace orv::evaluation;
using namespace orv::http;

namespace orv::commands {

using namespace orv::crypto;
using namespace orv::base;
using namespace orv::files;

namespace {

std::string Text(const UStringRef<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

UStringRef<UTF8> Ref(const std::string& s) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

// Fills the placeholders "{...}" of the pattern with the values, in order.
std::string Fill(const char* pattern, const std::vector<std::string>& values) {
  std::string out;
  size_t next = 0;
  for (const char* p = pattern; *p != '\0'; ++p) {
    if (*p == '{' && next < values.size()) {
      while (*p != '\0' && *p != '}')
        ++p;
      out += values[next++];
      if (*p == '\0')
        break;
      continue;
    }
    out += *p;
  }
  return out;
}

// One path argument of a command: as written (UTF-8, or hexadecimal for a binary name),
// resolved on demand.
class Operand {
 public:
  Operand(const ActionShellCommand& exec, const UStringRef<UTF8>& written, bool binary)
      : exec_(exec), written_(written), binary_(binary) {
    if (binary_)
      bytes_ = MakeBinary8BitFromHex(written);  // checked by ValidateHexArg first
  }
  bool Empty() const { return written_.SizeInUnits() == 0; }
  // May raise what resolving raises.
  FileLocation Location() const {
    return binary_ ? exec_.ActionLocation(bytes_.Ref()) : exec_.ActionLocation(written_);
  }
  std::string Shown() const {
    return Text((binary_ ? exec_.ActionLocationPathForLogging(bytes_.Ref())
                         : exec_.ActionLocationPathForLogging(written_))
                    .Ref());
  }

 private:
  const ActionShellCommand& exec_;
  UStringRef<UTF8> written_;
  bool binary_;
  AutoUString<Binary8Bit> bytes_;
};

// The failure texts of one command: for a file error and for any other error.
struct FailureTexts {
  const char* fileError;   // placeholders: paths, then {err} (and {reason})
  const char* otherError;  // placeholders: paths (and {msg})
  bool withReason;         // "({err} - {reason})": the code signed, then the error's text
};

std::vector<std::string> FileErrorValues(std::vector<std::string> paths, const FileIOError& e,
                                         bool withReason) {
  if (withReason) {
    paths.push_back(std::to_string(e.GetCode()));
    paths.push_back(Text(e.uwhat()));
  } else {
    paths.push_back(std::to_string(static_cast<unsigned>(e.GetCode())));
  }
  return paths;
}

}  // namespace

bool ActionShellCommand::ValidateHexArg(const UStringRef<UTF8>& argument, const char* label,
                                        const UStringRef<UTF8>& substituted) {
  std::string where = label;
  std::string arg = Text(argument);
  for (char c : arg) {
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) {
      LogEchoFailure(Ref(where + " '" + arg + "' contains character not valid as hexadecimal."),
                     substituted);
      return false;
    }
  }
  if (arg.size() % 2 != 0) {
    LogEchoFailure(Ref(where + " '" + arg +
                       "' contains odd number of characters. Hexadecimal parameter must "
                       "contain even number of characters."),
                   substituted);
    return false;
  }
  return true;
}

namespace {

enum class FileCommand { Delete, Copy, Move, FolderCreate, FolderDelete };

struct CommandShape {
  int arguments;
  const char* labels[2];  // of the binary form's hexadecimal check
  FailureTexts plain;
  FailureTexts binary;
};

const CommandShape& ShapeOf(FileCommand command) {
  static const CommandShape shapes[] = {
      {1,
       {"File name", nullptr},
       {"Delete of '{file}' failed ({err})", "Delete of '{file}' failed", false},
       {"Delete of '{dest}' failed ({err} - {reason})", "Delete of '{file}' failed - {msg}", true}},
      {2,
       {"Copy source", "Copy destination"},
       {"Copy of '{source}' to '{dest}' failed ({err} - {reason})",
        "Copy of '{source}' to '{dest}' failed", true},
       {"Copy of '{source}' to '{dest}' failed ({err} - {reason})",
        "Copy of '{source}' to '{dest}' failed - {msg}", true}},
      {2,
       {"Move source", "Move destination"},
       {"Move of '{source}' to '{dest}' failed ({err} - {reason})",
        "Move of '{source}' to '{dest}' failed", true},
       {"Move of '{source}' to '{dest}' failed ({err} - {reason})",
        "Move of '{source}' to '{dest}' failed - {msg}", true}},
      {1,
       {"Folder name", nullptr},
       {"Folder create of '{dest}' failed ({err})", "Folder create of '{dest}' failed", false},
       {"Folder create '{dest}' failed ({err} - {reason})",
        "Folder create of '{dest}' failed - {msg}", true}},
      {1,
       {"Folder name", nullptr},
       {"Folder delete of '{dest}' failed ({err})", "Folder delete of '{dest}' failed", false},
       {"Folder delete '{dest}' failed ({err} - {reason})",
        "Folder delete of '{dest}' failed - {msg}", true}},
  };
  return shapes[static_cast<int>(command)];
}

// The operation of one command on resolved operands; false with *failure set when the line
// fails for a reason of its own (not an error raised); *success set for a success message.
bool Operate(FileCommand command, const Operand& first, const Operand& second,
             const FileRetryLog& log, std::string& failure, std::string& success) {
  switch (command) {
    case FileCommand::Delete: {
      if (first.Empty() || !files::UnixPlatform::Exists(first.Location())) {
        success = "No '" + first.Shown() + "' exists to delete, no failure reported";
        return true;
      }
      FileLocation target = first.Location();
      // A folder goes with its content; a link to a folder is only unlinked.
      if (target.IsDirectory())
        ForceDeleteRecursiveWithRetry(target, log);
      else
        ForceNonexistenceWithRetry(target, log);
      return true;
    }
    case FileCommand::Copy:
    case FileCommand::Move:
      if (first.Empty() || second.Empty()) {
        failure = "Missing source '" + first.Shown() + "' or '" + second.Shown() + "'";
        return false;
      }
      if (command == FileCommand::Copy)
        CopyFileWithRetry(first.Location(), second.Location(), log);
      else
        MoveFileWithRetry(first.Location(), second.Location(), log);
      return true;
    case FileCommand::FolderCreate: {
      if (first.Empty()) {
        failure = "Missing destination '" + first.Shown() + "'";
        return false;
      }
      FileLocation folder = first.Location();
      RetryFileOperation(U8("CreateDirectoryTree"), &folder, nullptr, log, kFileOperationRetry,
                         [&] { CreateDirectoryTree(folder); });
      return true;
    }
    case FileCommand::FolderDelete: {
      if (first.Empty()) {
        failure = "Missing destination '" + first.Shown() + "'";
        return false;
      }
      FileLocation folder = first.Location();
      if (!files::UnixPlatform::Exists(folder)) {
        success = "No '" + first.Shown() + "' exists to delete, no failure reported";
        return true;
      }
      if (!folder.IsDirectory()) {
        failure = "Destination '" + first.Shown() + "' is not a directory";
        return false;
      }
      ForceDeleteRecursiveWithRetry(folder, log);
      return true;
    }
  }
  return false;
}

}  // namespace

namespace {

bool RunFileCommand(ActionShellCommand& exec, FileCommand command, bool binary,
                    bool (ActionShellCommand::*validate)(const UStringRef<UTF8>&, const char*,
                                                         const UStringRef<UTF8>&)) {
  AutoUString<UTF8> substituted;
  if (!exec.SubstituteArguments(substituted))
    return false;
  const CommandShape& shape = ShapeOf(command);
  ArgParser args;
  UStringRef<UTF8> firstText = args.GetFirstArg(substituted.Ref(), false);
  UStringRef<UTF8> secondText = shape.arguments > 1 ? args.GetNextArg(false) : UStringRef<UTF8>();
  if (binary) {
    if (!(exec.*validate)(firstText, shape.labels[0], substituted.Ref()))
      return false;
    if (shape.arguments > 1 && !(exec.*validate)(secondText, shape.labels[1], substituted.Ref()))
      return false;
  }
  Operand first(exec, firstText, binary);
  Operand second(exec, secondText, binary);
  std::vector<std::string> paths{first.Shown()};
  if (shape.arguments > 1)
    paths.push_back(second.Shown());
  const FailureTexts& texts = binary ? shape.binary : shape.plain;
  std::string failure;
  std::string success;
  try {
    if (!Operate(command, first, second, exec.Context().GetFileRetryLog(), failure, success)) {
      exec.LogEchoFailure(Ref(failure), substituted.Ref());
      return false;
    }
  } catch (const FileIOError& e) {
    if (command == FileCommand::Move && e.GetCode() == EXDEV)
      failure = "Move failed, you can not move across volumes:  Use copy and delete";
    else
      failure = Fill(texts.fileError, FileErrorValues(paths, e, texts.withReason));
    exec.LogEchoFailure(Ref(failure), substituted.Ref());
    return false;
  } catch (...) {
    std::vector<std::string> values = paths;
    if (binary)
      values.push_back(Text(MakeDiagnosticMessage().Ref()));
    exec.LogEchoFailure(Ref(Fill(texts.otherError, values)), substituted.Ref());
    return false;
  }
  if (success.empty())
    exec.LogEchoSuccess(substituted.Ref());
  else
    exec.LogEchoSuccess(Ref(success), substituted.Ref());
  return true;
}

}  // namespace

bool ActionShellCommand::Delete() {
  return RunFileCommand(*this, FileCommand::Delete, false, &ActionShellCommand::ValidateHexArg);
}
bool ActionShellCommand::Copy() {
  return RunFileCommand(*this, FileCommand::Copy, false, &ActionShellCommand::ValidateHexArg);
}
bool ActionShellCommand::Move() {
  return RunFileCommand(*this, FileCommand::Move, false, &ActionShellCommand::ValidateHexArg);
}
bool ActionShellCommand::FolderCreate() {
  return RunFileCommand(*this, FileCommand::FolderCreate, false,
                        &ActionShellCommand::ValidateHexArg);
}
bool ActionShellCommand::FolderDelete() {
  return RunFileCommand(*this, FileCommand::FolderDelete, false,
                        &ActionShellCommand::ValidateHexArg);
}
bool ActionShellCommand::DeleteBin() {
  return RunFileCommand(*this, FileCommand::Delete, true, &ActionShellCommand::ValidateHexArg);
}
bool ActionShellCommand::CopyBin() {
  return RunFileCommand(*this, FileCommand::Copy, true, &ActionShellCommand::ValidateHexArg);
}
bool ActionShellCommand::MoveBin() {
  return RunFileCommand(*this, FileCommand::Move, true, &ActionShellCommand::ValidateHexArg);
}
bool ActionShellCommand::FolderCreateBin() {
  return RunFileCommand(*this, FileCommand::FolderCreate, true,
                        &ActionShellCommand::ValidateHexArg);
}
bool ActionShellCommand::FolderDeleteBin() {
  return RunFileCommand(*this, FileCommand::FolderDelete, true,
                        &ActionShellCommand::ValidateHexArg);
}

}  // namespace orv::commands

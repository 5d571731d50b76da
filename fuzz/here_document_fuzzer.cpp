// Here-documents of action scripts ("createfile until"): any bytes after the keyword, as the
// executor reads its delimiter and body and writes "__createfile" in a file encoding chosen
// by the first byte. Only that one command is stepped, so no other command of the input
// ever runs.
//
// Checks: nothing escapes Execute; a line that succeeded left the script just past the first
// line that holds its delimiter anywhere; a body without braces in the local UTF-8 is
// written back unchanged, each line ended by LF and the last cut before the delimiter; a
// failed line leaves the script where the body's lines stopped, never before the body.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "actions/commands/action_shell_command.h"
#include "actions/script/arg_parser.h"
#include "foundation/files/storage_path.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/relevance_budget_context.h"
#include "relevance/engine/inspector_expression.h"
#include "foundation/settings/system_root.h"
#include "testing/actions/fake_evaluation_context.h"

using namespace orv::commands;
using namespace orv::script;
using namespace orv::control;
using namespace orv::evaluation;
using namespace orv::http;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace {

class HereDocumentContext : public FakeEvaluationContext {
 public:
  InspectorContext* GetInspectorContext() override { return &budget; }
  Log* GetLog() override { return nullptr; }
  fuzz::BudgetContext budget;
};

struct World {
  std::string folder;
  HereDocumentContext context;
  ActionShellCommand* exec = nullptr;
};

World& TheWorld() {
  static World* world = [] {
    InstallGuardExpressionEngine();
    auto* w = new World;
    const std::string& scratch = fuzz::ScratchFolder("orv-here-document-fuzz", "site/__createfile");
    w->folder = scratch;
    for (const char* sub : {"/var", "/var/opt", "/var/opt/ORVClient", "/storage", "/site"})
      ::mkdir((scratch + sub).c_str(), 0755);
    std::FILE* file = std::fopen((scratch + "/var/opt/ORVClient/orvclient.config").c_str(), "w");
    if (file)
      std::fclose(file);
    auto at = [](const std::string& path) {
      const uint8_t* p = reinterpret_cast<const uint8_t*>(path.data());
      return FileLocation(UStringRef<UTF8>(p, p + path.size()));
    };
    SettingsSystemRoot::Set(at(scratch));
    StoragePath::SetStorageLocation(at(scratch + "/storage"));
    w->exec = new ActionShellCommand(w->context, 1, 0, 0, nullptr, nullptr, 0);
    w->exec->SetWorkingFolder(at(scratch + "/site"));
    return w;
  }();
  return *world;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The physical lines of a text, as the parser cuts them.
std::string LinesEndedByLf(const std::string& body) {
  std::string out;
  for (size_t i = 0; i < body.size(); ++i) {
    char c = body[i];
    if (c == '\r' || c == '\n') {
      out += '\n';
      if (i + 1 < body.size() &&
          ((c == '\r' && body[i + 1] == '\n') || (c == '\n' && body[i + 1] == '\r')))
        ++i;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096)
    return 0;
  static const char* const kEncodings[] = {"UTF-8", "UTF-16", "ISO-8859-1", "utf32", "US-ASCII"};
  const size_t choice = data[0] % 5;
  const std::string after(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string text = "createfile until " + after;

  World& world = TheWorld();
  ActionShellCommand& exec = *world.exec;
  exec.ResetParser();
  exec.SetFileEncoding(IANANamedTextEncoding(kEncodings[choice]), choice != 0, data[0] & 0x80);
  world.context.budget.Restart();

  const uint8_t* p = reinterpret_cast<const uint8_t*>(text.data());
  AutoUString<UTF8> script = MakeUString(UStringRef<UTF8>(p, p + text.size()));
  try {
    if (!exec.GetCommand(script) ||
        exec.CurrentCommand() != ActionShellParser::CMD_CREATEFILE_UNTIL)
      return 0;
  } catch (...) {
    return 0;
  }
  const std::string body(reinterpret_cast<const char*>(script.begin()), script.SizeInUnits());
  ArgParser args;
  const UStringRef<UTF8> d = args.GetFirstArg(exec.ArgumentText(), true);
  const std::string delimiter(reinterpret_cast<const char*>(d.begin()), d.SizeInUnits());

  PortableThread* thread = nullptr;
  bool pause = false, delayGiven = false;
  uint32_t delay = 0, delta = 0;
  bool ok = exec.Execute(thread, pause, delay, delayGiven, false, script, delta);
  fuzz::Check(thread == nullptr, "no thread", "", "");
  const std::string rest(reinterpret_cast<const char*>(script.begin()), script.SizeInUnits());
  fuzz::Check(
      rest.size() <= body.size() && body.compare(body.size() - rest.size(), rest.size(), rest) == 0,
      "the script only moves forwards", rest, body);
  if (!ok)
    return 0;
  // The consumed lines: none but the last holds the delimiter, and the file
  // is the lines before it, each ended by LF, then the last cut before the delimiter.
  const std::string consumed = LinesEndedByLf(body.substr(0, body.size() - rest.size()));
  std::vector<std::string> lines;
  for (size_t start = 0; start < consumed.size();) {
    size_t end = consumed.find('\n', start);
    if (end == std::string::npos)
      end = consumed.size();
    lines.push_back(consumed.substr(start, end - start));
    start = end + 1;
  }
  std::string expected;
  bool ended = false;
  for (size_t i = 0; i < lines.size() && !ended; ++i) {
    const size_t at = lines[i].find(delimiter);
    ended = at != std::string::npos;
    fuzz::Check(!ended || i + 1 == lines.size(), "nothing consumed after the delimiter's line",
                consumed, delimiter);
    expected += ended ? lines[i].substr(0, at) : lines[i] + "\n";
  }
  fuzz::Check(ended, "ends at the delimiter's line", consumed, delimiter);
  if (choice == 0 && body.find('{') == std::string::npos)
    fuzz::Check(Slurp(world.folder + "/site/__createfile") == expected, "the body as written",
                Slurp(world.folder + "/site/__createfile"), expected);
  return 0;
}

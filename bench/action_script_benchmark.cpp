// Action script parsing: a 10,000-line script stepped as the action engine steps it
// (GetCommand, then ProcessBlockControl, bodies skipped), every condition true. Reported as
// lines per second.

#include <benchmark/benchmark.h>

#include <string>

#include "actions/script/action_shell_parser.h"

using namespace orv::script;
using namespace orv::base;

namespace {

// A mix a content author writes: comments, file commands with relevance, blocks, settings,
// here-documents and override blocks.
const std::string& Script() {
  static const std::string script = [] {
    std::string s = "// generated\n";
    int lines = 1;
    for (int i = 0; lines < 10000; ++i) {
      s += "if {exists file \"/var/tmp/marker" + std::to_string(i) + "\"}\n";
      s += "  delete \"/var/tmp/marker" + std::to_string(i) + "\"\n";
      s += "elseif {version of client >= \"9.5\"}\n";
      s += "  setting \"Slot" + std::to_string(i) + "\"=\"{now}\" on \"{now}\" for client\n";
      s += "else\n";
      s += "  createfile until END_OF_FILE\n  line one {{literal}}\n  line two\nEND_OF_FILE\n";
      s += "endif\n";
      s += "override wait\ncompletion=job\ntimeout_seconds=60\nwait /bin/true \"a b\"\n";
      s += "copy \"__Download/file.bin\" \"/var/tmp/file" + std::to_string(i) + ".bin\"\n";
      lines += 15;
    }
    return s;
  }();
  return script;
}

void BM_ParseScript(benchmark::State& state) {
  const std::string& text = Script();
  const uint8_t* begin = reinterpret_cast<const uint8_t*>(text.data());
  ActionShellParser parser;
  uint64_t lines = 0;
  for (auto _ : state) {
    parser.ResetParser();
    UStringRef<UTF8> rest(begin, begin + text.size());
    uint32_t delta;
    bool staticDownload, dynamicItem;
    while (parser.GetCommand(rest)) {
      if (!parser.ProcessBlockControl(rest, delta, staticDownload, dynamicItem, false)) {
        if (parser.CurrentCommand() == ActionShellParser::CMD_CREATEFILE_UNTIL)
          parser.SkipCreateFile(rest, delta);
        else if (parser.CurrentCommand() == ActionShellParser::CMD_OVERRIDE)
          parser.SkipOverride(rest, delta);
      }
    }
    lines += parser.LineNumber();
    benchmark::DoNotOptimize(rest);
  }
  state.counters["lines/s"] = benchmark::Counter(double(lines), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ParseScript)->Unit(benchmark::kMillisecond);

}  // namespace

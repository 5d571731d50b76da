// The console query tool's command line: the input is split at zero bytes into arguments
// (the first is the program name). Whatever they are, the reading ends, "-help" stops it,
// "-o" takes a name only when one follows it, and every other argument is kept as an
// input file, in order.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "programs/query/linux_vantel.h"

using namespace orv::vantel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> words(1, "vantel");
  std::string current;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      words.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  words.push_back(current);
  std::vector<char*> argv;
  for (std::string& w : words)
    argv.push_back(w.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());

  VantelArguments args = ParseVantelArguments(argc, argv.data());
  // The input files are exactly the arguments that are no option, up to "-help".
  std::vector<std::string> expected;
  bool help = false;
  for (int i = 1; i < argc; ++i) {
    const std::string& a = words[i];
    if (a == "-t" || a == "-showtypes" || a == "-qc")
      continue;
    if (a == "-o" && i + 1 < argc) {
      ++i;
      continue;
    }
    if (a == "-help") {
      help = true;
      break;
    }
    expected.push_back(a);
  }
  if (args.help != help || args.run.inputFiles != expected)
    std::abort();
  return 0;
}

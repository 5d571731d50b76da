#include "programs/query/linux_vantel.h"

#include <cstring>

#include "foundation/base/text/local8bit.h"

namespace orv::vantel {

using namespace orv::base;

namespace {

std::string Utf8Of(const std::string& local) {
  try {
    const auto* p = reinterpret_cast<const Local8Bit::Unit*>(local.data());
    AutoUString<UTF8> text = base::UnixPlatform::ToUTF8(UStringRef<Local8Bit>(p, p + local.size()));
    return std::string(reinterpret_cast<const char*>(text.begin()), text.SizeInUnits());
  } catch (...) {
    return local;
  }
}

}  // namespace

VantelArguments ParseVantelArguments(int argc, char** argv) {
  VantelArguments args;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (std::strcmp(a, "-t") == 0) {
      args.run.showTime = true;
    } else if (std::strcmp(a, "-showtypes") == 0) {
      args.run.showTypes = true;
    } else if (std::strcmp(a, "-qc") == 0) {
      args.coprocess = true;
    } else if (std::strcmp(a, "-o") == 0 && i + 1 < argc) {
      args.run.outputFile = argv[++i];
    } else if (std::strcmp(a, "-help") == 0) {
      args.help = true;
      return args;
    } else {
      args.run.inputFiles.emplace_back(a);
    }
  }
  return args;
}

void TranscodeArgumentNames(LinuxVANTEL& run) {
  for (std::string& name : run.inputFiles)
    name = Utf8Of(name);
  run.outputFile = Utf8Of(run.outputFile);
}

const char* VantelUsageText() {
  return "   vantel [-t] [-showtypes] [-o output-file name] [zero or more input-file names]\n"
         "        -t displays execution time in non-interactive mode\n"
         "        -showtypes shows the result type of each query on a line prefixed by \"I:\"\n"
         "        -help prints this message.\n";
}

}  // namespace orv::vantel

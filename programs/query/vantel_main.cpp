// vantel: evaluates relevance expressions on this computer with the agent's engine and
// inspectors, interactively, from question files, or as the agent's query co-process.

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "foundation/base/seams/seams.h"
#include "foundation/base/text/local8bit.h"
#include "content/evaluation/eval_context.h"
#include "trust/crypto/binding.h"
#include "trust/crypto/startup.h"
#include "trust/credentials/fips_refresh.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/storage_path.h"
#include "foundation/files/standard_descriptors.h"
#include "relevance/engine/child_worker_errors.h"
#include "relevance/engine/inspector_expression.h"
#include "foundation/settings/setting_value.h"
#include "foundation/settings/system_root.h"
#include "foundation/charsets/encoding_startup.h"
#include "programs/query/coprocess.h"
#include "programs/query/interactive_evaluation.h"
#include "programs/query/vantel_eval_context.h"
#include "programs/query/vantel_options.h"
#include "programs/query/linux_vantel.h"
#include "programs/query/query_tool_dmi.h"
#include "programs/query/query_tool_startup.h"

using namespace orv::vantel;
using namespace orv::evaluation;
using namespace orv::system;

namespace orv::vantel {

using namespace orv::credentials;
using namespace orv::crypto;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::charsets;
using namespace orv::files;
using namespace orv::settings;

// Ends of the program's zero-filled statics, from the linker.
extern "C" char __bss_start[];
extern "C" char _end[];

namespace {

// The inspectors' registrations, built while static objects are constructed, write nearly
// every page of the zero-filled statics; taking those pages in one call before that costs
// less than a page fault for each. Kernels without the call refuse it, and then each page
// comes at its first write as before.
void TakeStaticPages(int, char**, char**) {
  const std::uintptr_t page = std::uintptr_t(sysconf(_SC_PAGESIZE));
  const std::uintptr_t from =
      (reinterpret_cast<std::uintptr_t>(__bss_start) + page - 1) & ~(page - 1);
  const std::uintptr_t to = (reinterpret_cast<std::uintptr_t>(_end) + page - 1) & ~(page - 1);
  if (to > from)
    madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
}

// Runs before any static object of the program is constructed.
__attribute__((section(".preinit_array"),
               used)) void (*g_takeStaticPages)(int, char**, char**) = &TakeStaticPages;

// The status of a run whose answers could not all be written.
constexpr int kAnswersLost = 1;

constexpr char kDefaultMasthead[] = "/etc/opt/ORVClient/actionsite.azqm";
// The inspector library list's name of the running program.
constexpr char kHostApplicationModule[] = "HostApplication";

void FipsLogFunction(const char* text) {
  std::fprintf(stderr, "%s\n", text);
}

FileLocation FindMastheadLocation() {
  if (const char* value = std::getenv("ORVClientActionMastheadPath")) {
    std::fprintf(stderr, "ORVClientActionMastheadPath set, using %s\n", value);
    return FileLocation(value);
  }
  FileLocation location = SettingsSystemRoot::Under(kDefaultMasthead);
  AutoUString<Local8Bit> path = location.LibPath();
  struct stat status;
  if (::stat(reinterpret_cast<const char*>(path.begin()), &status) != 0)
    std::fputs("ORVClientActionMastheadPath not set and no masthead found\n", stderr);
  else
    std::fprintf(stderr, "Default masthead location, using %s\n",
                 reinterpret_cast<const char*>(path.begin()));
  return location;
}

[[noreturn]] void End(int status);

// 0 when the crypto step passed, else 255 after its message.
template <class Step>
int CryptoStep(Step step) {
  try {
    return step() ? 0 : 255;
  } catch (const Crypto_wrapper_load_library_Failed& e) {
    std::fprintf(stderr, "Missing library: %s\n", e.what());
  } catch (const Crypto_wrapper_load_function_Failed& e) {
    std::fprintf(stderr, "Missing function '%s' from libORVcrypto.\n",
                 e.missingFunction != nullptr ? e.missingFunction : "");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Failed to refresh fips mode configuration: %s\n", e.what());
  } catch (...) {
    std::fputs("Failed to refresh fips mode configuration: unknown error\n", stderr);
  }
  return 255;
}

FipsModeChoice g_fipsChoice;

// The crypto library's start, at its first use: a failure ends the program as it would
// have ended at its start.
void StartCryptoAtItsFirstUse() {
  if (int status =
          CryptoStep([] { return StartChosenFipsMode(g_fipsChoice, &FipsLogFunction, 1); });
      status != 0)
    End(status);
}

// Most questions never reach the crypto library, whose loading and start would cost more
// than answering them: its FIPS mode is chosen here, as the refresh chooses it, and the
// library is started at its first use, unless the mode is required: a required mode that
// cannot be entered ends the program here, whatever the questions.
int ChooseCryptoStart(const FileLocation& masthead) {
  return CryptoStep([&] {
    g_fipsChoice = ChooseFipsModeFromConfiguration(masthead, &FipsLogFunction, 1);
    return StartRequiredFipsModeNow(g_fipsChoice, &FipsLogFunction, 1, &StartCryptoAtItsFirstUse);
  });
}

int Run(int argc, char** argv) {
  StoragePath::SetExecutableLocation(QueryToolProgramLocation(argc, argv, "vantel"));
  initSignals();
  VantelArguments args = ParseVantelArguments(argc, argv);
  if (args.help) {
    std::fputs(VantelUsageText(), stderr);
    return 1;
  }
  umask(002);
  ApplySystemRoot();

  FileLocation storage = VANTELOptionsManager::The().StorageLocation();
  if (storage.IsEmpty()) {
    std::fputs("Error: Can't find data location.\n", stderr);
    return 255;
  }
  StoragePath::SetStorageLocation(storage);
  FileLocation masthead = FindMastheadLocation();
  ICUResult icu = InitializeICU();
  if (!icu.IsSuccess())
    std::fprintf(stderr, "%s\n", icu.what());
  bool overrideToUTF8 = false;
  GetSettingValueBoolean(U8("_ORVClient_ClientEncoding_OverrideToUTF8"), overrideToUTF8, false);
  InitializeEncoding(ClientGetDeploymentEncodingName(masthead), overrideToUTF8);
  TranscodeArgumentNames(args.run);
  StoragePath::SetLibLocation(VANTELOptionsManager::The().LibLocation());
  UnixPlatform::SetVantelDmiDumpBinPath();
  InstallQueryToolComposition();
  if (int status = ChooseCryptoStart(masthead); status != 0)
    return status;
  InspectorLibraryList::The().Add(0, kHostApplicationModule);
  std::setlocale(LC_CTYPE, "");
  seams::WriteInstalledReportForTest(args.coprocess ? seams::kQueryCoprocess : seams::kQueryTool);

  LinuxVANTEL& run = args.run;
  if (args.coprocess) {
    VANTELEvalContext context;
    VANTELEvalContext::VantelTimingInspectorInterrupterPortHelper::The().SetDescriptor(0);
    // An answer pipe whose reader has gone ends the question being evaluated, as a stop does.
    VANTELEvalContext::VantelTimingInspectorInterrupterPortHelper::The().SetAnswerDescriptor(1);
    run.EvaluateAsCoprocess(&context);
    return 0;
  }
  // Interactive mode can interrupt a question (Ctrl+C); files are answered to their end. In
  // both, answers that can no longer be written end the question being evaluated.
  auto context = std::make_unique<InterruptibleEvalContext>();
  SetEvalContext(*context, true);
  InspectorContextMaintainer current(context.get());
  // What a mode meets on the way (unreadable input files, an output file that cannot be
  // opened, failing questions) is told in its output and leaves the status alone; answers
  // that could not be written are lost, and the status says so.
  const bool written = run.inputFiles.empty() ? run.Evaluate(context.get())
                                              : run.Evaluate(argc, argv, context.get());
  return written ? 0 : kAnswersLost;
}

}  // namespace

}  // namespace orv::vantel

namespace orv::vantel {

namespace {

// vantel ends the moment its mode returns: the mode has closed its output file, and what is
// left is the output streams to flush and the handlers registered for a quick exit (the
// DMI snapshot folder's removal). The thousands of static objects' destructors only give
// back memory that the ending process gives back anyway (the site databases are open for
// reading alone), so they are not run.
[[noreturn]] void End(int status) {
  std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__)
  // The leak check is registered with exit; what the static objects hold is still
  // reachable from them.
  __lsan_do_leak_check();
#endif
  std::quick_exit(status);
}

int RunAndReport(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const ChildWorker::ErrorWithDebugInfo& e) {
    // The co-process channel's failures are no std::exception; they carry their own text.
    std::fprintf(stderr, "vantel: %s\n", e.toString().c_str());
  } catch (const ChildWorker::PipeClosed&) {
    std::fputs("vantel: the co-process channel's output was closed\n", stderr);
  } catch (const ChildWorker::Timeout&) {
    std::fputs("vantel: the co-process channel's wait ran out\n", stderr);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vantel: %s\n", e.what());
  } catch (...) {
    std::fputs("vantel: unknown error\n", stderr);
  }
  return 255;
}

}  // namespace

}  // namespace orv::vantel

// Before any static object is built: a closed standard descriptor is held, so that no
// descriptor the program makes takes its number.
__attribute__((section(".preinit_array"), used)) void (*g_holdStandardDescriptors)(
    int, char**, char**) = &orv::files::HoldStandardDescriptors;

int main(int argc, char** argv) {
  orv::vantel::End(orv::vantel::RunAndReport(argc, argv));
}

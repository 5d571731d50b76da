// Content text into UTF-8 through the agent's transcoding (ClientTranscode::ZqfToUTF8), from
// ISO-8859-1 and from UTF-16LE, 10 MB each, against ICU's command line uconv converting the
// same file. The goal: faster than uconv. uconv's time includes its start and its file
// reading and writing, which for 10 MB are a small part; every side is measured in wall time.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "foundation/base/threads/main_thread.h"
#include "foundation/settings/platform_defaults.h"
#include "foundation/settings/system_root.h"
#include "foundation/charsets/character_set.h"
#include "trust/transcoding/client_transcode.h"
#include "testing/trust/transcode_services.h"

using namespace orv::transcoding;
using namespace orv::base;
using namespace orv::charsets;
using namespace orv::files;
using namespace orv::settings;

namespace {

// Decimal megabytes. The generated texts are sized from this, but the rates below use each text's
// real size.
constexpr size_t kBytes = 10 * 1000 * 1000;

// Views the string's bytes as UTF-8 code units without checking them. The string has to stay alive
// and unchanged while the view is in use.
UStringRef<UTF8> View(const std::string& s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

// A scratch folder: a system root with an empty agent settings file, the masthead and the text
// files.
class Scratch {
 public:
  Scratch() {
    const char* base = std::getenv("TMPDIR");
    // mkdtemp writes the unique suffix over the X's in place, so the pattern has to be a
    // modifiable string.
    std::string pattern =
        std::string(base && *base ? base : "/tmp") + "/orv-transcode-bench-XXXXXX";
    if (!mkdtemp(pattern.data()))
      std::abort();
    root_ = pattern;
    // mkdir creates one level at a time, so each parent comes before its child.
    for (const char* folder : {"/var", "/var/opt", "/var/opt/ORVClient"})
      ::mkdir((root_ + folder).c_str(), 0755);
    Write("var/opt/ORVClient/orvclient.config", "");
    SettingsSystemRoot::Set(FileLocation(View(root_)));
  }
  // The settings root is reset before the folder it points to is deleted. The single quotes keep a
  // path with spaces as one shell argument.
  ~Scratch() {
    SettingsSystemRoot::Reset();
    std::string command = "rm -rf '" + root_ + "'";
    if (std::system(command.c_str()) != 0)
      std::fprintf(stderr, "could not remove %s\n", root_.c_str());
  }
  std::string File(const std::string& name) const { return root_ + "/" + name; }
  void Write(const std::string& name, const std::string& bytes) const {
    // The temporary stream truncates an existing file and closes at the end of the statement, so
    // the contents are written out before the next step reads them.
    std::ofstream(File(name), std::ios::binary) << bytes;
  }

 private:
  std::string root_;
};

// Built on first use and shared by all the benchmarks here; a normal exit destroys it and removes
// the folder.
Scratch& TheScratch() {
  static Scratch scratch;
  return scratch;
}

// Configures the transcoding with the content set named by a masthead.
void ConfigureContentSet(const std::string& set) {
  // The library may call a benchmark function several times while settling the iteration count, so
  // each call starts from a reset state. The masthead, the environment variable and the services
  // are all in place before Configure runs.
  client_transcode_internal::ResetForTesting();
  Scratch& s = TheScratch();
  s.Write("masthead",
          "Content-Type: multipart/signed; protocol=\"application/pkcs7-signature\"; "
          "micalg=\"sha-256\"; boundary=\"o\"\n\n--o\n"
          "Content-Type: multipart/related; type=\"Application/x-Pragle-Site-Masthead\"; "
          "boundary=\"i\"\nx-orv-zqf-charset: " +
              set +
              "\nx-orv-report-charset: UTF-8\n\n--i\nContent-Type: text/plain\n\nx\n--i--\n"
              "\n--o\nContent-Type: application/pkcs7-signature\n\nAAAA\n--o--\n");
  setenv("ORVClientActionMastheadPath", s.File("masthead").c_str(), 1);
  orv::settings::UnixPlatform::ForgetPlatformDefaults();
  RequireMainThread();
  // No client log here: the transcoder's lines are dropped.
  static TestTranscodeServices dropped(false);
  // Only the address is handed over, so the object is static and outlives this call.
  SetClientTranscodeServices(&dropped);
  ClientTranscode::Configure();
  // Stops the run if another set is in effect, since the timing would then describe the wrong
  // conversion. The requested name is standardized first, so a different spelling of the same set
  // does not count as a mismatch.
  if (ClientTranscode().GetZqfSetName() != StandardizedCharacterSetName(set))
    std::abort();
}

// Report prose with accented letters, as UTF-8.
std::string Prose() {
  // Some literals are split because a hex escape takes every hex digit after it: \xA9 followed
  // directly by "e" would be read as one escape.
  static const char* const pieces[] = {
      "The agent reports its relevance results every few minutes. ",
      "Caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
      "e, na\xC3\xAFve fa\xC3\xA7"
      "ade. ",
      "Stra\xC3\x9F"
      "e \xC3\xBC"
      "ber M\xC3\xBCnchen, \xC3\x85ngstr\xC3\xB6m, se\xC3\xB1or. ",
      "Disk free: 1024 MB; version 9.5.3 \xC2\xB1 0.1\n",
  };
  std::string text;
  // The index runs 0, 3, 2, 1 and repeats, so all four pieces appear equally often. The text ends
  // less than one piece beyond kBytes.
  for (size_t i = 0; text.size() < kBytes; ++i)
    text += pieces[(i * 7) % 4];
  return text;
}

const std::string& Latin1Text() {
  static const std::string text = [] {
    CharacterSet latin("ISO-8859-1", CharacterSet::StopOnInvalidCharacter, true);
    AutoUString<Local8Bit> out;
    // The temporary from Prose() lives until the end of the full expression, so the view stays
    // valid throughout the conversion.
    if (!latin.ConvertFromUTF8(View(Prose()), out).IsSuccess())
      std::abort();
    std::string bytes(reinterpret_cast<const char*>(out.Ref().begin()), out.Ref().SizeInUnits());
    // A two-byte letter such as C3 A9 becomes the single byte E9, so the result is shorter than
    // the prose; the cut is only an upper bound.
    return bytes.substr(0, kBytes);
  }();
  return text;
}

const std::string& UTF16Text() {
  static const std::string text = [] {
    // Half the size, because an ASCII character takes one byte in UTF-8 and two in UTF-16.
    std::string utf8 = Prose().substr(0, kBytes / 2);
    // Characters above U+00FF, so that not every code unit has a zero high byte.
    utf8 += "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xE4\xB8\xAD\xE6\x96\x87 ";
    CharacterSet utf16("UTF-16LE", CharacterSet::StopOnInvalidCharacter, true);
    AutoUString<Local8Bit> out;
    if (!utf16.ConvertFromUTF8(View(utf8), out).IsSuccess())
      std::abort();
    return std::string(reinterpret_cast<const char*>(out.Ref().begin()), out.Ref().SizeInUnits());
  }();
  return text;
}

void Agent(benchmark::State& state, const std::string& set, const std::string& text) {
  ConfigureContentSet(set);
  ClientTranscode transcode;
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  UStringRef<IANANamedTextEncoding> in(p, p + text.size());
  for (auto _ : state) {
    // A fresh output for each iteration, so none starts with storage left by the one before.
    AutoUString<UTF8> out;
    if (!transcode.ZqfToUTF8(in, out).IsSuccess()) {
      state.SkipWithError("conversion failed");
      break;
    }
    benchmark::DoNotOptimize(out.Ref().begin());
  }
  // Counts input bytes, as Uconv does, which makes the two rates comparable.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void Uconv(benchmark::State& state, const std::string& set, const std::string& text) {
  Scratch& s = TheScratch();
  s.Write("in", text);
  std::string command =
      "uconv -f " + set + " -t UTF-8 -o '" + s.File("out") + "' '" + s.File("in") + "'";
  // Checked before the loop, so a missing tool is reported as such and not as a failed conversion.
  if (std::system("command -v uconv > /dev/null") != 0) {
    state.SkipWithError("uconv is not installed (icu-devtools)");
    return;
  }
  for (auto _ : state) {
    // Each iteration pays for a shell, the start of uconv and its file access; the input file was
    // written before timing began.
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("uconv failed");
      break;
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_AgentLatin1ToUTF8(benchmark::State& state) {
  Agent(state, "ISO-8859-1", Latin1Text());
}
void BM_UconvLatin1ToUTF8(benchmark::State& state) {
  Uconv(state, "ISO-8859-1", Latin1Text());
}
void BM_AgentUTF16ToUTF8(benchmark::State& state) {
  Agent(state, "UTF-16LE", UTF16Text());
}
void BM_UconvUTF16ToUTF8(benchmark::State& state) {
  Uconv(state, "UTF-16LE", UTF16Text());
}

}  // namespace

// Wall time also governs the iteration count. uconv works in a child process, whose CPU time the
// benchmark thread's clock does not include.
BENCHMARK(BM_AgentLatin1ToUTF8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UconvLatin1ToUTF8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AgentUTF16ToUTF8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UconvUTF16ToUTF8)->Unit(benchmark::kMillisecond)->UseRealTime();

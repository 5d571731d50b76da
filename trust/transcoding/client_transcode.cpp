#include "trust/transcoding/client_transcode.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

#include "foundation/base/seams/seams.h"
#include "foundation/base/threads/main_thread.h"
#include "foundation/base/threads/checked_locks.h"
#include "foundation/base/threads/mutex.h"
#include "foundation/base/text/us_ascii.h"
#include "foundation/settings/platform_defaults.h"
#include "foundation/settings/subsection_store.h"
#include "foundation/charsets/character_set.h"
#include "trust/transcoding/encoding_names.h"
#include "foundation/charsets/encoding_startup.h"

namespace orv::transcoding {

using namespace orv::base;
using namespace orv::charsets;
using namespace orv::settings;

namespace {

// Where the program installed nothing: each program says where the transcoder's lines go
// (the agent: its diagnostic log; the query tools: nowhere), so reaching this is a fault.
class UninstalledServices : public ClientTranscodeServices {
 public:
  void DebugMessage(const UStringRef<UTF8>&) override {
    seams::UninstalledCall(seams::Seam::ClientTranscodeServices);
  }
  void UILog(const UStringRef<UTF8>&, bool) override {
    seams::UninstalledCall(seams::Seam::ClientTranscodeServices);
  }
};

ClientTranscodeServices& DefaultServices() {
  static UninstalledServices services;
  return services;
}

// One converter with the lock it is used under: a converter keeps conversion state, and the
// three are shared by every thread that transcodes.
struct SharedSet {
  std::unique_ptr<CharacterSet> set;
  std::mutex lock;
};

struct TranscodeState {
  bool isConfigured = false;
  bool icuIsInitialized = false;
  std::atomic<bool> contextIsInitialized{false};
  bool clientTranscodeSubstitution = false;
  std::string reportSetName;
  std::string zqfSetName;
  std::string localSetName;
  SharedSet report;
  SharedSet zqf;
  SharedSet local;
  CheckedMutex initMutex;
  // A failed opening's outcome, which another thread may retry.
  ICUResult icuResult ORV_GUARDED_BY(initMutex);
  MutexGuarded<unsigned> errorCount{0u};
  ClientTranscodeServices* services = &DefaultServices();
};

TranscodeState& State() {
  static TranscodeState* state = new TranscodeState();  // lives until process exit
  return *state;
}

std::string Narrow(const UStringRef<UTF8>& text) {
  return std::string(reinterpret_cast<const char*>(text.begin()), text.SizeInUnits());
}

bool TryInitialize() {
  TranscodeState& s = State();
  if (s.contextIsInitialized.load(std::memory_order_acquire))
    return true;
  CheckedHold hold(s.initMutex);
  if (s.contextIsInitialized.load(std::memory_order_relaxed))
    return true;
  if (!s.isConfigured)
    return false;
  CharacterSet::InvalidCharacterAction action = s.clientTranscodeSubstitution
                                                    ? CharacterSet::SubstituteInvalidCharacters
                                                    : CharacterSet::StopOnInvalidCharacter;
  try {
    s.report.set = std::make_unique<CharacterSet>(s.reportSetName, action, true);
    s.zqf.set = std::make_unique<CharacterSet>(s.zqfSetName, action, true);
    s.local.set = std::make_unique<CharacterSet>(s.localSetName, action, true);
    s.contextIsInitialized.store(true, std::memory_order_release);
  } catch (const ICUResult& failure) {
    s.icuResult = ICUResult(failure.ErrorCode(), failure.Context().c_str());
    s.report.set.reset();
    s.zqf.set.reset();
    s.local.set.reset();
  }
  return s.contextIsInitialized.load(std::memory_order_relaxed);
}

// The three open together, so a converter is open exactly when TryInitialize says so; once
// open, the pointers never change again and are read without the lock.
std::string SetName(const SharedSet& set, const std::string& configured) {
  return TryInitialize() ? set.set->Name() : configured;
}

bool Required(const SharedSet& set) {
  return TryInitialize() && !set.set->IsUTF8();
}

// A failed opening may be retried on another thread: its outcome is read under the lock.
ICUResult OpeningResult() {
  TranscodeState& s = State();
  CheckedHold hold(s.initMutex);
  return s.icuResult;
}

template <class E>
AutoUString<E> Copy(const UStringRef<UTF8>& in, const E& encoding = E()) {
  const auto* b = reinterpret_cast<const typename E::Unit*>(in.begin());
  return MakeUString(UStringRef<E>(b, b + in.SizeInUnits(), encoding));
}

// The configured name as a text label; a name too long for a label leaves it empty.
IANANamedTextEncoding Label(const std::string& name) {
  try {
    return IANANamedTextEncoding(name);
  } catch (const ConstDataCapacityExceeded&) {
    return IANANamedTextEncoding();
  }
}

// The shape every conversion shares: the border's converter, else the ASCII-only copy,
// else a logged and counted failure with `out` untouched.
template <class In, class Out, class Convert, class CopyASCII>
CharacterSetResult Transcode(SharedSet& set, const char* context, const UStringRef<In>& in,
                             AutoUString<Out>& out, Convert convert, CopyASCII copyASCII) {
  CharacterSetResult result;
  bool open = TryInitialize();
  if (open) {
    std::lock_guard<std::mutex> hold(set.lock);
    result = convert(*set.set, in, out);
  }
  if (open && result.IsSuccess())
    return result;
  if (IsUSAscii(in)) {
    copyASCII(in, out);
    return result;
  }
  if (!open) {
    // Nothing was converted: say so, with the reason the converter is missing.
    const ICUResult opening = OpeningResult();
    result = CharacterSetResult(
        ICUResult(opening.IsSuccess() ? U_INVALID_STATE_ERROR : opening.ErrorCode(), nullptr));
  }
  result.SetContext(context);
  ClientTranscode().LogError(result);
  return result;
}

UStringRef<UTF8> AsUTF8(const UStringRef<IANANamedTextEncoding>& in) {
  const auto* b = reinterpret_cast<const UTF8::Unit*>(in.begin());
  return UStringRef<UTF8>(b, b + in.SizeInUnits());
}

bool LocalIsUTF8() {
  return GetLocalEncoding() == GetUTF8Encoding();
}

}  // namespace

void SetClientTranscodeServices(ClientTranscodeServices* services) {
  State().services = services ? services : &DefaultServices();
  seams::MarkInstalled(seams::Seam::ClientTranscodeServices, services != nullptr);
}

void ClientTranscode::Configure() {
  TranscodeState& s = State();
  if (s.isConfigured)
    return;
  RequireMainThread();
  if (!s.icuIsInitialized) {
    (void)InitializeICU();
    s.icuIsInitialized = true;
  }
  SubsectionStore& client = ORVClientSettingStore();
  bool overrideToUTF8 =
      client.GetBoolWithDefault(U8("_ORVClient_ClientEncoding_OverrideToUTF8"), false);
  if (overrideToUTF8)
    s.localSetName = "utf-8";
  try {
    GetEncodingNamesFromMasthead(settings::UnixPlatform::ActionMasthead(), s.reportSetName,
                                 s.zqfSetName);
  } catch (...) {
    s.reportSetName.clear();
    s.zqfSetName.clear();
    s.services->DebugMessage(U8("Error extracting encoding names from masthead."));
  }
  if (s.reportSetName.empty() || s.zqfSetName.empty()) {
    s.services->DebugMessage(U8("Using encoding name(s) from settings."));
    AutoUString<UTF8> deployment =
        client.GetStringWithDefault(U8("_ORVClient_DeploymentEncoding_IANAName"), U8(""));
    if (s.reportSetName.empty())
      s.reportSetName = Narrow(
          client.GetStringWithDefault(U8("_ORVClient_ReportEncoding_IANAName"), deployment.Ref())
              .Ref());
    if (s.zqfSetName.empty())
      s.zqfSetName = Narrow(
          client.GetStringWithDefault(U8("_ORVClient_ZqfEncoding_IANAName"), deployment.Ref())
              .Ref());
  }
  InitializeEncoding(s.zqfSetName, overrideToUTF8);
  s.clientTranscodeSubstitution =
      client.GetBoolWithDefault(U8("_ORVClient_Transcoding_EnableSubstitution"), false);
  s.isConfigured = true;
}

std::string ClientTranscode::GetInitResultString() const {
  TryInitialize();
  const ICUResult r = OpeningResult();
  return r.IsSuccess() ? std::string("SUCCESS") : r.ErrorName();
}

std::string ClientTranscode::GetReportSetName() const {
  return SetName(State().report, State().reportSetName);
}
std::string ClientTranscode::GetZqfSetName() const {
  return SetName(State().zqf, State().zqfSetName);
}
std::string ClientTranscode::GetLocalSetName() const {
  return SetName(State().local, State().localSetName);
}

bool ClientTranscode::RequiredForReportAndUTF8() const {
  return Required(State().report);
}
bool ClientTranscode::RequiredForZqfAndUTF8() const {
  return Required(State().zqf);
}
bool ClientTranscode::RequiredForLocalAndUTF8() const {
  return Required(State().local);
}

CharacterSetResult ClientTranscode::UTF8ToReport(const UStringRef<UTF8>& in,
                                                 AutoUString<IANANamedTextEncoding>& out) const {
  return Transcode(
      State().report, "ClientTranscode::UTF8ToReport", in, out,
      [](const CharacterSet& set, const UStringRef<UTF8>& text,
         AutoUString<IANANamedTextEncoding>& o) { return set.ConvertFromUTF8(text, o); },
      [](const UStringRef<UTF8>& text, AutoUString<IANANamedTextEncoding>& o) {
        o = Copy(text, Label(State().reportSetName));
      });
}

CharacterSetResult ClientTranscode::ZqfToUTF8(const UStringRef<IANANamedTextEncoding>& in,
                                              AutoUString<UTF8>& out) const {
  return Transcode(
      State().zqf, "ClientTranscode::ZqfToUTF8", in, out,
      [](const CharacterSet& set, const UStringRef<IANANamedTextEncoding>& text,
         AutoUString<UTF8>& o) { return set.ConvertToUTF8(text, o); },
      [](const UStringRef<IANANamedTextEncoding>& text, AutoUString<UTF8>& o) {
        o = MakeUString(AsUTF8(text));
      });
}

CharacterSetResult ClientTranscode::UTF8ToZqf(const UStringRef<UTF8>& in,
                                              AutoUString<IANANamedTextEncoding>& out) const {
  return Transcode(
      State().zqf, "ClientTranscode::UTF8ToZqf", in, out,
      [](const CharacterSet& set, const UStringRef<UTF8>& text,
         AutoUString<IANANamedTextEncoding>& o) { return set.ConvertFromUTF8(text, o); },
      [](const UStringRef<UTF8>& text, AutoUString<IANANamedTextEncoding>& o) {
        o = Copy(text, Label(State().zqfSetName));
      });
}

CharacterSetResult ClientTranscode::LocalToUTF8(const UStringRef<Local8Bit>& in,
                                                AutoUString<UTF8>& out) const {
  return Transcode(
      State().local, "ClientTranscode::LocalToUTF8", in, out,
      [](const CharacterSet& set, const UStringRef<Local8Bit>& text, AutoUString<UTF8>& o) {
        return set.ConvertToUTF8(text, o);
      },
      [](const UStringRef<Local8Bit>& text, AutoUString<UTF8>& o) {
        o = MakeUString(MakeUTF8Ref(text));
      });
}

CharacterSetResult ClientTranscode::UTF8ToLocal(const UStringRef<UTF8>& in,
                                                AutoUString<Local8Bit>& out) const {
  return Transcode(
      State().local, "ClientTranscode::UTF8ToLocal", in, out,
      [](const CharacterSet& set, const UStringRef<UTF8>& text, AutoUString<Local8Bit>& o) {
        return set.ConvertFromUTF8(text, o);
      },
      [](const UStringRef<UTF8>& text, AutoUString<Local8Bit>& o) {
        o = MakeUString(MakeLocal8BitRef(text));
      });
}

unsigned ClientTranscode::GetErrorCount(GetErrorCountMode mode) const {
  auto count = State().errorCount.Acquire();
  unsigned value = *count;
  if (mode == ResetErrorCount)
    *count = 0;
  return value;
}

void ClientTranscode::LogError(const CharacterSetResult& result) const {
  State().services->UILog(result.uwhat(), true);
  auto count = State().errorCount.Acquire();
  ++*count;
}

// ---------------------------------------------------------------------------------------

bool ClientTranscodeContext::RequiredForZqfAndUTF8() const {
  return ClientTranscode().RequiredForZqfAndUTF8();
}
CharacterSetResult ClientTranscodeContext::ZqfToUTF8(const UStringRef<IANANamedTextEncoding>& in,
                                                     AutoUString<UTF8>& out) const {
  return ClientTranscode().ZqfToUTF8(in, out);
}
CharacterSetResult ClientTranscodeContext::UTF8ToZqf(
    const UStringRef<UTF8>& in, AutoUString<IANANamedTextEncoding>& out) const {
  return ClientTranscode().UTF8ToZqf(in, out);
}
bool ClientTranscodeContext::RequiredForLocalAndUTF8() const {
  return ClientTranscode().RequiredForLocalAndUTF8();
}
CharacterSetResult ClientTranscodeContext::LocalToUTF8(const UStringRef<Local8Bit>& in,
                                                       AutoUString<UTF8>& out) const {
  return ClientTranscode().LocalToUTF8(in, out);
}
CharacterSetResult ClientTranscodeContext::UTF8ToLocal(const UStringRef<UTF8>& in,
                                                       AutoUString<Local8Bit>& out) const {
  return ClientTranscode().UTF8ToLocal(in, out);
}
void ClientTranscodeContext::LogError(const CharacterSetResult& result) const {
  ClientTranscode().LogError(result);
}

void GetClientTranscodeReportSetName(std::string& name) {
  name = ClientTranscode().GetReportSetName();
}
void GetClientTranscodeZqfSetName(std::string& name) {
  name = ClientTranscode().GetZqfSetName();
}
void GetClientTranscodeLocalSetName(std::string& name) {
  name = ClientTranscode().GetLocalSetName();
}

UStringRef<Local8Bit> MakeLocal8BitRef(const UStringRef<UTF8>& text) {
  if (!LocalIsUTF8() && !IsUSAscii(text))
    throw LocalNotIANAUTF8Encoding();
  const auto* b = reinterpret_cast<const Local8Bit::Unit*>(text.begin());
  return UStringRef<Local8Bit>(b, b + text.SizeInUnits());
}

UStringRef<UTF8> MakeUTF8Ref(const UStringRef<Local8Bit>& text) {
  if (!LocalIsUTF8() && !IsUSAscii(text))
    throw LocalNotIANAUTF8Encoding();
  const auto* b = reinterpret_cast<const UTF8::Unit*>(text.begin());
  return UStringRef<UTF8>(b, b + text.SizeInUnits());
}

namespace client_transcode_internal {

void ResetForTesting() {
  TranscodeState& s = State();
  CheckedHold hold(s.initMutex);
  s.isConfigured = false;
  s.contextIsInitialized.store(false);
  s.clientTranscodeSubstitution = false;
  s.reportSetName.clear();
  s.zqfSetName.clear();
  s.localSetName.clear();
  s.report.set.reset();
  s.zqf.set.reset();
  s.local.set.reset();
  s.icuResult = ICUResult();
  *s.errorCount.Acquire() = 0;
  s.services = &DefaultServices();
  seams::MarkInstalled(seams::Seam::ClientTranscodeServices, false);
}

}  // namespace client_transcode_internal

namespace {

template <class Convert>
bool Transcoded(const char* direction, const char* context, Convert convert) {
  CharacterSetResult result = convert();
  if (result.ErrorCode() <= 0)
    return true;
  if (context != nullptr) {
    // Appended in place: GCC 12 takes the concatenation of a temporary for an overflow.
    std::string text = "transcoding ";
    text.append(direction).append(" in ").append(context);
    result.SetContext(text.c_str());
    ClientTranscode().LogError(result);
  }
  return false;
}

}  // namespace

bool ClientZqfToUTF8(const UStringRef<IANANamedTextEncoding>& in, AutoUString<UTF8>& out,
                     const char* context) {
  out = AutoUString<UTF8>();
  return Transcoded("ZqfToUTF8", context, [&] { return ClientTranscode().ZqfToUTF8(in, out); });
}

bool ClientLocalToUTF8(const UStringRef<Local8Bit>& in, AutoUString<UTF8>& out,
                       const char* context) {
  out = AutoUString<UTF8>();
  return Transcoded("LocalToUTF8", context, [&] { return ClientTranscode().LocalToUTF8(in, out); });
}

bool ClientUTF8ToLocal(const UStringRef<UTF8>& in, AutoUString<Local8Bit>& out,
                       const char* context) {
  out = AutoUString<Local8Bit>();
  return Transcoded("UTF8ToLocal", context, [&] { return ClientTranscode().UTF8ToLocal(in, out); });
}

bool ClientUTF8ToZqf(const UStringRef<UTF8>& in, AutoUString<IANANamedTextEncoding>& out,
                     const char* context) {
  // The output keeps the name of its encoding.
  out = AutoUString<IANANamedTextEncoding>(out.Encoding());
  return Transcoded("UTF8ToZqf", context, [&] { return ClientTranscode().UTF8ToZqf(in, out); });
}

}  // namespace orv::transcoding

#pragma once

// The agent's transcoding at its three borders, over one process-wide state:
//
//   report  UTF8ToReport             the character set of the reports posted to the relay
//   zqf     ZqfToUTF8, UTF8ToZqf     the character set of content text
//   local   LocalToUTF8, UTF8ToLocal the character set of the operating system
//
//   ClientTranscode                  an empty value type; every operation works on the
//                                    process-wide state
//   ClientTranscode::Configure()     once, on the main thread, at start-up: takes the report
//                                    and content names from the action-site masthead
//                                    (trust/transcoding/encoding_names.h, unverified), else from
//                                    the "Client" settings below, and fixes the process
//                                    encodings (InitializeEncoding,
//                                    foundation/charsets/encoding_startup.h)
//   InspectorTranscodeContext        the content and local conversions offered to inspectors
//   ClientTranscodeContext           its implementation over ClientTranscode
//   MakeLocal8BitRef, MakeUTF8Ref    the same bytes seen as the other kind of text, when the
//                                    local encoding is UTF-8 or the text is US-ASCII; else
//                                    LocalNotIANAUTF8Encoding
//   ClientTranscodeServices          where messages go (the diagnostic log and the UI's log
//                                    queue); installed by the agent at start-up (a seam of
//                                    foundation/base/seams/seams.h: a message with none
//                                    installed is a programming fault). The query tools
//                                    neither configure nor call this transcoder.
//
// Settings ("Client" section): "_ORVClient_ClientEncoding_OverrideToUTF8" (local set
// UTF-8), "_ORVClient_DeploymentEncoding_IANAName" (default of the next two),
// "_ORVClient_ReportEncoding_IANAName", "_ORVClient_ZqfEncoding_IANAName" (used only for a
// name the masthead does not give), "_ORVClient_Transcoding_EnableSubstitution" (unassigned
// characters become "?" instead of failing the conversion).
//
// Converters. The three are opened together on the first operation that needs them after
// Configure (before Configure nothing is opened); a failed opening is kept in the result
// GetInitResultString shows and retried by the next operation. Once open they stay open.
//
// Conversions. A border's converter converts; if it is not open or the conversion fails,
// US-ASCII text is copied unchanged (a failed conversion still returns its failure), and
// any other text leaves `out` untouched, is logged with the conversion's name as context
// ("ClientTranscode::UTF8ToLocal", ...) and counted. Without a converter such text fails
// with the error of the failed opening, or U_INVALID_STATE_ERROR before Configure: it is
// never reported as converted.
//
// Threads. Configure and the services run on the main thread before others use the
// transcoding. Opening is serialised; each shared converter is used under its own lock, so
// conversions may come from any thread. The error count has its own lock.
//
// Example:
//   ClientTranscode::Configure();
//   ClientTranscode t;
//   AutoUString<IANANamedTextEncoding> report;
//   CharacterSetResult r = t.UTF8ToReport(text, report);
//   if (t.GetErrorCount(ClientTranscode::ResetErrorCount) != 0) ...

#include <string>

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/named_encoding.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/text/icu_result.h"

namespace orv::transcoding {

class ClientTranscodeServices {
 public:
  virtual ~ClientTranscodeServices() = default;
  // One line of the diagnostic log.
  virtual void DebugMessage(const base::UStringRef<base::UTF8>& line) = 0;
  // Queues a record for the client log through the UI I/O manager when it runs (its
  // ITListenerLog with the flag); a program without one says where the record goes.
  virtual void UILog(const base::UStringRef<base::UTF8>& text, bool flag) = 0;
};

// Borrowed; null puts back the uninstalled state. Set on the main thread before Configure.
void SetClientTranscodeServices(ClientTranscodeServices* services);

class InspectorTranscodeContext {
 public:
  virtual bool RequiredForZqfAndUTF8() const = 0;
  virtual base::CharacterSetResult ZqfToUTF8(
      const base::UStringRef<base::IANANamedTextEncoding>& in,
      base::AutoUString<base::UTF8>& out) const = 0;
  virtual base::CharacterSetResult UTF8ToZqf(
      const base::UStringRef<base::UTF8>& in,
      base::AutoUString<base::IANANamedTextEncoding>& out) const = 0;
  virtual bool RequiredForLocalAndUTF8() const = 0;
  virtual base::CharacterSetResult LocalToUTF8(const base::UStringRef<base::Local8Bit>& in,
                                               base::AutoUString<base::UTF8>& out) const = 0;
  virtual base::CharacterSetResult UTF8ToLocal(const base::UStringRef<base::UTF8>& in,
                                               base::AutoUString<base::Local8Bit>& out) const = 0;
  virtual void LogError(const base::CharacterSetResult& result) const = 0;

 protected:
  ~InspectorTranscodeContext() = default;
};

class ClientTranscode {
 public:
  enum GetErrorCountMode { KeepErrorCount = 0, ResetErrorCount = 1 };

  static void Configure();

  std::string GetInitResultString() const;
  std::string GetReportSetName() const;
  std::string GetZqfSetName() const;
  std::string GetLocalSetName() const;

  bool RequiredForReportAndUTF8() const;
  bool RequiredForZqfAndUTF8() const;
  bool RequiredForLocalAndUTF8() const;

  base::CharacterSetResult UTF8ToReport(const base::UStringRef<base::UTF8>& in,
                                        base::AutoUString<base::IANANamedTextEncoding>& out) const;
  base::CharacterSetResult ZqfToUTF8(const base::UStringRef<base::IANANamedTextEncoding>& in,
                                     base::AutoUString<base::UTF8>& out) const;
  base::CharacterSetResult UTF8ToZqf(const base::UStringRef<base::UTF8>& in,
                                     base::AutoUString<base::IANANamedTextEncoding>& out) const;
  base::CharacterSetResult LocalToUTF8(const base::UStringRef<base::Local8Bit>& in,
                                       base::AutoUString<base::UTF8>& out) const;
  base::CharacterSetResult UTF8ToLocal(const base::UStringRef<base::UTF8>& in,
                                       base::AutoUString<base::Local8Bit>& out) const;

  unsigned GetErrorCount(GetErrorCountMode mode) const;
  void LogError(const base::CharacterSetResult& result) const;
};

class ClientTranscodeContext : public InspectorTranscodeContext {
 public:
  bool RequiredForZqfAndUTF8() const override;
  base::CharacterSetResult ZqfToUTF8(const base::UStringRef<base::IANANamedTextEncoding>& in,
                                     base::AutoUString<base::UTF8>& out) const override;
  base::CharacterSetResult UTF8ToZqf(
      const base::UStringRef<base::UTF8>& in,
      base::AutoUString<base::IANANamedTextEncoding>& out) const override;
  bool RequiredForLocalAndUTF8() const override;
  base::CharacterSetResult LocalToUTF8(const base::UStringRef<base::Local8Bit>& in,
                                       base::AutoUString<base::UTF8>& out) const override;
  base::CharacterSetResult UTF8ToLocal(const base::UStringRef<base::UTF8>& in,
                                       base::AutoUString<base::Local8Bit>& out) const override;
  void LogError(const base::CharacterSetResult& result) const override;
};

// Each empties `out`, converts with ClientTranscode and returns true on success; a failure
// returns false and, when context is not null, is logged as "transcoding <direction> in
// <context>". They never throw for a failed conversion.
bool ClientZqfToUTF8(const base::UStringRef<base::IANANamedTextEncoding>& in,
                     base::AutoUString<base::UTF8>& out, const char* context);
bool ClientLocalToUTF8(const base::UStringRef<base::Local8Bit>& in,
                       base::AutoUString<base::UTF8>& out, const char* context);
bool ClientUTF8ToLocal(const base::UStringRef<base::UTF8>& in,
                       base::AutoUString<base::Local8Bit>& out, const char* context);
bool ClientUTF8ToZqf(const base::UStringRef<base::UTF8>& in,
                     base::AutoUString<base::IANANamedTextEncoding>& out, const char* context);

void GetClientTranscodeReportSetName(std::string& name);
void GetClientTranscodeZqfSetName(std::string& name);
void GetClientTranscodeLocalSetName(std::string& name);

// UTF-8 text and local text taken for each other where they are not interchangeable.
class LocalNotIANAUTF8Encoding : public base::DebuggableException {};

base::UStringRef<base::Local8Bit> MakeLocal8BitRef(const base::UStringRef<base::UTF8>& text);
base::UStringRef<base::UTF8> MakeUTF8Ref(const base::UStringRef<base::Local8Bit>& text);

namespace client_transcode_internal {
// Back to the unconfigured state, converters closed, count 0: for tests only, with no
// other thread using the transcoding.
void ResetForTesting();
}  // namespace client_transcode_internal

}  // namespace orv::transcoding

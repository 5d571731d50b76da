#pragma once

// ClientAPIManager: the main-thread half of the compliance API. Each main-loop pass gives it
// one step (DoWork, 100 ms): it takes an Open or Close request from the worker thread
// (agent/compliance/compliance_exchange.h), or goes on with the open request: waits for a
// gather of all sites (flag 1) and a full evaluation pass (flag 2), then evaluates the
// compliance document's items one after another, as many as fit into the step, reports
// progress, and hands the worker the complete response or an error code. With flag 8 the
// request names a content item of the action site, handed to the action engine instead.
//
// The agent's side is reached through ComplianceEnvironment, which the agent installs
// (programs/agent); it finds a site's compliance folder, watches the content index, gathers,
// restarts evaluation and evaluates one expression in the site's context.
//
// Progress: F + (100 - F) * items done / items, capped at 99 until complete, where F is 20
// for flag 1 plus 40 for flag 2. Error codes (the first matching row wins): -10 an element
// left open, -11 no root, -12 another root, -13 no such site, -22 the content changed while
// the request ran, -14 no such file, -23 no such folder, -24 locked, -25 denied, -19 another
// file error, -21 anything else. A failing item is no error: it becomes an item whose result
// starts with "Error: " and whose type is "<error>".
//
// Threads: main thread only; the worker is reached through its locked operations.
//
// Example:
//   ClientAPIManager manager(environment, folders, 200);
//   manager.DoWork(TimeInterval::Millisecond() * 100);   // once per main-loop pass

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/compliance/compliance_exchange.h"
#include "agent/compliance/compliance_formats.h"
#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/threads/thread.h"
#include "foundation/base/time/instant.h"

namespace orv::compliance {

class ClientComplianceDocNoSuchSite : public base::DebuggableException {};
class ClientComplianceDocReadFailure : public base::DebuggableException {};
class ClientComplianceDocBadDocumentType : public base::DebuggableException {};
class ClientComplianceChangingConditions : public base::DebuggableException {};
// Raised by an environment whose engine cannot evaluate now (the content is changing).
class ComplianceCannotEvaluateNow : public base::DebuggableException {};

// One item's evaluation: the values in order, the result type name, the reading and
// compiling time; failed with the message when reading, compiling or taking a value failed
// (values taken before the failure stay).
struct ComplianceItemResult {
  std::vector<std::string> values;
  std::string typeName;
  base::TimeInterval time;
  bool failed = false;
  std::string message;
};

class ComplianceEnvironment {
 public:
  virtual ~ComplianceEnvironment();
  // The compliance folder of the subscribed site with that URL; none when there is none.
  virtual std::optional<files::FileLocation> ComplianceFolder(const std::string& siteUrl) = 0;
  virtual std::uint32_t ContentChangeCount() = 0;
  virtual bool ContentFilesMissing() = 0;
  virtual void RequestGatherAll() = 0;
  virtual bool GatherAllPending() = 0;
  // Restarts background evaluation (at idle speed when idle) with every message to be
  // evaluated again.
  virtual void RestartEvaluation(bool idle) = 0;
  // The CPU budget's balance; may sleep.
  virtual void Balance() = 0;
  // Evaluates the expression in the site's context; ComplianceCannotEvaluateNow ends the
  // request.
  virtual ComplianceItemResult Evaluate(const std::string& siteUrl,
                                        const std::string& expression) = 0;
  virtual void DebugLine(const std::string& line) = 0;
};

class ClientAPIManager {
 public:
  // Starts the worker over the folders; it stops when the manager goes (or killed says so).
  ClientAPIManager(ComplianceEnvironment& environment, ComplianceFolders folders,
                   std::uint32_t pollingMilliseconds, std::function<bool()> killed = nullptr);
  ~ClientAPIManager();
  ClientAPIManager(const ClientAPIManager&) = delete;
  ClientAPIManager& operator=(const ClientAPIManager&) = delete;

  base::TimeInterval DoWork(base::TimeInterval slice);
  bool HasWork();
  bool IsProcessingRequestFast() const;
  void SetEvaluationComplete() { evaluationDone_ = true; }
  std::uint32_t GetPendingActionID();
  void UpdatePollingIntervalMilliseconds(std::uint32_t ms);
  void Pause();
  void Resume();
  ClientAPIThread* Thread() const { return thread_; }

 private:
  void Reset();
  void Open();
  void ParseDocument();
  void ProcessSome(base::TimeInterval slice);
  void EvaluateItem(const xml::XMLElementPL& item);
  void HandleErrors();

  ComplianceEnvironment& environment_;
  ClientAPIThread* thread_;
  base::ThreadableRef worker_;
  ClientComplianceRequest request_;
  ClientComplianceResponse response_;
  std::unique_ptr<ComplianceXMLParser> parser_;
  std::list<xml::XMLElementPL>::const_iterator cursor_;
  std::uint32_t itemCount_ = 0;
  std::uint32_t itemOrdinal_ = 0;
  bool processing_ = false;
  bool waitingForGather_ = false;
  bool waitingForEvaluation_ = false;
  bool evaluationDone_ = false;
  std::uint32_t flagPercent_ = 0;
  bool baseline_ = false;
  std::uint32_t changeCount_ = 0;
  bool filesMissing_ = false;
  std::uint32_t pendingActionId_ = 0;
  bool waitingForActionManager_ = false;
};

}  // namespace orv::compliance

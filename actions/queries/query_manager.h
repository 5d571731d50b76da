#pragma once
// FastEvaluationManager: the agent's real-time queries, on a background thread of its own.
//
// The relay announces a query by its id and the number of the operator who issued it
// (through the command poll now; by notification later). Notify queues the announcement;
// each step of the worker (DoWork) handles one:
//   1. an operator number other than 0 must name an administrator ("__op_{n}", byte for
//      byte) of the configuration, else the query is not executed;
//   2. an id among the ten most recent ones is skipped (RecentQueryIds);
//   3. the signed query is fetched from the relay URL's "/retrieve-query-content?query-id=
//      {id}" into "__query.tmp" in the storage folder; the relay must answer status 1
//      ("x-velkor-devuvazi-status:"); the message is verified and read (query_message.h);
//   4. unless the query is for a master operator, its issuer must be an administrator;
//   5. its applicability clauses, then, when every clause answers "true" in any case, its
//      questions are evaluated in the query co-process (`vantel -qc` beside the agent),
//      one request per expression; a channel failure gives that expression the error
//      answer "A failure occurred while processing the query" and drops the co-process, so
//      the next request starts a new one; a co-process program that others could change
//      is never started (one log line "Not starting the query program <path>: <why>" until
//      the reason changes), so every expression gets the error answer;
//   6. the answers are posted as a query report (query_report.h).
// Every outcome is logged through the queue to the main thread, which writes the client log;
// this thread writes no log file. Failures end the one query, never the thread.
//
// A query that asks for the agent's own context ("query-context-islc: 1") goes to the main
// thread instead: DoClientQueryWork, called once per main-loop pass with a slice, admits one
// pending query per call and evaluates its clauses, then its questions, one expression at a
// time, checking the slice before each; a clause that is not "true" drops the query ("Query
// with id {id} is not applicable", no report), as does a query without clauses. A finished
// query goes back to this thread, which posts its report at its next idle step.
// Each call evaluates over the action site's site map with no particular content item
// current (none loaded: the phase ends with one error answer), under a time-out of the
// query's maximum time (an inspector still running then is interrupted: "Error: Inspector
// interrupted."), after one new pass of the process table (the inspectors see one snapshot
// per call); before each expression the main loop's CPU budget is balanced (it may sleep),
// and each expression is timed for the usage profile ("Velkor Query in Client Context").
//
// Life: Init creates the worker paused; the main loop configures it (Configure) while it is
// paused and resumes it. A pause or shutdown request ends a co-process exchange at once (the
// channel's stop notifier) and the query at its next stop check; the co-process is dropped
// when the pause takes effect. The co-process ends by itself when idle longer than the idle
// time-out and is started again on the next request.
//
// Threads: Notify and QueriesWaiting on any thread; Configure on the main thread while the
// worker is paused; everything else on the worker's thread.
//
// Example:
//   FastEvaluationManager& m = FastEvaluationManager::Init(blacklist, true);
//   m.Configure(configuration);
//   m.Resume(30);
//   m.Notify(42, 0);

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "foundation/base/seams/seams.h"
#include "runtime/control/control_commands.h"
#include "actions/queries/query_records.h"
#include "actions/queries/query_report.h"
#include "foundation/base/threads/background_worker.h"
#include "foundation/base/threads/checked_locks.h"
#include "relevance/engine/child_worker_parent.h"
#include "trust/signatures/signature_policy.h"

namespace orv::files {
class CpuBudget;
}  // namespace orv::files

namespace orv::queries {

// Evaluates one expression in the evaluation context of the call: its values (one empty text
// when it has none), or an "Error: {message}" pair; encodeHigh escapes bytes above 0x7F.
// Raises CannotEvaluateNow when the expression cannot be evaluated at this moment. Main
// thread.
using ClientEvaluator =
    std::function<QuestionAnswer(const std::string& expression, bool encodeHigh)>;

// The agent's evaluator: through a guard receiver over the background evaluation's
// inspector context (AdviceListReceiver::context).
QuestionAnswer EvaluateInAgentContext(const std::string& expression, bool encodeHigh);

struct QueryManagerConfiguration {
  QueryReportConfiguration report;
  std::string relayUrl;               // the parent relay's base URL
  files::FileLocation storageFolder;  // holds the fetched query file
  std::vector<std::string> administrators;
  std::shared_ptr<const signatures::SignatureSet>
      mastheadSignatures;        // the trusted keys of queries
  std::string coprocessProgram;  // the query tool; arguments "-qc"
  std::uint64_t idleTimeoutMs = 600000;
  std::uint32_t sleepTimeMs = 480;
  std::uint32_t workTimeMs = 10;
  std::uint32_t interruptSeconds = 600;
  std::uint32_t masterMaxQuerySeconds = 60;
  std::uint32_t otherMaxQuerySeconds = 10;
};

class FastEvaluationManager : public base::BackgroundWorker {
 public:
  enum ProcessQueryResult {
    NotAuthorized = 0,
    NotApplicable = 1,
    ApplicabilityFailed = 2,
    Answered = 3,
    AnsweredWithErrors = 4,
    AnsweredNotSent = 5,
    AnsweredWithErrorsNotSent = 6,
    ClientContext = 7,
  };

  static constexpr char kFailureAnswer[] = "A failure occurred while processing the query";

  // The process's manager: created paused (startPaused) and launched; a second Init fails.
  static FastEvaluationManager& Init(const std::string& inspectorBlacklist, bool startPaused);
  static FastEvaluationManager& The();
  static bool IsInitialized();
  // Stops the thread (30 s at most) and drops the manager.
  static void Destroy();

  // A manager of its own (tests): log records go to log.
  FastEvaluationManager(control::UIDataQueue& log, const std::string& inspectorBlacklist,
                        bool startPaused);
  ~FastEvaluationManager() override;

  void Configure(const QueryManagerConfiguration& configuration);
  void Notify(std::uint32_t queryId, std::uint32_t operatorId);
  bool QueriesWaiting();
  int BusyCount() const { return busy_.load(); }
  // The I/O manager's power-save mode (0 normal), or none while it does not exist; the
  // pause after an idle step is 1000 ms in power save, else 100 ms. The seam
  // "FastEvaluationManager::PowerStateSource".
  void SetPowerStateSource(std::uint32_t (*source)()) {
    base::seams::MarkInstalled(base::seams::Seam::QueryPowerStateSource, source != nullptr);
    powerState_.store(source);
  }
  std::uint32_t SleepLogic() const;
  bool GetStopRequest() const { return IsShutdownRequested() || IsPauseRequested(); }

  // The steps, public for tests.
  void ProcessMessage(std::unique_ptr<control::UIData> record);
  ProcessQueryResult ProcessQuery(FastQuery& query);
  bool RetrieveQuery(FastQuery& query);
  // One answer per expression; true when any answer is an error.
  bool SubmitQuestions(std::uint32_t queryId, const std::vector<std::string>& expressions,
                       bool master, std::vector<QuestionAnswer>& answers);
  int CoprocessPid() const { return coprocess_.ChildPid(); }

  // Client-context queries (main thread). The evaluator is EvaluateInAgentContext unless
  // replaced; the budget is the main loop's (ClientCpuBudget) unless one is given (borrowed).
  void SetClientEvaluator(ClientEvaluator evaluator) { clientEvaluator_ = std::move(evaluator); }
  void SetCpuBudget(files::CpuBudget* budget) { budget_ = budget; }
  // One step within sliceMs; the milliseconds it took.
  std::uint32_t DoClientQueryWork(std::uint32_t sliceMs);
  // The finished client-context queries, taken (the query thread reports them).
  std::list<FastQuery> TakeFinishedClientQueries();

 protected:
  std::uint32_t DoWork() override;
  void NotifyShutdownRequested() override;
  void NotifyPauseRequested() override;
  void SetPausedFlag(bool paused) override;

 private:
  void Log(const std::string& text);
  void Debug(const std::string& text);
  void StopCheck() const;
  std::string Ask(const std::string& request);
  // Evaluates the first in-progress query's current list until the slice is used (false) or
  // the list is done (true), appending one answer per expression.
  bool ProcessClientQuery(std::vector<QuestionAnswer>& answers, std::uint32_t sliceMs,
                          bool applicability);
  void CloseClientQuery();
  // Answered when every clause answered "true" in any case; anyError is set by a clause
  // that failed or did not give exactly one answer.
  ProcessQueryResult JudgeApplicability(const std::string& ids,
                                        const std::vector<QuestionAnswer>& clauses, bool& anyError);
  void ReportFinishedClientQueries();

  control::UIDataQueue& log_;
  control::UIDataQueue queue_;
  std::string blacklist_;
  QueryManagerConfiguration configuration_;
  relevance_engine::ChildWorker::Manager coprocess_;
  // Why the co-process program was last refused, logged once until the reason changes.
  std::string refusedProgram_;
  RecentQueryIds recent_;
  // Its notices of encryption are logged once per process.
  QueryReporter reporter_;
  std::atomic<int> busy_{0};
  std::atomic<std::uint32_t (*)()> powerState_{nullptr};

  // The lock guards pending_ and finished_ only; the rest is the main thread's.
  base::CheckedMutex clientLock_;
  std::list<FastQuery> pending_ ORV_GUARDED_BY(clientLock_);
  std::list<FastQuery> finished_ ORV_GUARDED_BY(clientLock_);
  std::list<FastQuery> inProgress_;
  std::vector<std::string> savedApplicability_;
  std::vector<std::string> savedQuestions_;
  std::vector<QuestionAnswer> accumulated_;
  ClientEvaluator clientEvaluator_ = &EvaluateInAgentContext;
  files::CpuBudget* budget_ = nullptr;
};

}  // namespace orv::queries

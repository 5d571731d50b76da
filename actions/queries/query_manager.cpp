#include "actions/queries/query_manager.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "actions/commands/relevance_substitution.h"
#include "runtime/control/client_cpu_budget.h"
#include "actions/queries/query_message.h"
#include "agent/service/neighbour_services.h"
#include "agent/telemetry/evaluation_timer.h"
#include "foundation/base/errors/debuggable_exception.h"
#include "content/evaluation/advice_list_receiver.h"
#include "content/evaluation/expression_message_maker.h"
#include "content/evaluation/guard_receivers.h"
#include "content/evaluation/velkor_context.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/url_builder.h"
#include "net/http/authentication_handler.h"
#include "net/http/url_transfer.h"
#include "inspectors/agent/pragle_context.h"
#include "inspectors/system/process_table.h"
#include "exchange/relay/relay_header_handler.h"
#include "relevance/engine/inspector_string.h"
#include "trust/registry/site.h"
#include "trust/transcoding/client_transcode.h"
#include "ui/agent/page_relevance.h"

using namespace orv::commands;
using namespace orv::agent_ui;
using namespace orv::service;
using namespace orv::telemetry;
using namespace orv::relay;
using namespace orv::control;
using namespace orv::agent_state;
using namespace orv::evaluation;
using namespace orv::agent_inspectors;
using namespace orv::system;
using namespace orv::file_inspectors;
using namespace orv::values;
using namespace orv::http;

namespace orv::queries {

using namespace orv::registry;
using namespace orv::transcoding;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::files;

namespace {

constexpr std::uint32_t kQueryCommand = 23;
// The text of the usage profile's entries of own-context queries.
constexpr char kClientContextName[] = "Velkor Query in Client Context";
// The site index that names no particular content item.
constexpr std::uint32_t kNoSiteIndex = 0xFFFFFFFFu;
constexpr std::size_t kChunk = 65536;

// A co-process exchange ended because a pause or shutdown was asked for.
class VantelInterruptedException : public DebuggableException {};

class VantelChildError : public std::runtime_error {
 public:
  explicit VantelChildError(const std::string& text)
      : std::runtime_error("Vantel child process error (" + text + ")") {}
};

UStringRef<UTF8> View(const std::string& s) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

std::string StringOf(const UStringRef<UTF8>& s) {
  return std::string(reinterpret_cast<const char*>(s.begin()), s.SizeInUnits());
}

std::string ErrorText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const DebuggableException& e) {
    return StringOf(e.uwhat());
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    // Not an exception with a text of its own: the fixed text below.
  }
  return "No diagnostic message available";
}

bool EqualsTrueIgnoringCase(const std::string& text) {
  return text.size() == 4 && std::equal(text.begin(), text.end(), "true", [](char a, char b) {
           return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b;
         });
}

FastEvaluationManager* instance = nullptr;

bool InstanceStopRequested() {
  return instance != nullptr && instance->GetStopRequest();
}

}  // namespace

FastEvaluationManager& FastEvaluationManager::Init(const std::string& inspectorBlacklist,
                                                   bool startPaused) {
  if (instance != nullptr)
    throw ExceptionPL(U8("QueryManager already initialized"));
  instance = new FastEvaluationManager(GetIOManToCtrlManQueue(), inspectorBlacklist, startPaused);
  instance->Launch();
  return *instance;
}

FastEvaluationManager& FastEvaluationManager::The() {
  if (instance == nullptr)
    throw ExceptionPL(U8("QueryManager not initialized yet"));
  return *instance;
}

bool FastEvaluationManager::IsInitialized() {
  return instance != nullptr;
}

void FastEvaluationManager::Destroy() {
  if (instance == nullptr)
    return;
  instance->Shutdown(30);
  // A thread that did not stop in time keeps its manager: freeing it under the thread
  // would be worse than the leak.
  if (instance->IsShutdownDone())
    delete instance;
  instance = nullptr;
}

FastEvaluationManager::FastEvaluationManager(UIDataQueue& log,
                                             const std::string& inspectorBlacklist,
                                             bool startPaused)
    : BackgroundWorker(startPaused),
      log_(log),
      blacklist_(inspectorBlacklist),
      reporter_([this](const std::string& text, bool debug) { debug ? Debug(text) : Log(text); },
                &InstanceStopRequested) {
  coprocess_.programArguments = {"-qc"};
  coprocess_.responseTimeout = 60000;
  coprocess_.setChildIdleTimeout(600000);
}

FastEvaluationManager::~FastEvaluationManager() {
  if (!IsShutdownDone())
    Shutdown(30);
}

void FastEvaluationManager::Configure(const QueryManagerConfiguration& configuration) {
  configuration_ = configuration;
  coprocess_.programPath = configuration.coprocessProgram;
  coprocess_.setChildIdleTimeout(configuration.idleTimeoutMs);
}

void FastEvaluationManager::Notify(std::uint32_t queryId, std::uint32_t operatorId) {
  ControlCommand command(static_cast<ClientCommandID>(kQueryCommand), queryId, operatorId);
  queue_.WriteMessage(std::make_unique<UIControlCommandData>(command));
}

bool FastEvaluationManager::QueriesWaiting() {
  return busy_.load() > 0 || queue_.Size() > 0;
}

std::list<FastQuery> FastEvaluationManager::TakeFinishedClientQueries() {
  std::list<FastQuery> finished;
  base::CheckedHold hold(clientLock_);
  finished.swap(finished_);
  return finished;
}

void FastEvaluationManager::ReportFinishedClientQueries() {
  std::list<FastQuery> finished = TakeFinishedClientQueries();
  if (finished.empty())
    return;
  ++busy_;
  try {
    for (const FastQuery& query : finished) {
      if (!reporter_.Send(query, configuration_.report))
        Log("Query with id " + std::to_string(query.id) +
            " completed the processing, but an error occurred");
    }
  } catch (...) {
    Log("Failure processing a message");
  }
  --busy_;
}

namespace {

std::uint64_t NowMs() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

}  // namespace

std::uint32_t FastEvaluationManager::DoClientQueryWork(std::uint32_t sliceMs) {
  const std::uint64_t started = NowMs();
  auto elapsed = [&] { return static_cast<std::uint32_t>(NowMs() - started); };
  {
    base::CheckedHold hold(clientLock_);
    if (!pending_.empty()) {
      pending_.front().phase = 0;
      inProgress_.splice(inProgress_.end(), pending_, pending_.begin());
    }
  }
  if (inProgress_.empty())
    return elapsed();
  FastQuery& q = inProgress_.front();
  const std::string ids = std::to_string(q.id);
  try {
    if (q.phase == 0) {
      std::vector<QuestionAnswer> partial;
      const bool done = ProcessClientQuery(partial, sliceMs, true);
      accumulated_.insert(accumulated_.end(), partial.begin(), partial.end());
      if (!done)
        return elapsed();
      q.answers = std::move(accumulated_);
      accumulated_.clear();
      bool error = false;
      const bool notApplicable =
          JudgeApplicability(ids, q.answers, error) != Answered || q.answers.empty();
      if (notApplicable) {
        Log(error ? "Query with id " + ids +
                        " is not applicable because of an error in the applicability relevance"
                  : "Query with id " + ids + " is not applicable");
        inProgress_.pop_front();
        savedApplicability_.clear();
        savedQuestions_.clear();
        return elapsed();
      }
      q.phase = 1;
      q.answers.clear();
    }
    if (elapsed() > sliceMs)
      return elapsed();
    if (q.phase == 1) {
      std::vector<QuestionAnswer> partial;
      const bool done = ProcessClientQuery(partial, sliceMs, false);
      accumulated_.insert(accumulated_.end(), partial.begin(), partial.end());
      if (!done)
        return elapsed();
      q.answers = std::move(accumulated_);
      accumulated_.clear();
      CloseClientQuery();
    }
  } catch (...) {
    const std::string text = "An error has occurred while processing query with id " + ids;
    Log(text);
    QuestionAnswer failed;
    failed.values.emplace_back(true, text);
    q.answers = {failed};
    CloseClientQuery();
  }
  return elapsed();
}

bool FastEvaluationManager::ProcessClientQuery(std::vector<QuestionAnswer>& answers,
                                               std::uint32_t sliceMs, bool applicability) {
  FastQuery& q = inProgress_.front();
  const std::uint32_t maxSeconds = q.IsForMasterOperator() ? configuration_.masterMaxQuerySeconds
                                                           : configuration_.otherMaxQuerySeconds;
  try {
    if (!clientEvaluator_)
      throw ExceptionPL(U8("no evaluation context for queries"));
    // Over the action site's map, with no content item current: what the background
    // evaluation happens to be reading does not leak into the answers.
    Site* actionSite = NeighbourServices::The().GetActionSite();
    if (actionSite == nullptr)
      throw ExceptionPL(U8("no action site to evaluate the query in"));
    NewEvaluationContext scope(actionSite->GetSiteMap(), kNoSiteIndex, false);
    // The lists are used up expression by expression; the saved copies make the query whole
    // again when it closes.
    if (savedApplicability_.empty() && savedQuestions_.empty()) {
      savedApplicability_ = q.applicability;
      savedQuestions_ = q.questions;
    }
    // An inspector still running when the query's time is up is interrupted.
    TimingInspectorInterrupterPortSetTimer limit(TimeInterval::Second() *
                                                 static_cast<std::int64_t>(maxSeconds));
    // One process-table pass per call: every expression of it sees the same snapshot.
    UpdateClientProcessTable(false);
    const bool encode = ClientTranscode().RequiredForReportAndUTF8();
    const std::string title =
        (applicability ? "Applicability Evaluation of query " : "Question Evaluation of query ") +
        std::to_string(q.id);
    CpuBudget& budget = budget_ != nullptr ? *budget_ : ClientCpuBudget::The();
    std::vector<std::string>& work = applicability ? q.applicability : q.questions;
    // The slice is tested before each expression, so each call evaluates at least one.
    const std::uint64_t startedMs = NowMs();
    while (!work.empty()) {
      if (NowMs() - startedMs > sliceMs)
        return false;
      budget.Balance();
      QuestionAnswer answer;
      {
        ClientContentEvaluationTimer timer(View(title), U8(kClientContextName));
        answer = clientEvaluator_(work.front(), encode);
      }
      if (!answer.values.empty() && answer.values.back().first)
        Debug(answer.values.back().second);
      work.erase(work.begin());
      answers.push_back(std::move(answer));
    }
    return true;
  } catch (...) {
    const std::string error = ErrorText(std::current_exception());
    Debug("Query id " + std::to_string(q.id) + " failed with error: " + error);
    QuestionAnswer failed;
    failed.values.emplace_back(true, error);
    answers.push_back(failed);
    return true;
  }
}

void FastEvaluationManager::CloseClientQuery() {
  FastQuery& q = inProgress_.front();
  q.phase = 2;
  q.applicability = savedApplicability_;
  q.questions = savedQuestions_;
  {
    base::CheckedHold hold(clientLock_);
    finished_.push_back(q);
  }
  inProgress_.pop_front();
  savedApplicability_.clear();
  savedQuestions_.clear();
  accumulated_.clear();
}

void FastEvaluationManager::Log(const std::string& text) {
  log_.WriteMessage(std::make_unique<UILogData>(View(text), false));
}

void FastEvaluationManager::Debug(const std::string& text) {
  log_.WriteMessage(std::make_unique<UILogData>(View(text), true));
}

void FastEvaluationManager::StopCheck() const {
  if (GetStopRequest())
    throw InterruptWorkException();
}

std::uint32_t FastEvaluationManager::SleepLogic() const {
  std::uint32_t (*source)() = powerState_.load();
  return source && source() != 0 ? 1000 : 100;
}

std::uint32_t FastEvaluationManager::DoWork() {
  std::unique_ptr<UIData> record = queue_.Take();
  if (!record) {
    ReportFinishedClientQueries();
    return SleepLogic();
  }
  ++busy_;
  try {
    ProcessMessage(std::move(record));
  } catch (const VantelInterruptedException&) {
    Log("Query processing interrupted by an high priority event");
  } catch (const InterruptWorkException&) {
    Log("Query processing interrupted by an high priority event. Vantel has been stopped");
  } catch (const DebuggableException& e) {
    Log("Failure processing a message: " + StringOf(e.uwhat()));
  } catch (...) {
    Log("Failure processing a message");
  }
  --busy_;
  return 0;
}

void FastEvaluationManager::NotifyShutdownRequested() {
  Debug("FastEvaluationManager requested to shutdown");
  coprocess_.RequestStop();
}

void FastEvaluationManager::NotifyPauseRequested() {
  Debug("FastEvaluationManager requested to pause");
  coprocess_.RequestStop();
}

void FastEvaluationManager::SetPausedFlag(bool paused) {
  if (paused)
    coprocess_.reset();
  BackgroundWorker::SetPausedFlag(paused);
}

void FastEvaluationManager::ProcessMessage(std::unique_ptr<UIData> record) {
  if (record->GetKind() != UIData::ControlCommandRecord) {
    Log("The Query thread received an unexpected notification");
    return;
  }
  const auto* data = dynamic_cast<const UIControlCommandData*>(record.get());
  if (data == nullptr) {
    Log("The Query thread received a malformed command");
    return;
  }
  const std::uint32_t id = data->command.argument1;
  const std::uint32_t op = data->command.argument2;
  const std::string ids = std::to_string(id);
  const std::string account = "__op_" + std::to_string(op);
  const auto& admins = configuration_.administrators;
  if (op != 0 && std::find(admins.begin(), admins.end(), account) == admins.end()) {
    Debug("Query with id " + ids + " not executed because " + account +
          " is not a Master Operator or he has no management rights");
    return;
  }
  if (recent_.SkipDuplicate(id)) {
    Log("Skipping processing query id " + ids);
    return;
  }
  StopCheck();
  Log("Starting processing query id " + ids);
  FastQuery query;
  query.id = id;
  if (!RetrieveQuery(query)) {
    Log("Unable to retrieve query with id " + ids);
    return;
  }
  StopCheck();
  ProcessQueryResult result = ProcessQuery(query);
  StopCheck();
  if (result == Answered || result == AnsweredWithErrors) {
    if (!reporter_.Send(query, configuration_.report))
      result = result == Answered ? AnsweredNotSent : AnsweredWithErrorsNotSent;
  }
  if (result == ClientContext)
    return;
  StopCheck();
  switch (result) {
    case NotAuthorized:
      Debug("Query with id " + ids +
            " not executed because the issuer is not a Master Operator "
            "or he has no management rights");
      break;
    case NotApplicable:
      Log("Query with id " + ids + " is not applicable");
      break;
    case ApplicabilityFailed:
      Log("Query with id " + ids +
          " is not applicable because of an error in the applicability relevance");
      break;
    case Answered:
      Log("Successfully completed processing query with id " + ids);
      break;
    case AnsweredWithErrors:
      Log("Query with id " + ids + " completed the processing, but an error occurred");
      break;
    case AnsweredNotSent:
      Log("Query with id " + ids + " completed the processing, but the report has not been sent");
      break;
    case AnsweredWithErrorsNotSent:
      Log("Query with id " + ids +
          " completed the processing, but an error occurred. The report has not been sent");
      break;
    case ClientContext:
      break;
  }
}

bool FastEvaluationManager::RetrieveQuery(FastQuery& query) {
  URLBuilder builder{URL(View(configuration_.relayUrl))};
  builder.Path("/retrieve-query-content");
  builder.Query(View("query-id=" + std::to_string(query.id)));
  const URL url = builder.Finish();
  const FileLocation target = configuration_.storageFolder.Child(U8("__query.tmp"));
  DEVuvaziHeaderHandler headers;
  headers.watched[0] = CopiedUString<UTF8>(U8("x-velkor-devuvazi-status:"));
  AuthenticationHandler authentication;
  authentication.credentials = configuration_.report.credentials;
  std::uint64_t bytes = 0;
  const TransportStatus status = Transport::GetURL(url, target, bytes, headers, authentication,
                                                   HttpProgressCallback(), &InstanceStopRequested);
  if (!status.GetSuccess() || StringOf(headers.values[0].Ref()) != "1")
    return false;
  if (!configuration_.mastheadSignatures)
    throw ExceptionPL(U8("no masthead signatures to check queries with"));
  FastQuestionSignaturePolicy policy;
  policy.SetKeys(*configuration_.mastheadSignatures);
  policy.IgnoreTimeErrors();
  try {
    ReadQueryMessageFile(target, policy, query);
  } catch (...) {
    try {
      ForceNonexistence(target);
    } catch (...) {
      // Best-effort removal on the failure path; the failure is passed on.
    }
    throw;
  }
  ForceNonexistence(target);
  return true;
}

FastEvaluationManager::ProcessQueryResult FastEvaluationManager::JudgeApplicability(
    const std::string& ids, const std::vector<QuestionAnswer>& clauses, bool& anyError) {
  // Every clause is judged and logged; the last that fails decides between the two outcomes.
  ProcessQueryResult result = Answered;
  for (const QuestionAnswer& clause : clauses) {
    if (clause.values.size() == 1 && !clause.values[0].first) {
      if (!EqualsTrueIgnoringCase(clause.values[0].second)) {
        Debug("Query id " + ids +
              " is not relevant because the relevance condition does not evaluate to true");
        result = NotApplicable;
      }
    } else if (clause.values.size() == 1) {
      Debug("Query id " + ids +
            " is not relevant because the applicability relevance returned an error");
      result = ApplicabilityFailed;
      anyError = true;
    } else {
      Debug("Query id " + ids + " is not relevant because the relevance condition returned " +
            std::to_string(clause.values.size()) + " results");
      result = ApplicabilityFailed;
      anyError = true;
    }
  }
  return result;
}

FastEvaluationManager::ProcessQueryResult FastEvaluationManager::ProcessQuery(FastQuery& query) {
  const bool master = query.IsForMasterOperator();
  const auto& admins = configuration_.administrators;
  if (!master && std::find(admins.begin(), admins.end(), query.issuerName) == admins.end())
    return NotAuthorized;
  StopCheck();
  const std::string ids = std::to_string(query.id);
  if (query.IsForLocalClient()) {
    base::CheckedHold hold(clientLock_);
    pending_.push_back(query);
    return ClientContext;
  }
  ProcessQueryResult result = Answered;
  if (!query.applicability.empty()) {
    std::vector<QuestionAnswer> clauses;
    SubmitQuestions(query.id, query.applicability, master, clauses);
    bool anyError = false;
    result = JudgeApplicability(ids, clauses, anyError);
  }
  if (result == Answered) {
    StopCheck();
    std::vector<QuestionAnswer> answers;
    if (SubmitQuestions(query.id, query.questions, master, answers))
      result = AnsweredWithErrors;
    query.answers = std::move(answers);
  }
  return result;
}

std::string FastEvaluationManager::Ask(const std::string& request) {
  try {
    std::size_t at = 0;
    do {
      const std::size_t n = std::min(kChunk, request.size() - at);
      switch (coprocess_.GetChildState()) {
        case ChildWorker::Manager::NoChild:
          Debug("Query - VANTEL is not running, starting it.");
          break;
        case ChildWorker::Manager::ChildRunning:
          Debug("Query - VANTEL is already up and running, reusing the process.");
          break;
        case ChildWorker::Manager::Disconnected:
          Debug("Query - VANTEL seems to be disconnected. Need to restart it");
          break;
      }
      coprocess_.sendRequestData(reinterpret_cast<const unsigned char*>(request.data()) + at, n,
                                 at + n == request.size());
      at += n;
    } while (at < request.size());
    if (!coprocess_.fetchResponseData())
      throw VantelChildError("from: PARENT type: no response from child");
    std::string text;
    do {
      const std::vector<unsigned char>& chunk = coprocess_.peekResponseData();
      text.append(chunk.begin(), chunk.end());
    } while (coprocess_.fetchResponseData());
    refusedProgram_.clear();
    return text;
  } catch (const ChildWorker::UntrustedProgram& e) {
    coprocess_.reset();
    if (e.debugInfo != refusedProgram_)
      Log("Not starting the query program " + coprocess_.programPath + ": " + e.debugInfo);
    refusedProgram_ = e.debugInfo;
    throw VantelChildError(e.toString());
  } catch (const ChildWorker::ErrorWithDebugInfo& e) {
    coprocess_.reset();
    if (GetStopRequest())
      throw VantelInterruptedException();
    throw VantelChildError(e.toString());
  } catch (const ChildWorker::Error&) {
    coprocess_.reset();
    if (GetStopRequest())
      throw VantelInterruptedException();
    throw VantelChildError("channel failure");
  }
}

bool FastEvaluationManager::SubmitQuestions(std::uint32_t queryId,
                                            const std::vector<std::string>& expressions,
                                            bool master, std::vector<QuestionAnswer>& answers) {
  QueryRequest request;
  request.workTime = configuration_.workTimeMs;
  request.sleepTime = configuration_.sleepTimeMs;
  request.interruptSeconds = configuration_.interruptSeconds;
  request.maximumQueryTime =
      master ? configuration_.masterMaxQuerySeconds : configuration_.otherMaxQuerySeconds;
  request.inspectorBlacklist = blacklist_;
  bool anyError = false;
  for (const std::string& expression : expressions) {
    StopCheck();
    coprocess_.responseTimeout = std::uint64_t(request.maximumQueryTime) * 1000 + 10000;
    request.question = expression;
    QuestionAnswer answer;
    try {
      if (ParseQueryAnswer(Ask(EncodeQueryRequest(request)),
                           ClientTranscode().RequiredForReportAndUTF8(), answer))
        anyError = true;
    } catch (...) {
      Debug("Query id " + std::to_string(queryId) +
            " failed with error: " + ErrorText(std::current_exception()));
      answer.values.emplace_back(true, kFailureAnswer);
      anyError = true;
    }
    answers.push_back(std::move(answer));
  }
  return anyError;
}

QuestionAnswer EvaluateInAgentContext(const std::string& expression, bool encodeHigh) {
  QuestionAnswer answer;
  StringGuardReceiver receiver(AdviceListReceiver::context);
  unsigned char buffer[1024];
  ExpressionMessageMaker messages(buffer, buffer + sizeof buffer);
  ConstData typeName;
  TimeInterval elapsed;
  bool failed = !RelevanceSubstitution::EvaluateRelevanceAsString(
      View(expression), receiver, typeName, elapsed, messages, nullptr);
  if (!failed) {
    try {
      const bool plural = receiver.evaluator.Plural();
      const void* v = receiver.evaluator.FirstValue();
      if (v == nullptr)
        answer.values.emplace_back(false, "");
      for (; v != nullptr; v = plural ? receiver.evaluator.NextValue() : nullptr) {
        const inspector_string& text = *static_cast<const inspector_string*>(v);
        answer.values.emplace_back(
            false, PercentEncodeAnswer(std::string(text.Begin(), text.End()), encodeHigh));
      }
    } catch (const CannotEvaluateNow&) {
      // Not this expression's error: the whole phase ends.
      throw;
    } catch (...) {
      messages.HandleEvaluationException();
      failed = true;
    }
  }
  if (failed) {
    const ConstData message = messages.Text();
    answer.values.emplace_back(
        true,
        PercentEncodeAnswer("Error: " + std::string(reinterpret_cast<const char*>(message.Start()),
                                                    message.Length()),
                            encodeHigh));
  }
  return answer;
}

}  // namespace orv::queries

/*
 * Works through one compliance request at a time in short steps, driven by repeated DoWork calls,
 * and exchanges requests and answers with a polling thread object. An Open request either offers
 * an action id or has its document parsed, waits for the gather and evaluation it asked for, and
 * then has its items evaluated one by one. Results collect in one response, which goes to the
 * thread object at the end. An exception that reaches DoWork drops the run and becomes a negative
 * code. The processing and waiting flags tell the next step where to go on.
 */
#include "agent/compliance/compliance_manager.h"

#include <chrono>

#include "agent/telemetry/evaluation_timer.h"
#include "foundation/files/file_errors.h"
#include "agent/telemetry/byte_text.h"

using namespace orv::telemetry;
using namespace orv::network;
using namespace orv::file_inspectors;
using namespace orv::http;
using namespace orv::base;
using namespace orv::files;
using namespace orv::xml;

namespace orv::compliance {

namespace {

// Shares of the progress scale used up before the first item: flags 1 and 2 together take 60 and
// leave 40 for the items. The 50 is shown while an action id waits to be fetched.
constexpr std::uint32_t kGatherFlagPercent = 20;
constexpr std::uint32_t kEvaluateAllFlagPercent = 40;
constexpr std::uint32_t kEvaluateActionPercent = 50;

bool Is(UStringRef<UTF8> name, const char* literal) {
  return BytesOf(name) == literal;
}

// Blanks skipped; any other non-digit, no digit or a value above 4294967295 gives 0.
std::uint32_t PointersToUint32(const std::string& text) {
  std::uint64_t value = 0;
  bool digit = false;
  for (char c : text) {
    if (c == ' ')
      continue;
    if (c < '0' || c > '9')
      return 0;
    digit = true;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Tested after every digit, so value is at most 4294967295 before the next multiplication and
    // the 64-bit sum cannot overflow, however long the text is.
    if (value > 0xFFFFFFFFull)
      return 0;
  }
  return digit ? static_cast<std::uint32_t>(value) : 0;
}

class SliceWatch {
 public:
  TimeInterval Elapsed() const {
    return TimeInterval(std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::steady_clock::now() - start_)
                            .count());
  }

 private:
  // Time runs from the construction of the object. The steady clock keeps changes of the system
  // time out of the measurement.
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace

ComplianceEnvironment::~ComplianceEnvironment() = default;

// The worker is built from thread_, so thread_ has to be declared before worker_ in the class. Run
// comes in the body, when all members exist.
ClientAPIManager::ClientAPIManager(ComplianceEnvironment& environment, ComplianceFolders folders,
                                   std::uint32_t pollingMilliseconds, std::function<bool()> killed)
    : environment_(environment),
      thread_(new ClientAPIThread(std::move(folders), pollingMilliseconds, std::move(killed))),
      worker_(thread_) {
  worker_.Run();
}

ClientAPIManager::~ClientAPIManager() {
  thread_->Stop();  // the worker's own reference keeps it alive until it has ended
}

bool ClientAPIManager::HasWork() {
  return processing_ || thread_->HasNewRequest();
}

// Reset leaves request_ as it was, so its flags mean something only while processing_ is set. Flag
// 4 marks a request as not fast.
bool ClientAPIManager::IsProcessingRequestFast() const {
  return processing_ && (request_.flags & 4) == 0;
}

// Hands the id out once. The cleared id is what tells DoWork that the action was taken, so a call
// made just to look would complete the request too early.
std::uint32_t ClientAPIManager::GetPendingActionID() {
  const std::uint32_t id = pendingActionId_;
  pendingActionId_ = 0;
  return id;
}

void ClientAPIManager::UpdatePollingIntervalMilliseconds(std::uint32_t ms) {
  thread_->SetPollingIntervalMilliseconds(ms);
}

void ClientAPIManager::Pause() {
  thread_->Pause();
}

void ClientAPIManager::Resume() {
  thread_->Resume();
}

// Leaves request_, the cursor and the item counters alone; an Open sets those it needs again. It
// does not touch thread_ either, so the caller reports the percentage or the error.
void ClientAPIManager::Reset() {
  waitingForActionManager_ = false;
  pendingActionId_ = 0;
  response_.Reset();
  parser_.reset();
  processing_ = false;
  waitingForGather_ = false;
  waitingForEvaluation_ = false;
  evaluationDone_ = false;
  baseline_ = false;
  filesMissing_ = false;
  flagPercent_ = 0;
  changeCount_ = 0;
}

// Rethrows the current exception to sort it by type, so it may be called only while a catch
// handler is active; elsewhere the bare throw would terminate the process. Types without a handler
// of their own give -21.
void ClientAPIManager::HandleErrors() {
  std::int32_t code = -21;
  try {
    throw;
  } catch (const ClientComplianceResponseReadFailure&) {
    code = -10;
  } catch (const ClientComplianceDocReadFailure&) {
    code = -11;
  } catch (const ClientComplianceDocBadDocumentType&) {
    code = -12;
  } catch (const ClientComplianceDocNoSuchSite&) {
    code = -13;
  } catch (const ClientComplianceChangingConditions&) {
    code = -22;
  } catch (const FileNotFoundError&) {
    code = -14;
  } catch (const DirectoryNotFoundError&) {
    code = -23;
  } catch (const FileLockError&) {
    code = -24;
  } catch (const FilePermissionError&) {
    code = -25;
  } catch (const FileIOError&) {
    code = -19;
  } catch (...) {
    code = -21;
  }
  thread_->SetError(code);
}

// Looks for a new request first, so a Close or Open replaces a run in progress. A step that takes
// a request does no item work; that begins with the next call. Returns the time used.
TimeInterval ClientAPIManager::DoWork(TimeInterval slice) {
  const SliceWatch watch;
  ClientComplianceRequest request;
  if (thread_->GetNewRequest(request)) {
    if (request.type == ClientComplianceType::Close) {
      environment_.DebugLine("ClientAPIManager: Compliance Request: Close");
      Reset();
      thread_->SetProgressPercent(0);
    } else if (request.type == ClientComplianceType::Open) {
      environment_.DebugLine("ClientAPIManager: Compliance Request: Open");
      Reset();
      request_ = request;
      parser_ = std::make_unique<ComplianceXMLParser>();
      thread_->SetProgressPercent(0);
      try {
        Open();
      } catch (...) {
        // Clears whatever Open had set before it failed. The exception stays current until this
        // handler ends, so HandleErrors can still rethrow it.
        Reset();
        HandleErrors();
      }
    }
    return watch.Elapsed();
  }
  if (!processing_)
    return watch.Elapsed();
  if (waitingForActionManager_) {
    // A document text of "17" gives id 17: progress stays at 50 until GetPendingActionID takes it,
    // and the next step completes the request. A text that converts to 0 completes at the first
    // step.
    if (pendingActionId_ != 0) {
      thread_->SetProgressPercent(kEvaluateActionPercent);
    } else {
      waitingForActionManager_ = false;
      thread_->SetProgressPercent(100);
      processing_ = false;
      response_.progressState = 1;
      thread_->SetCompleteResponse(response_);
    }
    return watch.Elapsed();
  }
  try {
    if (waitingForGather_) {
      if (environment_.GatherAllPending())
        return watch.Elapsed();
      thread_->SetProgressPercent(kGatherFlagPercent);
      waitingForGather_ = false;
    }
    if (waitingForEvaluation_) {
      if (!evaluationDone_)
        return watch.Elapsed();
      // With flags 1 and 2 the progress goes from 20 to 60 here; with flag 2 alone it goes to 40.
      thread_->SetProgressPercent(flagPercent_);
      waitingForEvaluation_ = false;
    }
    // Taken once, after both waits, so that changes made by the requested gather and evaluation do
    // not count against the run.
    if (baseline_) {
      baseline_ = false;
      changeCount_ = environment_.ContentChangeCount();
      filesMissing_ = environment_.ContentFilesMissing();
    }
    ProcessSome(slice - watch.Elapsed());
  } catch (...) {
    Reset();
    HandleErrors();
  }
  return watch.Elapsed();
}

void ClientAPIManager::Open() {
  // With flag 8 the document field holds an id, not a file name. Nothing is parsed and flags 1 and
  // 2 have no effect; the cursor stays unset, which is why DoWork must not reach ProcessSome for
  // such a request.
  if ((request_.flags & 8) != 0) {
    pendingActionId_ = PointersToUint32(BytesOf(request_.document.Ref()));
    waitingForActionManager_ = true;
    processing_ = true;
    return;
  }
  ParseDocument();
  processing_ = true;
  if ((request_.flags & 1) != 0) {
    waitingForGather_ = true;
    environment_.RequestGatherAll();
    flagPercent_ += kGatherFlagPercent;
  }
  if ((request_.flags & 2) != 0) {
    waitingForEvaluation_ = true;
    environment_.RestartEvaluation((request_.flags & 4) != 0);
    flagPercent_ += kEvaluateAllFlagPercent;
  }
}

void ClientAPIManager::ParseDocument() {
  const std::string url = BytesOf(request_.url.Ref());
  const std::optional<FileLocation> folder = environment_.ComplianceFolder(url);
  if (!folder)
    throw ClientComplianceDocNoSuchSite();
  // One name inside the compliance folder: nothing that leads elsewhere.
  const std::string name = BytesOf(request_.document.Ref());
  // A refused name is answered with -14, the same as a file that does not exist.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos)
    throw FileNotFoundError();
  baseline_ = true;
  ParseXMLFile(*parser_, folder->Child(request_.document.Ref()));
  // Tested before the root, because a document that breaks off may already have one. An open
  // element ends as -10, no root as -11 and another root name as -12.
  if (!parser_->OpenElements().empty())
    throw ClientComplianceResponseReadFailure();
  const XMLElementPL* root = parser_->Root();
  if (root == nullptr)
    throw ClientComplianceDocReadFailure();
  if (!Is(root->Name(), "ORVClientComplianceDocument"))
    throw ClientComplianceDocBadDocumentType();
  const std::list<XMLElementPL>& children = parser_->Root()->GetElementList();
  // Counted ahead because the progress needs the total; children with other names are left out of
  // it.
  itemCount_ = 0;
  for (const XMLElementPL& child : children)
    if (Is(child.Name(), "ComplianceItem"))
      ++itemCount_;
  itemOrdinal_ = 0;
  // Points into the tree that parser_ owns, so it is valid only as long as that parser is kept.
  cursor_ = children.begin();
}

void ClientAPIManager::ProcessSome(TimeInterval slice) {
  const SliceWatch watch;
  const std::string url = BytesOf(request_.url.Ref());
  // Looked up again in each step, since the site may have gone since the request was opened; the
  // run then ends with -13.
  if (!environment_.ComplianceFolder(url))
    throw ClientComplianceDocNoSuchSite();
  if (parser_ == nullptr || parser_->Root() == nullptr)
    throw ClientComplianceDocReadFailure();
  // Checked before every item and before completing, not only once per step: results taken
  // across a change of the content would not belong together.
  auto checkConditions = [&] {
    if (filesMissing_ || environment_.ContentChangeCount() != changeCount_)
      throw ClientComplianceChangingConditions();
  };
  const std::list<XMLElementPL>& children = parser_->Root()->GetElementList();
  for (;;) {
    checkConditions();
    // Tested before the time, so a finished list completes even with no time left. The reset frees
    // the tree that children refers to, hence the return without another look at it.
    if (cursor_ == children.end()) {
      parser_.reset();
      processing_ = false;
      response_.progressState = 1;
      thread_->SetCompleteResponse(response_);
      return;
    }
    // Time is checked only between items, so a long evaluation can run past the slice.
    if (watch.Elapsed() > slice)
      return;
    environment_.Balance();
    const XMLElementPL& child = *cursor_;
    ++cursor_;
    if (!Is(child.Name(), "ComplianceItem"))
      continue;
    ++itemOrdinal_;
    EvaluateItem(child);
    // With 60 used by the flags and four items, the first gives 60 + 40 * 1 / 4 = 70 and the last
    // 100, held at 99 until the conditions have been checked once more and the response is handed
    // over.
    const std::uint32_t done =
        flagPercent_ + (100 - flagPercent_) * itemOrdinal_ / (itemCount_ == 0 ? 1 : itemCount_);
    thread_->SetProgressPercent(done < 99 ? done : 99);
  }
}

// A repeated field overrides the earlier one and a missing one stays empty. Each value becomes its
// own response item with the same time and texts; no value and no failure adds nothing.
void ClientAPIManager::EvaluateItem(const XMLElementPL& item) {
  std::string designator, expression, description, comment;
  for (const XMLElementPL& field : item.GetElementList()) {
    const UStringRef<UTF8> name = field.Name();
    if (Is(name, "Designator"))
      designator = BytesOf(field.GetText());
    else if (Is(name, "Expression"))
      expression = BytesOf(field.GetText());
    else if (Is(name, "Description"))
      description = BytesOf(field.GetText());
    else if (Is(name, "Comment"))
      comment = BytesOf(field.GetText());
  }
  ComplianceItemResult result;
  try {
    ClientContentEvaluationTimer timer(U8("Compliance Designator"), RefOf(designator));
    result = environment_.Evaluate(BytesOf(request_.url.Ref()), expression);
  } catch (const ComplianceCannotEvaluateNow&) {
    // Unlike the failures below, this one ends the whole run, with -22.
    throw ClientComplianceChangingConditions();
  } catch (...) {
    // An item that cannot be evaluated at all is passed over; the others go on.
    return;
  }
  const std::string time =
      std::to_string(result.time.Microseconds() < 0 ? 0 : result.time.Microseconds());
  for (const std::string& value : result.values)
    response_.Add(RefOf(designator), RefOf(value), RefOf(result.typeName), RefOf(time),
                  RefOf(description), RefOf(comment));
  // Values obtained before the failure are kept, and the error follows them as one more item.
  if (result.failed)
    response_.Add(RefOf(designator), RefOf("Error: " + result.message), U8("<error>"), RefOf(time),
                  RefOf(description), RefOf(comment));
}

}  // namespace orv::compliance

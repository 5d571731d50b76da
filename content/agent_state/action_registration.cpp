// The vocabulary of actions (action.h), in registration order. An action's state changes as
// the engine works, so nothing here is reused by fingerprint except what depends only on
// its object, "action", which depends on the global dependency "CurrentAction", and a site's
// relevant offers, which follow its content items.
#include "content/agent_state/action.h"
#include "content/agent_state/pragle.h"
#include "content/agent_state/result_form.h"
#include "content/agent_state/site.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/global_dependencies.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/reflection_support.h"

using namespace orv::file_inspectors;
using namespace orv::values;
using namespace orv::relevance_engine;
using namespace orv::types;

namespace orv::agent_state {

namespace {

using A = action;
using S = inspector_string;
using T = moment;
using B = boolean;
using I = integer;
using Offers = relevant_offer_action_iterator;
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;
constexpr FingerprintFunction unknown = nullptr;

DependencyNode currentActionDependency("CurrentAction", &FingerprintCurrentAction);
Type<A, FingerprintingChoice::None> actionType;
NamedProperty<A, S, S> parameter("parameter", "parameters",
                                 &TestedNamedOf<S, S, A, &ActionParameter>, unknown);
NamedGlobalProperty<S, S> currentParameter("parameter", "parameters",
                                           &TestedNamed<S, S, &CurrentActionParameter>, unknown);
// Which offers are relevant follows the site's items, as the content items' lists do.
IteratedPropertyOf<Offers, site, A> relevantOffers("relevant offer action",
                                                   "relevant offer actions", &Offers::First,
                                                   &Offers::Next, &DependsOnPragles);
IteratedPropertyOf<action_header_iterator, A, pragle_header> headers("header", "headers",
                                                                     &action_header_iterator::First,
                                                                     &action_header_iterator::Next,
                                                                     depends);
IteratedPropertyByIndexOf<action_header_iterator, A, pragle_header, S> namedHeaders(
    "header", "headers", &action_header_iterator::FirstNamed, &action_header_iterator::NextNamed,
    depends);
GlobalProperty<A> currentAction("action", "actions", &Tested<A, &CurrentActionOfWorld>,
                                &DependsOn<currentActionDependency>);
GlobalProperty<A> activeAction("active action", "active actions", &Tested<A, &ActiveActionOfWorld>,
                               unknown);
NumberedGlobalProperty<A> actionById("action", "actions", &ActionByIdOfWorld, unknown);
Property<A, I> id("id", "ids", &ActionId, unknown);
Property<A, I> constraint("constraint", "constraints", &ActionConstraint, unknown);
Property<A, I> systemConstraint("system constraint", "system constraints", &ActionSystemConstraint,
                                unknown);
Property<A, I> firstActiveCount("first active count", "first active counts",
                                &ActionFirstActiveCount, depends);
Property<A, I> activeCount("active count", "active counts", &ActionActiveCount, depends);
Property<A, I> activeLineNumber("active line number", "active line numbers",
                                &ActionActiveLineNumber, unknown);
Property<A, I> lastActiveLineNumber("last active line number", "last active line numbers",
                                    &ActionLastActiveLineNumber, unknown);
Property<A, I> originPragleId("origin pragle id", "origin pragle ids", &ActionOriginPragleId,
                              unknown);
Property<A, B> constrained("constrained", "constraineds", &ActionConstrained, unknown);
Property<A, B> pending("pending", "pendings", &ActionPending, unknown);
Property<A, B> waitingForDownload("waiting for download", "waiting for downloads",
                                  &ActionWaitingForDownload, unknown);
Property<A, B> active("active", "actives", &ActionActive, unknown);
Property<A, B> pendingRestart("pending restart", "pending restarts", &ActionPendingRestart,
                              unknown);
Property<A, B> pendingLogin("pending login", "pending logins", &ActionPendingLogin, unknown);
Property<A, B> groupLeader("group leader", "group leaders", &ActionGroupLeader, unknown);
Property<A, B> offer("offer", "offers", &ActionOffer, unknown);
Property<A, B> offerAccepted("offer accepted", "offer accepteds", &ActionOfferAccepted, unknown);
Property<A, I> persistentConstraint("persistent constraint", "persistent constraints",
                                    &ActionPersistentConstraint, unknown);
Property<A, T> pendingTime("pending time", "pending times", &ActionPendingTime, unknown);
Property<A, T> completeTime("complete time", "complete times", &ActionCompleteTime, unknown);
Property<A, T> activeStartTime("active start time", "active start times", &ActionActiveStartTime,
                               unknown);
Property<A, T> lastActiveTime("last active time", "last active times", &ActionLastActiveTime,
                              unknown);
Property<A, T> lastChangeTime("last change time", "last change times", &ActionLastChangeTime,
                              unknown);
Property<A, I> downloadFailure("download failure", "download failures", &ActionDownloadFailure,
                               unknown);
Property<A, I> exitCode("exit code", "exit codes", &ActionExitCode, unknown);
Property<A, S> status("status", "statuss", &ActionStatusString, unknown);
Cast<A, S> asString("string", &ActionAsString, unknown);

}  // namespace

}  // namespace orv::agent_state

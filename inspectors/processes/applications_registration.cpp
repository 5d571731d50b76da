// The vocabulary of running and recent applications (applications.h), in registration
// order. Every result depends on the process table: its change count is fingerprinted.
#include "inspectors/processes/applications.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/reflection_support.h"

using namespace orv::file_inspectors;
using namespace orv::relevance_engine;
using namespace orv::types;

namespace orv::processes {

namespace {

using A = application;
using S = inspector_string;

NamedGlobalProperty<A, S> runningApplication("running application", "running applications",
                                             &RunApp_of, &DependsOnProcessTable);
NamedGlobalProperty<A, S> recentApplication("recent application", "recent applications",
                                            &RecentApp_of, &DependsOnProcessTable);
IteratedPropertyOfWorld<running_app_iterator, A> runningApplications("running application",
                                                                     "running applications",
                                                                     &running_app_iterator::First,
                                                                     &running_app_iterator::Next,
                                                                     &DependsOnProcessTable);
IteratedPropertyOfWorld<recent_app_iterator, A> recentApplications("recent application",
                                                                   "recent applications",
                                                                   &recent_app_iterator::First,
                                                                   &recent_app_iterator::Next,
                                                                   &DependsOnProcessTable);

}  // namespace

}  // namespace orv::processes

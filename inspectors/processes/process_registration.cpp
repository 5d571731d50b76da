// The vocabulary of processes (process.h), in registration order. The lists of the world,
// the image file and the arguments read the machine anew, so they carry no fingerprint;
// the other properties depend on the value alone.
#include "inspectors/processes/process.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/reflection_support.h"

using namespace orv::network;
using namespace orv::file_inspectors;
using namespace orv::relevance_engine;
using namespace orv::types;

namespace orv::processes {

namespace {

using P = process;
using S = inspector_string;
constexpr FingerprintFunction UnknownDependency = nullptr;
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;

Type<P, FingerprintingChoice::None> process_type;
NamedGlobalProperty<P, integer> numberedProcess("process", "processes", &numberedprocess_of_world,
                                                UnknownDependency);
IteratedPropertyOfWorld<process_iterator, P> processIterator("process", "processes",
                                                             &process_iterator::First,
                                                             &process_iterator::Next,
                                                             UnknownDependency);
IteratedPropertyByIndexOfWorld<namedprocess_iterator, P, S> namedProcessIterator(
    "process", "processes", &namedprocess_iterator::First, &namedprocess_iterator::Next,
    UnknownDependency);
Property<P, S> nameOfProcess("name", "names", &name_of_process, depends);
Property<P, integer> pidOfProcess("pid", "pids", &pid_of_process, depends);
Property<P, integer> idOfProcess("id", "ids", &pid_of_process, depends);
Property<P, integer> processIdOfProcess("process id", "process ids", &pid_of_process, depends);
Property<P, integer> parentIdOfProcess("ppid", "ppids", &ppid_of_process, depends);
Property<P, tem_user> userOfProcess("user", "users", &user_of_process, depends);
Property<P, tem_user> euserOfProcess("effective user", "effective users", &euser_of_process,
                                     depends);
Property<P, file> imageFile("image file", "image files", &image_file_of_process, UnknownDependency);
IteratedPropertyOf<cmd_line_arg_iterator, P, S> cmdLineArgsOfProcess("command line argument",
                                                                     "command line arguments",
                                                                     &cmd_line_arg_iterator::First,
                                                                     &cmd_line_arg_iterator::Next,
                                                                     UnknownDependency);
NumberedProperty<P, S> numberedCmdLineArgOfProcess("command line argument",
                                                   "command line arguments",
                                                   &cmd_line_arg_of_process, UnknownDependency);
Property<P, environment> environmentOfProcess("environment", "environments",
                                              &environment_of_process, depends);

}  // namespace

}  // namespace orv::processes

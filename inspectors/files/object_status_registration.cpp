// The Unix properties of filesystem objects (object_status.h): one line per registration,
// in registration order. They read the machine; only the link count is registered as a
// function of its object alone.
#include "inspectors/files/object_status.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"

using namespace orv::values;
using namespace orv::relevance_engine;

namespace orv::file_inspectors {

namespace {

using FO = filesystem_object;
using S = inspector_string;
using I = integer;
using B = boolean;
// Shared by the properties below apart from the link count, so a change here alters the dependency
// of them all.
constexpr FingerprintFunction machine = UnknownDependency;
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;

// These objects are constructed during static initialisation, in the order written, which keeps
// the registration order. The expression text is the first string for one value and the second for
// the plural.
Property<FO, moment> modified("modification time", "modification times", &ModificationTime,
                              machine);
Property<FO, moment> accessed("accessed time", "accessed times", &AccessedTime, machine);
// This is st_ctim, the last change of the status, which chmod or a new hard link also moves; it is
// not a creation time.
Property<FO, moment> changed("change time", "change times", &ChangeTime, machine);
Property<FO, S> userName("user name", "user names", &UserName, machine);
// Without an entry this fails with the UnixGroupOfFileError text, whereas "user name" then has no
// value.
Property<FO, S> groupName("group name", "group names", &GroupName, machine);
Property<FO, I> uid("uid", "uids", &UID, machine);
Property<FO, I> gid("gid", "gids", &GID, machine);
// Yields a mode value, so an expression can go on to ask for its text, its octal form or its
// masks.
Property<FO, mode> modeOf("mode", "modes", &Mode, machine);
Property<FO, B> userRead("user read", "user reads", &UserRead, machine);
Property<FO, B> userWrite("user write", "user writes", &UserWrite, machine);
Property<FO, B> userExecute("user execute", "user executes", &UserExecute, machine);
Property<FO, B> groupRead("group read", "group reads", &GroupRead, machine);
Property<FO, B> groupWrite("group write", "group writes", &GroupWrite, machine);
Property<FO, B> groupExecute("group execute", "group executes", &GroupExecute, machine);
Property<FO, B> otherRead("other read", "other reads", &OtherRead, machine);
Property<FO, B> otherWrite("other write", "other writes", &OtherWrite, machine);
Property<FO, B> otherExecute("other execute", "other executes", &OtherExecute, machine);
Property<FO, B> setuid("setuid", "setuids", &SetUID, machine);
Property<FO, B> setgid("setgid", "setgids", &SetGID, machine);
// The masks of an object are integers: mode 4750 gives 7, 5 and 0 for user, group and other.
Property<FO, I> userMask("user mask", "user masks", &UserMask, machine);
Property<FO, I> groupMask("group mask", "group masks", &GroupMask, machine);
Property<FO, I> otherMask("other mask", "other masks", &OtherMask, machine);
Property<FO, I> linkCount("link count", "link counts", &LinkCount, depends);
Property<FO, B> hasExtendedAcl("has extended acl", "has extended acls", &HasExtendedAcl, machine);

}  // namespace

}  // namespace orv::file_inspectors

#include "inspectors/system/smf_wrapper.h"

#include <gtest/gtest.h>

#include <fstream>
#include <new>
#include <string>

#include "testing/foundation/test_support.h"
#include "testing/inspectors/smf_fixtures.h"

namespace orv::system {

using namespace orv::base;

namespace {

using namespace SolSCF;
namespace R = SmfRepository;

const char kTree[] =
    "service net/web\n"
    "pg general framework\n"
    "property entity_stability astring Unstable\n"
    "instance default\n"
    "pg general framework 1\n"
    "property enabled boolean true\n"
    "property several count 1 2\n"
    "property none astring\n"
    "pg \"\" nameless\n"
    "snapshot running\n"
    "level\n"
    "pg start method\n"
    "property exec astring \"/bin/web -d\"\n"
    "level\n"
    "pg options application\n"
    "service empty\n";

class SmfWrapper : public ::testing::Test {
 protected:
  void TearDown() override {
    EXPECT_EQ(Handle::s_refcount, 0);
    EXPECT_EQ(Handle::s_handle, nullptr);
  }

  SharingPtr<Service> NamedService(const SharingPtr<LocalScope>& scope, const char* name) {
    SharingPtr<Service> s = Service::create(scope, true);
    EXPECT_FALSE(getNamedService(*scope, name, *s));
    return s;
  }
  SharingPtr<Instance> Default(const SharingPtr<LocalScope>& scope) {
    SharingPtr<Instance> i = Instance::create(scope, true);
    EXPECT_FALSE(getNamedInstance(*NamedService(scope, "net/web"), "default", *i));
    return i;
  }

  InstalledSmfTree root_{kTree};
};

TEST_F(SmfWrapper, NoTreeIsAnOpenErrorTriedAgainAtTheNextCall) {
  SetSmfRepositoryRoot(root_.File("later"));
  EXPECT_THROW(LocalScope::create(true), SCF_APIOpenError);
  EXPECT_EQ(Handle::s_refcount, 0);
  ASSERT_EQ(RunCommand("mkdir " + root_.File("later")), 0);
  SharingPtr<LocalScope> scope = LocalScope::create(true);
  SharingPtr<Service> s = Service::create(scope, true);
  EXPECT_TRUE(getNamedService(*scope, "net/web", *s));  // the new tree is empty
}

TEST_F(SmfWrapper, TreeTakenAwayIsNoLibrary) {
  SharingPtr<LocalScope> held = LocalScope::create(true);
  SharingPtr<Service> s = NamedService(held, "net/web");
  ASSERT_EQ(RunCommand("rm -r " + root_.Path()), 0);
  held = SharingPtr<LocalScope>();
  EXPECT_EQ(getName(*s), "net/web");  // bound before: the tree as it was read
  s = SharingPtr<Service>();
  EXPECT_THROW(LocalScope::create(true), SCF_APIOpenError);
  ASSERT_EQ(RunCommand("mkdir " + root_.Path()), 0);  // for the folder's own clean-up
}

TEST_F(SmfWrapper, DefaultFoldersAreNotOnThisMachine) {
  SetSmfRepositoryRoot("");
  EXPECT_THROW(SCF_API::the(), SCF_APIOpenError);
}

TEST_F(SmfWrapper, EmptySlotIsASymbolError) {
  ScopedScfSymbol gone(SCF_API::scf_iter_instance_pgs_typed_composed, nullptr);
  EXPECT_THROW(SCF_API::the(), SCF_APISymError);
  EXPECT_THROW(LocalScope::create(true), SCF_APISymError);
}

TEST_F(SmfWrapper, ScopesShareOneHandle) {
  SharingPtr<LocalScope> first = LocalScope::create(true);
  R::scf_handle_t* handle = Handle::s_handle;
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(Handle::s_refcount, 1);
  SharingPtr<LocalScope> second = LocalScope::create(true);
  EXPECT_EQ(Handle::s_handle, handle);
  EXPECT_EQ(Handle::s_refcount, 2);
  first = SharingPtr<LocalScope>();
  EXPECT_EQ(Handle::s_refcount, 1);
  EXPECT_EQ(Handle::s_handle, handle);
  // A wrapper keeps its scope, and so the handle, after the caller's scope is gone.
  SharingPtr<Service> s = NamedService(second, "net/web");
  second = SharingPtr<LocalScope>();
  EXPECT_EQ(Handle::s_refcount, 1);
  EXPECT_EQ(getName(*s), "net/web");
  s = SharingPtr<Service>();
  EXPECT_EQ(Handle::s_refcount, 0);
  EXPECT_EQ(Handle::s_handle, nullptr);
  SharingPtr<LocalScope> again = LocalScope::create(true);
  EXPECT_NE(Handle::s_handle, nullptr);
  EXPECT_EQ(Handle::s_refcount, 1);
}

TEST_F(SmfWrapper, FailedBindLeavesNoHandle) {
  root_.Add("zz-broken", "service bad:name\n");
  SharingPtr<LocalScope> held;
  try {
    held = LocalScope::create(true);
    FAIL() << "bound a broken tree";
  } catch (const HandleBindError& e) {
    EXPECT_EQ(e.errorCode(), R::SCF_ERROR_BACKEND_ACCESS);
    EXPECT_EQ(e.failingCall(), SCF_API::scf_handle_bind);
    EXPECT_EQ(ErrorText(e),
              "Error in SCF library call scf_handle_bind(): repository tree unreadable");
  }
  EXPECT_EQ(Handle::s_handle, nullptr);
  EXPECT_EQ(Handle::s_refcount, 0);
  // With a live scope, a failing second scope leaves the count as it was.
  ASSERT_EQ(RunCommand("rm " + root_.File("zz-broken")), 0);
  SharingPtr<LocalScope> live = LocalScope::create(true);
  auto failScope = +[](R::scf_handle_t*, const char*, R::scf_scope_t*) {
    R::SetError(R::SCF_ERROR_NOT_BOUND);
    return -1;
  };
  {
    ScopedScfSymbol swap = ScopedScfSymbol::Replace<SCF_API::scf_handle_get_scope>(failScope);
    EXPECT_THROW(LocalScope::create(true), HandleGetScopeError);
  }
  EXPECT_EQ(Handle::s_refcount, 1);
}

TEST_F(SmfWrapper, CreateErrorHasNoLibraryText) {
  auto noHandle = +[](R::scf_version_t) -> R::scf_handle_t* {
    R::SetError(R::SCF_ERROR_NO_MEMORY);  // not read: the class does not read the code
    return nullptr;
  };
  ScopedScfSymbol swap = ScopedScfSymbol::Replace<SCF_API::scf_handle_create>(noHandle);
  try {
    LocalScope::create(true);
    FAIL();
  } catch (const HandleCreateError& e) {
    EXPECT_EQ(ErrorText(e), "Error in SCF library call scf_handle_create()");
    EXPECT_EQ(e.errorCode(), 1000);
  }
  EXPECT_EQ(Handle::s_refcount, 0);
}

TEST_F(SmfWrapper, ErrorsNameTheirCalls) {
  R::SetError(R::SCF_ERROR_NOT_FOUND);
  PGGetParentServiceError parent;
  EXPECT_EQ(parent.failingCall(), SCF_API::scf_pg_get_parent_service);
  EXPECT_EQ(ErrorText(parent),
            "Error in SCF library call scf_pg_get_parent_service(): entity not found");
  ValueGetTimeError time;
  EXPECT_EQ(time.failingCall(), SCF_API::scf_value_get_time);
  EXPECT_EQ(ErrorText(time), "Error in SCF library call scf_value_get_time(): entity not found");
  EXPECT_EQ(time.errorCode(), R::SCF_ERROR_NOT_FOUND);
  ValueTypeError type;
  EXPECT_EQ(ErrorText(type), "Error in SCF library call scf_value_type()");
  EXPECT_EQ(type.errorCode(), 1000);
}

TEST_F(SmfWrapper, OutOfMemoryLeavesAsBadAlloc) {
  R::SetError(R::SCF_ERROR_NO_MEMORY);
  EXPECT_THROW(PlatformError::check(IterNextValueError()), std::bad_alloc);
  R::SetError(R::SCF_ERROR_NOT_FOUND);
  EXPECT_NO_THROW(PlatformError::check(IterNextValueError()));
  EXPECT_NO_THROW(PlatformError::check(ValueTypeError()));
  auto noMemory = +[](const R::scf_scope_t*, const char*, R::scf_service_t*) {
    R::SetError(R::SCF_ERROR_NO_MEMORY);
    return -1;
  };
  ScopedScfSymbol swap = ScopedScfSymbol::Replace<SCF_API::scf_scope_get_service>(noMemory);
  SharingPtr<LocalScope> scope = LocalScope::create(true);
  SharingPtr<Service> s = Service::create(scope, true);
  EXPECT_THROW(getNamedService(*scope, "net/web", *s), std::bad_alloc);
}

TEST_F(SmfWrapper, NamedFetchesAnswerAbsentOrFill) {
  SharingPtr<LocalScope> scope = LocalScope::create(true);
  SharingPtr<Service> s = Service::create(scope, true);
  EXPECT_TRUE(getNamedService(*scope, "net/none", *s));
  EXPECT_FALSE(getNamedService(*scope, "net/web", *s));
  EXPECT_EQ(getName(*s), "net/web");
  EXPECT_EQ(getFMRI(*s), "svc:/net/web");
  // The target stays usable after an absent answer.
  EXPECT_TRUE(getNamedService(*scope, "net/none", *s));
  EXPECT_FALSE(getNamedService(*scope, "empty", *s));
  EXPECT_EQ(getName(*s), "empty");

  SharingPtr<Instance> i = Default(scope);
  EXPECT_EQ(getFMRI(*i), "svc:/net/web:default");
  SharingPtr<Instance> none = Instance::create(scope, true);
  EXPECT_TRUE(getNamedInstance(*NamedService(scope, "net/web"), "other", *none));

  SharingPtr<PropertyGroup> pg = PropertyGroup::create(scope, true);
  EXPECT_FALSE(getNamedPG(*i, "general", *pg));
  EXPECT_EQ(getType(*pg), "framework");
  EXPECT_EQ(getFlags(*pg), 1u);
  EXPECT_EQ(getFMRI(*pg), "svc:/net/web:default/:properties/general");
  EXPECT_TRUE(getNamedPG(*i, "start", *pg));  // only in the snapshot
  SharingPtr<Property> p = Property::create(scope, true);
  EXPECT_FALSE(getNamedPG(*i, "general", *pg));
  EXPECT_FALSE(getNamedProperty(*pg, "enabled", *p));
  EXPECT_EQ(getFMRI(*p), "svc:/net/web:default/:properties/general/enabled");
  EXPECT_TRUE(getNamedProperty(*pg, "disabled", *p));

  SharingPtr<PropertyGroup> spg = PropertyGroup::create(scope, true);
  EXPECT_FALSE(getNamedPG(*NamedService(scope, "net/web"), "general", *spg));
  EXPECT_EQ(getFMRI(*spg), "svc:/net/web/:properties/general");
  EXPECT_EQ(getFlags(*spg), 0u);
}

TEST_F(SmfWrapper, EmptyNameComesBackEmpty) {
  SharingPtr<LocalScope> scope = LocalScope::create(true);
  SharingPtr<PropertyGroup> pg = PropertyGroup::create(scope, true);
  ASSERT_FALSE(getNamedPG(*Default(scope), "", *pg));
  EXPECT_EQ(getName(*pg), "");
  EXPECT_EQ(getType(*pg), "nameless");
}

TEST_F(SmfWrapper, SnapshotLevelsAndParents) {
  SharingPtr<LocalScope> scope = LocalScope::create(true);
  SharingPtr<Instance> i = Default(scope);
  SharingPtr<Snapshot> snap = Snapshot::create(scope, true);
  EXPECT_TRUE(getNamedSnapshot(*i, "initial", *snap));
  ASSERT_FALSE(getNamedSnapshot(*i, "running", *snap));
  EXPECT_EQ(getName(*snap), "running");
  SharingPtr<Snaplevel> base = Snaplevel::create(scope, true);
  ASSERT_FALSE(getBaseSnaplevel(*snap, *base));
  SharingPtr<PropertyGroup> pg = PropertyGroup::create(scope, true);
  ASSERT_FALSE(getNamedPG(*base, "start", *pg));
  EXPECT_TRUE(getNamedPG(*base, "options", *pg));
  SharingPtr<Snaplevel> next = Snaplevel::create(scope, true);
  ASSERT_FALSE(getNextSnaplevel(*base, *next));
  SharingPtr<PropertyGroup> options = PropertyGroup::create(scope, true);
  EXPECT_FALSE(getNamedPG(*next, "options", *options));
  SharingPtr<Snaplevel> after = Snaplevel::create(scope, true);
  EXPECT_TRUE(getNextSnaplevel(*next, *after));

  // A level's group has a level for parent, no service and no instance.
  EXPECT_TRUE(hasParentSnaplevel(*pg));
  EXPECT_FALSE(hasParentService(*pg));
  EXPECT_FALSE(hasParentInstance(*pg));
  SharingPtr<Service> s = Service::create(scope, true);
  EXPECT_TRUE(getParentService(*pg, *s));
  SharingPtr<Snaplevel> level = Snaplevel::create(scope, true);
  EXPECT_FALSE(getParentSnaplevel(*pg, *level));

  SharingPtr<PropertyGroup> ipg = PropertyGroup::create(scope, true);
  ASSERT_FALSE(getNamedPG(*i, "general", *ipg));
  EXPECT_TRUE(hasParentInstance(*ipg));
  EXPECT_FALSE(hasParentService(*ipg));
  SharingPtr<Instance> parent = Instance::create(scope, true);
  EXPECT_FALSE(getParentInstance(*ipg, *parent));
  EXPECT_EQ(getFMRI(*parent), "svc:/net/web:default");

  getParent(*snap, *parent);
  EXPECT_EQ(getFMRI(*parent), getFMRI(*i));
  getParent(*i, *s);
  EXPECT_EQ(getName(*s), "net/web");
}

TEST_F(SmfWrapper, ParentOfAnotherErrorThrows) {
  SharingPtr<LocalScope> scope = LocalScope::create(true);
  SharingPtr<PropertyGroup> pg = PropertyGroup::create(scope, true);
  ASSERT_FALSE(getNamedPG(*NamedService(scope, "net/web"), "general", *pg));
  EXPECT_TRUE(hasParentService(*pg));
  auto broken = +[](const R::scf_propertygroup_t*, R::scf_service_t*) {
    R::SetError(R::SCF_ERROR_CONNECTION_BROKEN);
    return -1;
  };
  ScopedScfSymbol swap = ScopedScfSymbol::Replace<SCF_API::scf_pg_get_parent_service>(broken);
  SharingPtr<Service> s = Service::create(scope, true);
  EXPECT_THROW(getParentService(*pg, *s), PGGetParentServiceError);
  EXPECT_THROW(hasParentService(*pg), PGGetParentServiceError);
}

TEST_F(SmfWrapper, GetValueFailsForNoneAndSeveral) {
  SharingPtr<LocalScope> scope = LocalScope::create(true);
  SharingPtr<PropertyGroup> pg = PropertyGroup::create(scope, true);
  ASSERT_FALSE(getNamedPG(*Default(scope), "general", *pg));
  SharingPtr<Value> v = Value::create(scope, true);
  for (const char* name : {"several", "none"}) {
    SharingPtr<Property> p = Property::create(scope, true);
    ASSERT_FALSE(getNamedProperty(*pg, name, *p));
    EXPECT_THROW(getValue(*p, *v), PropertyGetValueError) << name;
  }
  SharingPtr<Property> enabled = Property::create(scope, true);
  ASSERT_FALSE(getNamedProperty(*pg, "enabled", *enabled));
  EXPECT_NO_THROW(getValue(*enabled, *v));
}

std::int64_t g_limitCalls = 0;

TEST_F(SmfWrapper, FailedLimitIsAskedAgainAndThenKept) {
  g_limitCalls = 0;
  auto flaky = +[](std::uint32_t code) -> ssize_t {
    if (++g_limitCalls == 1) {
      R::SetError(R::SCF_ERROR_INVALID_ARGUMENT);
      return -1;
    }
    return R::scf_limit(code);
  };
  ScopedScfSymbol swap = ScopedScfSymbol::Replace<SCF_API::scf_limit>(flaky);
  EXPECT_THROW(TmpStringBuf::maxNameLen(), LimitError);
  EXPECT_EQ(TmpStringBuf::maxNameLen(), 119);
  EXPECT_EQ(TmpStringBuf::maxNameLen(), 119);
  EXPECT_EQ(g_limitCalls, 2);
  EXPECT_EQ(TmpStringBuf::typeToBufSize(TmpStringBuf::kName), 120u);
  EXPECT_EQ(TmpStringBuf::typeToBufSize(TmpStringBuf::kValue), 4096u);
  EXPECT_EQ(g_limitCalls, 3);
}

// The library's full length may exceed the buffer; the text is what the buffer holds.
TEST_F(SmfWrapper, LongTextIsCutToTheBuffer) {
  auto longName = +[](const R::scf_service_t*, char* buf, size_t size) -> ssize_t {
    std::string text(500, 'x');
    std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(buf, text.data(), n);
    buf[n] = '\0';
    return static_cast<ssize_t>(text.size());
  };
  SharingPtr<LocalScope> scope = LocalScope::create(true);
  SharingPtr<Service> s = NamedService(scope, "net/web");
  ScopedScfSymbol swap = ScopedScfSymbol::Replace<SCF_API::scf_service_get_name>(longName);
  EXPECT_EQ(getName(*s), std::string(119, 'x'));
}

TEST_F(SmfWrapper, Examples) {
  SharingPtr<LocalScope> scope = SolSCF::LocalScope::create(true);
  auto service = SolSCF::ObjWrapper<SolSCF::ServiceTraits>::create(scope, true);
  ASSERT_FALSE(SolSCF::getNamedService(*scope, "net/web", *service));
  EXPECT_EQ(SolSCF::getFMRI(*service), "svc:/net/web");
}

}  // namespace

}  // namespace orv::system

#include "inspectors/system/smf_iterators.h"

#include <gtest/gtest.h>

#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "testing/foundation/test_support.h"
#include "testing/inspectors/smf_fixtures.h"

using namespace orv::values;
using namespace orv::base;

namespace orv::system {

namespace {

using namespace SolSCF;
namespace R = SmfRepository;

const char kTree[] =
    "service net/web\n"
    "pg general framework\n"
    "pg config application\n"
    "instance default\n"
    "pg general framework\n"
    "property b boolean true false\n"
    "property c count 18446744073709551615\n"
    "property i integer -9223372036854775808\n"
    "property t time -5.25\n"
    "property a astring \"two words\"\n"
    "property u ustring caf\xc3\xa9\n"
    "property h hostname host.example\n"
    "property o opaque 00ff\n"
    "property e astring\n"
    "snapshot running\n"
    "level\n"
    "pg start method\n"
    "level\n"
    "pg stop method\n"
    "pg options application\n"
    "instance second\n"
    "service empty\n";

class SmfIterators : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.Add("zz-tree", "service later\n");
    scope_ = LocalScope::create(true);
  }
  void TearDown() override {
    scope_ = SharingPtr<LocalScope>();
    EXPECT_EQ(Handle::s_refcount, 0);
  }

  SharingPtr<Service> Web() {
    SharingPtr<Service> s = Service::create(scope_, true);
    EXPECT_FALSE(getNamedService(*scope_, "net/web", *s));
    return s;
  }
  SharingPtr<Instance> Default() {
    SharingPtr<Instance> i = Instance::create(scope_, true);
    EXPECT_FALSE(getNamedInstance(*Web(), "default", *i));
    return i;
  }
  SharingPtr<Property> Prop(const char* name) {
    SharingPtr<PropertyGroup> pg = PropertyGroup::create(scope_, true);
    EXPECT_FALSE(getNamedPG(*Default(), "general", *pg));
    SharingPtr<Property> p = Property::create(scope_, true);
    EXPECT_FALSE(getNamedProperty(*pg, name, *p));
    return p;
  }
  std::vector<SharingPtr<Value>> Values(const char* name) {
    IteratorWrapper<ValueOfPropertyIteratorTraits> walk;
    walk.init(scope_, Prop(name), true);
    std::vector<SharingPtr<Value>> values;
    for (;;) {
      SharingPtr<Value> v = Value::create(scope_, true);
      if (!walk.next(*v))
        return values;
      values.push_back(v);
    }
  }

  // The names of every child of one walk.
  template <class Traits>
  std::vector<std::string> Names(const SharingPtr<typename Traits::Parent>& parent) {
    IteratorWrapper<Traits> walk;
    walk.init(scope_, parent, true);
    std::vector<SharingPtr<typename Traits::Child>> children;
    for (;;) {
      auto child = Traits::Child::create(scope_, true);
      if (!walk.next(*child))
        break;
      children.push_back(child);
    }
    // Read after the walk: each child keeps its own object.
    std::vector<std::string> names;
    for (const auto& c : children)
      names.push_back(getName(*c));
    return names;
  }

  InstalledSmfTree root_{kTree};
  SharingPtr<LocalScope> scope_;
};

using List = std::vector<std::string>;

TEST_F(SmfIterators, EveryWalkInTreeOrder) {
  EXPECT_EQ(Names<ServiceIteratorTraits>(scope_), (List{"net/web", "empty", "later"}));
  EXPECT_EQ(Names<InstanceOfServiceIteratorTraits>(Web()), (List{"default", "second"}));
  EXPECT_EQ(Names<PropertyGroupOfServiceIteratorTraits>(Web()), (List{"general", "config"}));
  EXPECT_EQ(Names<PropertyGroupOfInstanceIteratorTraits>(Default()), (List{"general"}));
  EXPECT_EQ(Names<SnapshotOfInstanceIteratorTraits>(Default()), (List{"running"}));
  EXPECT_EQ(Names<PropertyOfPropertyGroupIteratorTraits>([&] {
              SharingPtr<PropertyGroup> pg = PropertyGroup::create(scope_, true);
              EXPECT_FALSE(getNamedPG(*Default(), "general", *pg));
              return pg;
            }()),
            (List{"b", "c", "i", "t", "a", "u", "h", "o", "e"}));
  SharingPtr<Snapshot> snap = Snapshot::create(scope_, true);
  ASSERT_FALSE(getNamedSnapshot(*Default(), "running", *snap));
  SharingPtr<Snaplevel> base = Snaplevel::create(scope_, true);
  ASSERT_FALSE(getBaseSnaplevel(*snap, *base));
  SharingPtr<Snaplevel> next = Snaplevel::create(scope_, true);
  ASSERT_FALSE(getNextSnaplevel(*base, *next));
  EXPECT_EQ(Names<PropertyGroupOfSnaplevelIteratorTraits>(base), (List{"start"}));
  EXPECT_EQ(Names<PropertyGroupOfSnaplevelIteratorTraits>(next), (List{"stop", "options"}));
}

TEST_F(SmfIterators, ParentWithoutChildrenEndsAtOnce) {
  SharingPtr<Service> empty = Service::create(scope_, true);
  ASSERT_FALSE(getNamedService(*scope_, "empty", *empty));
  EXPECT_TRUE(Names<InstanceOfServiceIteratorTraits>(empty).empty());
  EXPECT_TRUE(Names<PropertyGroupOfServiceIteratorTraits>(empty).empty());
  EXPECT_TRUE(Values("e").empty());
}

int g_nextCalls = 0;

TEST_F(SmfIterators, NextAfterTheEndAsksTheLibraryAgain) {
  g_nextCalls = 0;
  auto counted = +[](R::scf_iter_t* iter, R::scf_instance_t* out) {
    ++g_nextCalls;
    return R::scf_iter_next_instance(iter, out);
  };
  ScopedScfSymbol swap = ScopedScfSymbol::Replace<SCF_API::scf_iter_next_instance>(counted);
  IteratorWrapper<InstanceOfServiceIteratorTraits> walk;
  walk.init(scope_, Web(), true);
  SharingPtr<Instance> i = Instance::create(scope_, true);
  EXPECT_TRUE(walk.next(*i));
  EXPECT_TRUE(walk.next(*i));
  EXPECT_FALSE(walk.next(*i));
  EXPECT_FALSE(walk.next(*i));
  EXPECT_EQ(g_nextCalls, 4);
  EXPECT_EQ(walk.state(), IteratorHelper::kStarted);
  // Starting again resets the library's iterator: the walk begins from the first child.
  walk.checkStateBeforeStart();
  walk.doStart();
  EXPECT_TRUE(walk.next(*i));
  EXPECT_EQ(getName(*i), "default");
}

TEST_F(SmfIterators, MisuseIsAnInternalError) {
  IteratorWrapper<InstanceOfServiceIteratorTraits> walk;
  SharingPtr<Instance> i = Instance::create(scope_, true);
  try {
    walk.next(*i);
    FAIL();
  } catch (const InspectorInternalError& e) {
    EXPECT_EQ(ErrorText(e), "Inspector internal error (file: c/SolSCF line: 304)");
  }
  try {
    walk.checkStateBeforeStart();
    FAIL();
  } catch (const InspectorInternalError& e) {
    EXPECT_EQ(ErrorText(e), "Inspector internal error (file: c/SolSCF line: 279)");
  }
}

TEST_F(SmfIterators, FailedStartFailsTheWalk) {
  auto broken = +[](R::scf_iter_t*, const R::scf_service_t*) {
    R::SetError(R::SCF_ERROR_CONNECTION_BROKEN);
    return -1;
  };
  IteratorWrapper<InstanceOfServiceIteratorTraits> walk;
  {
    ScopedScfSymbol swap = ScopedScfSymbol::Replace<SCF_API::scf_iter_service_instances>(broken);
    try {
      walk.init(scope_, Web(), true);
      FAIL();
    } catch (const IterServiceInstancesError& e) {
      EXPECT_EQ(ErrorText(e),
                "Error in SCF library call scf_iter_service_instances(): "
                "connection to repository broken");
    }
  }
  EXPECT_EQ(walk.state(), IteratorHelper::kFailed);
  SharingPtr<Instance> i = Instance::create(scope_, true);
  try {
    walk.next(*i);
    FAIL();
  } catch (const InspectorInternalError& e) {
    EXPECT_EQ(ErrorText(e), "Inspector internal error (file: c/SolSCF line: 307)");
  }
  try {
    walk.checkStateBeforeStart();
    FAIL();
  } catch (const InspectorInternalError& e) {
    EXPECT_EQ(ErrorText(e), "Inspector internal error (file: c/SolSCF line: 282)");
  }
  // A new init starts afresh.
  walk.init(scope_, Web(), true);
  EXPECT_TRUE(walk.next(*i));
}

TEST_F(SmfIterators, StartOutOfMemoryIsBadAlloc) {
  auto noMemory = +[](R::scf_iter_t*, const R::scf_scope_t*) {
    R::SetError(R::SCF_ERROR_NO_MEMORY);
    return -1;
  };
  ScopedScfSymbol swap = ScopedScfSymbol::Replace<SCF_API::scf_iter_scope_services>(noMemory);
  IteratorWrapper<ServiceIteratorTraits> walk;
  EXPECT_THROW(walk.init(scope_, scope_, true), std::bad_alloc);
  EXPECT_EQ(walk.state(), IteratorHelper::kFailed);
}

TEST_F(SmfIterators, FailedNextFailsTheWalk) {
  auto broken = +[](R::scf_iter_t*, R::scf_service_t*) {
    R::SetError(R::SCF_ERROR_CONNECTION_BROKEN);
    return -1;
  };
  IteratorWrapper<ServiceIteratorTraits> walk;
  walk.init(scope_, scope_, true);
  SharingPtr<Service> s = Service::create(scope_, true);
  {
    ScopedScfSymbol swap = ScopedScfSymbol::Replace<SCF_API::scf_iter_next_service>(broken);
    EXPECT_THROW(walk.next(*s), IterNextServiceError);
  }
  EXPECT_THROW(walk.next(*s), InspectorInternalError);
}

TEST_F(SmfIterators, IterCreateErrorLeavesItNotInitialised) {
  auto none = +[](R::scf_handle_t*) -> R::scf_iter_t* {
    R::SetError(R::SCF_ERROR_NO_MEMORY);
    return nullptr;
  };
  IteratorWrapper<ServiceIteratorTraits> walk;
  walk.init(scope_, scope_, true);
  ScopedScfSymbol swap = ScopedScfSymbol::Replace<SCF_API::scf_iter_create>(none);
  // The code is not read for this call: the class itself, not bad_alloc.
  EXPECT_THROW(walk.init(scope_, scope_, true), IterCreateError);
  EXPECT_EQ(walk.state(), IteratorHelper::kNotInitialised);
  EXPECT_EQ(walk.iterator(), nullptr);
}

TEST_F(SmfIterators, ValueAccessors) {
  std::vector<SharingPtr<Value>> b = Values("b");
  ASSERT_EQ(b.size(), 2u);
  EXPECT_TRUE(getBoolean(*b[0]));
  EXPECT_FALSE(getBoolean(*b[1]));
  EXPECT_EQ(getType(*b[0]), R::SCF_TYPE_BOOLEAN);
  EXPECT_EQ(getCount(*Values("c")[0]), 18446744073709551615ull);
  EXPECT_EQ(getInteger(*Values("i")[0]), INT64_MIN);
  std::int64_t seconds = 0;
  std::int32_t nanos = 0;
  getTime(*Values("t")[0], seconds, nanos);
  EXPECT_EQ(seconds, -6);
  EXPECT_EQ(nanos, 750000000);
  EXPECT_EQ(getAString(*Values("a")[0]), "two words");
  EXPECT_EQ(getUString(*Values("u")[0]), "caf\xc3\xa9");
  EXPECT_EQ(getAString(*Values("u")[0]), "caf\xc3\xa9");
  EXPECT_EQ(getUString(*Values("h")[0]), "host.example");
  EXPECT_EQ(getType(*Values("h")[0]), R::SCF_TYPE_HOSTNAME);
  EXPECT_EQ(getType(*Prop("o")), R::SCF_TYPE_OPAQUE);
  // Reading a value as another type is the accessor's error.
  EXPECT_THROW(getCount(*b[0]), ValueGetCountError);
  EXPECT_THROW(getUString(*Values("a")[0]), ValueGetUStringError);
  EXPECT_THROW(getAString(*Values("o")[0]), ValueGetAStringError);
  EXPECT_THROW(getTime(*Values("i")[0], seconds, nanos), ValueGetTimeError);
  // A value never filled.
  SharingPtr<Value> unset = Value::create(scope_, true);
  EXPECT_THROW(getType(*unset), ValueTypeError);
  EXPECT_THROW(getInteger(*unset), ValueGetIntegerError);
}

TEST_F(SmfIterators, BooleanByteTwoIsTrue) {
  auto two = +[](const R::scf_value_t*, std::uint8_t* out) {
    *out = 2;
    return 0;
  };
  SharingPtr<Value> v = Values("b")[1];
  ScopedScfSymbol swap = ScopedScfSymbol::Replace<SCF_API::scf_value_get_boolean>(two);
  EXPECT_TRUE(getBoolean(*v));
}

TEST_F(SmfIterators, BaseTypes) {
  struct Case {
    R::scf_type_t type;
    R::scf_type_t base;
  } cases[] = {
      {R::SCF_TYPE_BOOLEAN, R::SCF_TYPE_BOOLEAN}, {R::SCF_TYPE_COUNT, R::SCF_TYPE_COUNT},
      {R::SCF_TYPE_OPAQUE, R::SCF_TYPE_OPAQUE},   {R::SCF_TYPE_USTRING, R::SCF_TYPE_ASTRING},
      {R::SCF_TYPE_FMRI, R::SCF_TYPE_ASTRING},    {R::SCF_TYPE_NET_ADDR_V6, R::SCF_TYPE_ASTRING},
  };
  for (const Case& c : cases)
    EXPECT_EQ(getBaseType(c.type), c.base) << c.type;
  EXPECT_THROW(getBaseType(static_cast<R::scf_type_t>(7)), TypeBaseTypeError);
}

TEST(SmfTypeNames, Table) {
  struct Case {
    int code;
    const char* text;
  } cases[] = {
      {0, "SCF_TYPE_INVALID"},
      {1, "SCF_TYPE_BOOLEAN"},
      {2, "SCF_TYPE_COUNT"},
      {3, "SCF_TYPE_INTEGER"},
      {4, "SCF_TYPE_TIME"},
      {5, "SCF_TYPE_ASTRING"},
      {6, "SCF_TYPE_OPAQUE"},
      {100, "SCF_TYPE_USTRING"},
      {200, "SCF_TYPE_URI"},
      {201, "SCF_TYPE_FMRI"},
      {300, "SCF_TYPE_HOST"},
      {301, "SCF_TYPE_HOSTNAME"},
      {302, "SCF_TYPE_NET_ADDR_V4"},
      {303, "SCF_TYPE_NET_ADDR_V6"},
      {7, "UNKNOWN"},
      {99, "UNKNOWN"},
      {202, "UNKNOWN"},
      {304, "UNKNOWN"},
      {-1, "UNKNOWN"},
  };
  for (const Case& c : cases)
    EXPECT_STREQ(typeAsString(static_cast<R::scf_type_t>(c.code)), c.text) << c.code;
}

// A value taken from a walk stays valid after the walk and its iterator are gone.
TEST_F(SmfIterators, Examples) {
  SharingPtr<Service> kept;
  {
    SolSCF::IteratorWrapper<SolSCF::ServiceIteratorTraits> walk;
    walk.init(scope_, scope_, true);
    for (;;) {
      auto service = SolSCF::Service::create(scope_, true);
      if (!walk.next(*service))
        break;
      if (!kept)
        kept = service;
    }
  }
  scope_ = SharingPtr<LocalScope>();
  EXPECT_EQ(Handle::s_refcount, 1);
  EXPECT_EQ(SolSCF::getName(*kept), "net/web");
}

}  // namespace

}  // namespace orv::system

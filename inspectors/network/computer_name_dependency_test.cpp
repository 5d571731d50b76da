// The computer's names are fingerprinted through "StableComputerNameProperties": a child in
// a UTS namespace of its own renames its host and its NIS domain, and the dependency's state
// must change with each rename, so no result of "hostname", "host name" or "domain name"
// made before a rename is reused after it.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "inspectors/network/operating_system.h"
#include "relevance/engine/global_dependencies.h"
#include "testing/foundation/test_support.h"

namespace orv::network {

using namespace orv::relevance_engine;

namespace {

const GlobalDependency* Named(const char* name) {
  GlobalDependency::FixDependencyNumbers();
  for (std::uint32_t n = 0;; ++n) {
    const GlobalDependency* d = LookupGlobalDependency(n);
    if (d == nullptr)
      return nullptr;
    if (d->name.Length() == std::strlen(name) &&
        std::memcmp(d->name.begin(), name, d->name.Length()) == 0)
      return d;
  }
}

std::uint32_t State(const GlobalDependency* d) {
  Fingerprinter f;
  d->fingerprint(f);
  return f.sum;
}

// The child's exit status: 0 when both renames changed the state, else which did not.
int RenameInChild(const GlobalDependency* d) {
  pid_t pid = fork();
  if (pid == 0) {
    if (unshare(CLONE_NEWUTS) != 0)
      _exit(10);
    if (sethostname("orvt-first", 10) != 0 || setdomainname("orvt-domain", 11) != 0)
      _exit(11);
    std::uint32_t before = State(d);
    if (sethostname("orvt-second", 11) != 0)
      _exit(11);
    std::uint32_t renamed = State(d);
    if (setdomainname("orvt-other", 10) != 0)
      _exit(11);
    std::uint32_t redomained = State(d);
    _exit(renamed == before ? 1 : redomained == renamed ? 2 : 0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ComputerNameDependency, SeesHostAndDomainRenames) {
  const GlobalDependency* d = Named("StableComputerNameProperties");
  ASSERT_NE(d, nullptr);
  int result = RenameInChild(d);
  ORV_REQUIRE_PEER(result != 10 && result != 11, "a UTS namespace of the test's own (root)");
  EXPECT_NE(result, 1) << "a host rename left the state unchanged";
  EXPECT_NE(result, 2) << "a domain rename left the state unchanged";
  EXPECT_EQ(result, 0);
}

TEST(OperatingSystemDependency, IsTheSameForTheRun) {
  const GlobalDependency* d = Named("StableOSProperties");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(State(d), State(d));
}

}  // namespace

}  // namespace orv::network

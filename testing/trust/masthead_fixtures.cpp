/*
 * Finds or makes one folder of masthead files per process and reads them by name. The first call
 * of The() runs the constructor, which either adopts a finished shared folder or has a shell
 * script fill a temporary one.
 */
#include "testing/trust/masthead_fixtures.h"

#include <stdexcept>

#include "testing/trust/crypto_fixtures.h"

const MastheadFixtures& MastheadFixtures::The() {
  static const MastheadFixtures fixtures;
  return fixtures;
}

MastheadFixtures::MastheadFixtures() : folder_(temporary_.File("mastheads")) {
#ifdef ORV_MASTHEAD_FIXTURES
  // Under CTest a set-up test has made the mastheads once for every test process.
  if (RunCommand("test -f " + ShellQuote(std::string(ORV_MASTHEAD_FIXTURES) + "/complete")) == 0) {
    // From here File() and Bytes() read the shared folder, and this object's temporary folder
    // stays without mastheads.
    folder_ = ORV_MASTHEAD_FIXTURES;
    return;
  }
#endif
  std::string script = std::string(ORV_SOURCE_ROOT) + "/testing/trust/make_mastheads.sh";
  std::string log = temporary_.File("mastheads.log");
  if (RunCommand("sh " + ShellQuote(script) + " " + ShellQuote(ExampleDeployment::The().Folder()) +
                 " " + ShellQuote(folder_) + " >" + ShellQuote(log) + " 2>&1") != 0)
    throw std::runtime_error("the masthead script failed:\n" + ReadFile(log));
}

std::string MastheadFixtures::Bytes(const std::string& name) const {
  return ReadFile(File(name));
}

#include "testing/relay/test_site.h"

#include <sys/stat.h>

#include <stdexcept>

#include "testing/trust/crypto_fixtures.h"

namespace {

std::string JsonText(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\')
      out += '\\';
    out += c;
  }
  return out + "\"";
}

bool Names(const std::vector<std::string>& options, const std::string& option) {
  for (const std::string& o : options)
    if (o == option)
      return true;
  return false;
}

}  // namespace

std::string SiteMakerProgram() {
  return std::string(ORV_SOURCE_ROOT) + "/testing/relay/site_maker.py";
}

TestSite::TestSite(const TestRelay& relay, const std::string& name, const Files& files,
                   const std::vector<std::string>& options)
    : site_(folder_.File("site")),
      url_(relay.Url("http", "/sites/" + name)),
      relayGather_(relay.Url("http", "/cgi-bin/vkenterprise/ORVGatherMirror.exe")) {
  std::vector<std::string> arguments{"make",  site_, "--from", WriteSource(files, "in-0"),
                                     "--url", url_};
  if (!Names(options, "--signer")) {
    const ExampleDeployment& d = ExampleDeployment::The();
    arguments.insert(arguments.end(), {"--signer", d.File("owner.pem"), d.File("owner.key"),
                                       "--chain", d.File("registrar-chain.pem")});
  }
  arguments.insert(arguments.end(), options.begin(), options.end());
  Run(arguments);
}

std::string TestSite::GatherUrl() const {
  return relayGather_ + "?url=" + url_;
}

int TestSite::Version() const {
  return std::stoi(ReadFile(site_ + "/current"));
}

std::string TestSite::Directory(int version) const {
  return ReadFile(site_ + "/v" + std::to_string(version ? version : Version()) + "/directory");
}

std::string TestSite::PlainFile(const std::string& name, int version) const {
  return ReadFile(site_ + "/v" + std::to_string(version ? version : Version()) + "/content/" +
                  name);
}

int TestSite::Change(const Files& addOrChange, const std::vector<std::string>& remove,
                     const std::vector<std::string>& options) {
  const std::string source = WriteSource(addOrChange, "in-" + std::to_string(++steps_));
  std::vector<std::string> arguments{"change", site_};
  for (const auto& [name, bytes] : addOrChange)
    arguments.insert(arguments.end(), {"--add", name, source + "/" + name});
  for (const std::string& name : remove)
    arguments.insert(arguments.end(), {"--remove", name});
  arguments.insert(arguments.end(), options.begin(), options.end());
  return std::stoi(Run(arguments));
}

std::string TestSite::Variant(const std::string& name, const std::vector<std::string>& options) {
  std::vector<std::string> arguments{"variant", site_, name};
  arguments.insert(arguments.end(), options.begin(), options.end());
  std::string path = Run(arguments);
  while (!path.empty() && (path.back() == '\n' || path.back() == '\r'))
    path.pop_back();
  return path;
}

std::string TestSite::PlanEntry(const std::string& members) const {
  return "{\"folder\": " + JsonText(site_) + (members.empty() ? "" : ", " + members) + "}";
}

std::string TestSite::Run(const std::vector<std::string>& arguments) const {
  std::string command = "python3 " + ShellQuote(SiteMakerProgram());
  for (const std::string& a : arguments)
    command += " " + ShellQuote(a);
  // CheckedOutput throws, naming the command and its status, when the maker fails.
  return CheckedOutput(command);
}

std::string TestSite::WriteSource(const Files& files, const std::string& folder) const {
  const std::string path = folder_.File(folder);
  if (::mkdir(path.c_str(), 0700) != 0)
    throw std::runtime_error("cannot make " + path);
  for (const auto& [name, bytes] : files)
    WriteFile(path + "/" + name, bytes);
  return path;
}

std::string SitesPlan(const std::vector<std::string>& entries, const std::string& members) {
  std::string plan = "{\"sites\": [";
  for (std::size_t i = 0; i < entries.size(); ++i)
    plan += (i ? ", " : "") + entries[i];
  return plan + "]" + (members.empty() ? "" : ", " + members) + "}";
}

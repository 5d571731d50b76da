// The agent's command-line verbs over outside words: the input is the command line (words
// separated by NUL bytes) up to the first two NUL bytes in a row, then the body of a
// settings file. The verb is found and the file read as "-setSettings" reads it; the relay
// operand is made an enrollment request URL. Nothing is carried out.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "programs/agent/command_line_verbs.h"
#include "programs/agent/enrollment_verbs.h"
#include "programs/agent/internal/settings_file_apply.h"
#include "foundation/base/errors/debuggable_exception.h"

using namespace orv::orvclient;
using namespace orv::control;
using namespace orv::base;
using namespace orv::settings;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find(std::string("\0\0", 2));
  const std::string line = input.substr(0, split);
  const std::string body = split == std::string::npos ? std::string() : input.substr(split + 2);

  std::vector<std::string> words = {"ORVClient"};
  size_t start = 0;
  while (start <= line.size() && words.size() < 64) {
    const size_t end = line.find('\0', start);
    words.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos)
      break;
    start = end + 1;
  }
  std::vector<char*> argv;
  for (std::string& word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);

  const ClientVerbWords found = FindClientVerb(static_cast<int>(words.size()), argv.data());
  if (found.verb == ClientVerb::SetSettings || !body.empty()) {
    ClientSettingDataEntries entries;
    const auto* p = reinterpret_cast<const uint8_t*>(body.data());
    try {
      ParseSettingsText(UStringRef<UTF8>(p, p + body.size()), entries);
    } catch (const DebuggableException&) {
    }
  }
  if ((found.verb == ClientVerb::Register || found.verb == ClientVerb::UpdateCertificate) &&
      !found.operands.empty()) {
    const auto& relay = found.operands.back();
    try {
      EnrollmentRequestUrl(
          std::string(reinterpret_cast<const char*>(relay.begin()), relay.SizeInUnits()), "52311");
      DefaultRegistrationPort(
          std::string(reinterpret_cast<const char*>(relay.begin()), relay.SizeInUnits()));
    } catch (const DebuggableException&) {
    }
  }
  return 0;
}

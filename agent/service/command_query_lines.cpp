#include "agent/service/command_query_lines.h"

using namespace orv::control;

namespace orv::service {

std::optional<std::uint32_t> ReadCommandNumber(const std::string& text) {
  if (text.empty() || text.size() > 10)
    return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value > 0xFFFFFFFFu)
    return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

std::vector<ControlCommand> ReadCommandQueryLines(const std::string& text) {
  static constexpr char kName[] = "x-orv-command-query:";
  const std::size_t nameLength = sizeof(kName) - 1;
  std::vector<ControlCommand> found;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find_first_of("\r\n", at);
    if (end == std::string::npos)
      end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.size() < nameLength)
      continue;
    bool named = true;
    for (std::size_t i = 0; i < nameLength && named; ++i) {
      char c = line[i];
      if (c >= 'A' && c <= 'Z')
        c = static_cast<char>(c - 'A' + 'a');
      named = c == kName[i];
    }
    if (!named)
      continue;
    std::vector<std::string> words;
    std::string word;
    for (std::size_t i = nameLength; i <= line.size(); ++i) {
      if (i == line.size() || line[i] == ' ' || line[i] == '\t') {
        if (!word.empty())
          words.push_back(word);
        word.clear();
      } else {
        word += line[i];
      }
    }
    if (words.empty() || words.size() > 2)
      continue;
    std::optional<std::uint32_t> id = ReadCommandNumber(words[0]);
    std::optional<std::uint32_t> op =
        words.size() == 2 ? ReadCommandNumber(words[1]) : std::uint32_t(0);
    if (id && op)
      found.emplace_back(ClientCommandID::RealtimeQuery, *id, *op);
  }
  return found;
}

}  // namespace orv::service

#pragma once
// Reading the one-line listings of ip(8) ("ip -o link", "ip -o addr") in tests.
//
//   for (const std::string& line : IpListingLines(CheckedOutput("ip -o addr")))
//     use(IpListingWords(line, true));   // "1:", "lo", "inet", "127.0.0.1/8", ...

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

// The words of a line of ip -o, which marks the line breaks of its long form with "\":
// all of them, or those of the first line of the long form only.
inline std::vector<std::string> IpListingWords(std::string line, bool firstLineOnly) {
  if (firstLineOnly)
    line = line.substr(0, line.find('\\'));
  std::replace(line.begin(), line.end(), '\\', ' ');
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;)
    words.push_back(w);
  return words;
}

// The lines of a listing that are not empty.
inline std::vector<std::string> IpListingLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty())
      lines.push_back(line);
  return lines;
}

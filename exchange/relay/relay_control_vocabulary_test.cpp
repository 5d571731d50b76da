#include "exchange/relay/relay_control_vocabulary.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace orv::relay {

using namespace orv::base;

namespace {

std::string Text(const UStringRef<UTF8>& s) {
  return std::string(reinterpret_cast<const char*>(s.begin()), s.SizeInUnits());
}

// The written list beside the header: what travels on the wire, kept apart from the code so
// that a changed literal shows up as a difference here.
std::vector<std::pair<std::string, std::string>> WrittenList() {
  std::ifstream in(std::string(ORV_SOURCE_ROOT) + "/exchange/relay/relay_control_vocabulary.txt");
  std::vector<std::pair<std::string, std::string>> words;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#')
      continue;
    size_t tab = line.find('\t');
    words.emplace_back(line.substr(0, tab), tab == std::string::npos ? "" : line.substr(tab + 1));
  }
  return words;
}

TEST(RelayControlVocabulary, MatchesTheWrittenListWordForWord) {
  auto written = WrittenList();
  ASSERT_FALSE(written.empty());
  auto words = RelayControlVocabulary();
  ASSERT_EQ(words.size(), written.size());
  for (size_t i = 0; i < words.size(); ++i) {
    EXPECT_EQ(words[i].name, written[i].first) << i;
    EXPECT_EQ(Text(words[i].value), written[i].second) << words[i].name;
  }
}

TEST(RelayControlVocabulary, NamesAreUniqueAndValuesNonEmpty) {
  std::set<std::string> names;
  for (const auto& word : RelayControlVocabulary()) {
    EXPECT_TRUE(names.insert(word.name).second) << word.name;
    EXPECT_GT(word.value.SizeInUnits(), 0u) << word.name;
  }
}

// Every module that includes the header names the same object, not a copy of its own.
TEST(RelayControlVocabulary, ConstantsAreTheTableEntries) {
  auto words = RelayControlVocabulary();
  EXPECT_EQ(words[0].value.begin(), cREGISTERME_STRING.begin());
  EXPECT_EQ(Text(cREGISTERME60_STRING), "RegisterMe60");
  EXPECT_EQ(Text(cRELAYCHAIN_DIVIDER), " - ");
  EXPECT_EQ(Text(cMISSINGSIGNATURE_STRING), "Client Signature Required");
}

}  // namespace

}  // namespace orv::relay

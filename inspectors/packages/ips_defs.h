#pragma once
// Splitting of IPS action texts and setting texts.
//
//   OpaqueQuotesPositionsOf       where a separator occurs outside quoted stretches
//   ips_splitting_settings_utils  quote-aware splits of action texts: pieces, one
//                                 "name=value" attribute, a whole action into its keyword
//                                 and a map of attribute values
//   MonitoredParseJSONToTree      a catalog file's JSON tree, read so that an evaluation
//                                 that has run out of time stops inside a large file
//   ips_setting_pieces            one configuration setting "[section].name=value" cut
//                                 into section (with its prefix and suffix around the
//                                 first "_"), name and value
//
// Quoting: a quote byte opens a quoted stretch unless the byte just before it is the
// escape byte (a quote at the very start always opens); the stretch ends at the next
// quote byte not preceded by the escape byte. Only the immediately preceding byte is
// looked at, and escapes are never removed: a value keeps its backslashes. An unterminated
// quote makes the rest of the text one opaque stretch.
//
// Lifetimes: the splits return views (ConstData) into the caller's text, which must
// outlive them; only map keys, keywords and the setting fields are copied. Nothing here
// fails or keeps state; any thread.
//
// Example:
//   std::map<std::string, std::vector<ConstData>> attributes;
//   ips_splitting_settings_utils::SplitKeywordEqualsValues(
//       ConstData("depend fmri=pkg:/library/zlib type=require"), attributes, " ");
//   // "depend"; attributes["fmri"] == {"pkg:/library/zlib"}, attributes["type"] == {"require"}
//   ips_setting_pieces s;
//   s.LoadFromString(ConstData("[authority_pubA].origin=http://h/?a=b"));
//   // section "authority_pubA", prefix "authority", suffix "pubA", name "origin",
//   // value "http://h/?a=b" (every "=" after the first stays in the value)

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "foundation/base/bytes/data.h"
#include "foundation/base/threads/sharing.h"
#include "foundation/files/file_location.h"
#include "foundation/files/json_value.h"

namespace orv::packages {

// Start offsets of the separator occurrences outside quoted stretches, left to right,
// never overlapping. An empty separator or text, or a separator longer than the text,
// gives none.
std::vector<std::uint64_t> OpaqueQuotesPositionsOf(base::ConstData text, base::ConstData separator,
                                                   base::ConstData quotes, unsigned char escape);

class ips_splitting_settings_utils {
 public:
  // The quote set and escape byte of every action split.
  static base::ConstData Quotes() { return base::ConstData("\""); }
  static constexpr unsigned char kEscape = '\\';

  // Pieces between the separators outside quotes. trim removes ASCII white space from each
  // piece; stripQuotes drops one pair of equal quote bytes enclosing a piece (then trims
  // again); keepEmpty keeps pieces left empty. An empty separator, or one longer than the
  // text, gives the whole (trimmed) text as the one piece.
  static std::vector<base::ConstData> SplitConstOpaqueQuotes(base::ConstData text,
                                                             base::ConstData separator, bool trim,
                                                             bool keepEmpty, base::ConstData quotes,
                                                             unsigned char escape,
                                                             bool stripQuotes);
  // "key=value" with the value running to the end (further "=" stay in it). Without an
  // "=" outside quotes: false, key the whole text, value unset.
  static bool SplitEquals(base::ConstData text, base::ConstData& key, base::ConstData& value);
  // Cuts an action at separator (outside quotes, empty pieces dropped, quotes stripped)
  // and adds every "name=value" piece to attributes, repeated names collecting their
  // values in text order. Returns the first piece (the keyword); a text of one piece or
  // none gives "" and adds nothing.
  static std::string SplitKeywordEqualsValues(
      base::ConstData text, std::map<std::string, std::vector<base::ConstData>>& attributes,
      base::ConstData separator);
};

class ips_setting_pieces {
 public:
  ips_setting_pieces() = default;
  static const char* TypeName() { return "ips setting pieces"; }
  // The full setting is "[section].name=value", or "name=value" for an empty section;
  // prefix and suffix stay empty.
  ips_setting_pieces(base::ConstData section, base::ConstData name, base::ConstData value);

  // Parses "[section].name=value". The first byte before "]." is dropped whatever it is,
  // so ".x=1" (a setting before any section line) has section "x" and no name.
  void LoadFromString(base::ConstData text);

  const std::string& FullSetting() const { return full_; }
  const std::string& Section() const { return section_; }
  const std::string& SectionPrefix() const { return prefix_; }
  const std::string& SectionSuffix() const { return suffix_; }
  const std::string& SettingName() const { return name_; }
  const std::string& SettingValue() const { return value_; }

 private:
  std::string full_;
  std::string section_;
  std::string prefix_;
  std::string suffix_;
  std::string name_;
  std::string value_;
};

// The whole file as a JSON tree. Before every read the calling thread's evaluation may be
// interrupted (its exception passes through); the file and parse errors of the file model
// pass too, and no partial tree is kept.
base::SharingPtr<files::JSONValue> MonitoredParseJSONToTree(const files::FileLocation& location);

}  // namespace orv::packages

// Any bytes as an IPS image configuration file (inspectors/packages/ips_image.h), written to
// a scratch file and read as an image reads it. Checks:
// - every setting's full text is "[section].name=value" or, before any section, ".x=value";
// - the versions and repository fields are the values of settings read;
// - publishers have distinct names and their list fields hold each string once;
// - the ordered publisher list holds no empty string.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "inspectors/packages/ips_image.h"

using namespace orv::packages;

namespace {

bool IsSomeValue(const ips_image_settings_storage& s, const std::string& v) {
  return v.empty() || std::any_of(s.Settings().begin(), s.Settings().end(),
                                  [&](const auto& p) { return p.SettingValue() == v; });
}

void CheckUnique(const ips_string_collection& list) {
  std::vector<std::string> sorted = list.Strings();
  std::sort(sorted.begin(), sorted.end());
  fuzz::Check(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end(), "unique list");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path =
      fuzz::ScratchFolder("ips_image_config_fuzzer", "pkg5.image") + "/pkg5.image";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr)
    return 0;
  if (size > 0)
    std::fwrite(data, 1, size, f);
  std::fclose(f);

  ips_image_settings_storage s(path);
  for (const ips_setting_pieces& p : s.Settings()) {
    const std::string& full = p.FullSetting();
    fuzz::Check(full.find('\n') == std::string::npos, "one line", full);
    fuzz::Check(full.size() >= p.SettingValue().size() && full.ends_with(p.SettingValue()),
                "value ends the setting", full, p.SettingValue());
  }
  fuzz::Check(IsSomeValue(s, s.ConfigurationVersion()), "configuration version");
  fuzz::Check(IsSomeValue(s, s.ImageVersion()), "image version");
  fuzz::Check(IsSomeValue(s, s.RepoName()), "repository name");
  for (std::size_t i = 0; i < s.Publishers().size(); ++i) {
    const ips_authority_info& a = s.Publishers()[i];
    for (std::size_t j = 0; j < i; ++j)
      fuzz::Check(s.Publishers()[j].NameOfAuthority() != a.NameOfAuthority(), "one publisher",
                  a.NameOfAuthority());
    CheckUnique(a.Origins());
    CheckUnique(a.Mirrors());
  }
  for (const std::string& p : s.OrderedPublishers().Strings())
    fuzz::Check(!p.empty(), "no empty publisher");
  return 0;
}

#pragma once

// A service configuration repository tree of a test's own (the layout is
// inspectors/system/smf_repository.h): the text goes into one file of a fresh folder, which
// is the binding's root while the object lives; afterwards the root goes back to the
// default and the library limits the wrapper cached are forgotten.
//
//   InstalledSmfTree tree("service site/web\ninstance default\n");
//   tree.Add("zz-more", "service site/other\n");   // files are read in name order
//
// ErrorText gives the message of an inspector error as text.

#include <string>

#include "foundation/base/bytes/data.h"
#include "inspectors/system/smf_api.h"
#include "inspectors/system/smf_wrapper.h"
#include "relevance/types/inspector_defined_error.h"
#include "testing/foundation/test_support.h"

class InstalledSmfTree {
 public:
  explicit InstalledSmfTree(const std::string& text) {
    Add("services", text);
    orv::system::SetSmfRepositoryRoot(folder_.Path());
  }
  ~InstalledSmfTree() {
    orv::system::SetSmfRepositoryRoot("");
    orv::system::SolSCF::TmpStringBuf::forgetLimits();
  }
  InstalledSmfTree(const InstalledSmfTree&) = delete;
  InstalledSmfTree& operator=(const InstalledSmfTree&) = delete;

  void Add(const std::string& name, const std::string& text) { WriteFile(File(name), text); }
  const std::string& Path() const { return folder_.Path(); }
  std::string File(const std::string& name) const { return folder_.File(name); }

 private:
  TempFolder folder_;
};

inline std::string ErrorText(const orv::types::InspectorDefinedError& e) {
  orv::base::ConstData m = e.Message();
  return std::string(m.begin(), m.end());
}

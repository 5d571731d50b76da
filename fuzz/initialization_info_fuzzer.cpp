// The initialization info as the UI program reads it (ui/messages/initialization_info.h):
// any bytes as one document whose first child of the root is read as "InitializationInfo".
//
// Checks:
// - reading gives the record or raises one of the system's errors, never anything else;
// - every lookup of a named support file answers (a file or none) without failing, and a
//   file it answers has no subfolder and the looked-up name in some letter case;
// - the record written, read and written again is the same document.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "foundation/base/errors/exception_pl.h"
#include "foundation/base/text/text_ops.h"
#include "fuzz/fuzz_support.h"
#include "ui/messages/initialization_info.h"

using namespace orv::messages;
using namespace orv::base;
using namespace orv::xml;

namespace {

std::string S(const UStringRef<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

UStringRef<UTF8> View(const std::string& s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

// The file found has no subfolder and one of the names, in some letter case.
void CheckFound(const NullOrConstRef<FileTransfer>& found, const std::string& name,
                const std::string& otherName = std::string()) {
  if (found.IsNull())
    return;
  fuzz::Check(found->subFolder.IsEmpty(), "a looked-up file has no subfolder", name);
  const UStringRef<UTF8> got = found->fileName.NameURef();
  fuzz::Check(EqualIgnoringCase(got, View(name)) ||
                  (!otherName.empty() && EqualIgnoringCase(got, View(otherName))),
              "a looked-up file has the name", S(got), name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<XMLElement> root;
  try {
    root = SimpleXML::ParseXMLToTree(UStringRef<UTF8>(data, data + size));
  } catch (const FormatError&) {
    return 0;
  }
  if (root->Children().empty())
    return 0;
  InitializationInfo info;
  try {
    ReadUIRecord(root->Children().front(), info);
  } catch (const DebuggableException&) {
    return 0;
  } catch (const std::exception& e) {
    fuzz::Fail("the initialization reader raised", fuzz::Outcome(e), "");
  }
  try {
    CheckFound(info.BrandIcon(), "_clientui.ico");
    CheckFound(info.BrandTranslation(), "_brand.xlat");
    CheckFound(info.NoSelectionPage(), "_noselection.html");
    CheckFound(info.Dashboard(), "_currentDashboard.html");
    CheckFound(info.TechnicianPage(), "_currentTechnician.html");
    CheckFound(info.LocalizedBrandTranslation(U8("en_US"), U8("en")), "_branden_US.xlat",
               "_branden.xlat");
    CheckFound(info.GeneralLocalization(U8(""), U8("de")), "de.xlat");
  } catch (const std::exception& e) {
    fuzz::Fail("a lookup failed", fuzz::Outcome(e), "");
  }
  const AutoUString<UTF8> written = ConvertToXML(info);
  std::unique_ptr<XMLElement> again = SimpleXML::ParseXMLToTree(written.Ref());
  InitializationInfo second;
  try {
    ReadUIRecord(again->Children().front(), second);
  } catch (const std::exception& e) {
    fuzz::Fail("a written record did not read back", fuzz::Outcome(e), S(written.Ref()));
  }
  fuzz::CheckEqual(S(written.Ref()), S(ConvertToXML(second).Ref()), "written twice");
  return 0;
}

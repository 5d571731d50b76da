/*
 * Adapts file and content values to the text readers by passing on their location and, for
 * content, the letter case and lock request. Content values only carry these settings until
 * Contains hands them to the search. Digest, size and JSON getters turn their results into
 * relevance values, with NoSuchObject where there is none.
 */
#include "inspectors/files/text_vocabulary.h"

#include <string>

#include "foundation/base/errors/no_such_object.h"
#include "foundation/files/json_value.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/types/crypto_inspector_context.h"

using namespace orv::markup;
using namespace orv::relevance_engine;
using namespace orv::types;
using namespace orv::base;
using namespace orv::files;

namespace orv::file_inspectors {

file_section SectionOfFileValue(const inspector_string& name, const file& f) {
  return SectionOfFile(name, f.Location());
}

inspector_string KeyOfFileValue(const inspector_string& key, const file& f) {
  return KeyOfFile(key, f.Location());
}

content ContentOf(const file& f) {
  return content(f, LetterCase::AsIs, false);
}

content LockedContentOf(const file& f) {
  return content(f, LetterCase::AsIs, true);
}

content AsUppercase(const content& c) {
  // Replaces the case instead of adding to it, so the last conversion wins; the lock request is
  // kept.
  return content(c.File(), LetterCase::Upper, c.Locked());
}

content AsLowercase(const content& c) {
  return content(c.File(), LetterCase::Lower, c.Locked());
}

boolean Contains(const content& c, const inspector_string& needle) {
  return ContentContains(c.File().Location(), c.Case(), c.Locked(), needle);
}

integer ByteOf(unsigned long long index, const file& f) {
  // FileSize comes from the file value, so the file may be shorter by now; ByteAt answers that
  // with NoSuchObject.
  return integer(ByteAt(f.Location(), index, f.FileSize()));
}

inspector_string FileDigestOf(const file& f, int algorithm) {
  const CryptoInspectorContext& crypto = CurrentContextArea<CryptoInspectorContext>();
  // The algorithm arrives as a plain int from FileDigest's template argument and is not checked
  // here.
  std::string hex = crypto.HashFile(f.Location(), static_cast<HashAlgorithm::Type>(algorithm));
  const unsigned char* p = reinterpret_cast<const unsigned char*>(hex.data());
  return inspector_string(MakeUString(UStringRef<UTF8>(p, p + hex.size())));
}

integer SizeOfFile(const file& f) {
  // Tested first because a dangling link has no target whose size could be given.
  if (f.Status().Kind() == files::UnixPlatform::kStatusBrokenLink)
    throw NoSuchObject();
  return integer(static_cast<long long>(f.Status().TargetStatus().st_size));
}

json_value JSONValueFromFile(const file& f) {
  SharingPtr<JSONValue> root = ParseJSONToTree(f.Location());
  if (root->IsNull())
    throw NoSuchObject();
  return json_value(root);
}

file DefaultWebBrowser() {
  throw NoSuchObject();
}

}  // namespace orv::file_inspectors

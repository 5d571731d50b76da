// The vocabulary of file content (file_content.h, text_vocabulary.h), one line per
// registration, in registration order.
#include "inspectors/files/text_vocabulary.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"

namespace orv::file_inspectors {

using namespace orv::relevance_engine;

namespace {

using C = content;
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;

Type<C, FingerprintingChoice::ByBytes> contentType;
// The needle is compared as given, so on a lowercase content a needle with capital letters such as
// "Abc" finds nothing.
RelationContains<C, inspector_string, boolean> contains(&Contains, depends);
Property<file, C> contentOf("content", "contents", &ContentOf, depends);
// Both casts give a content again, so "contains" applies to their result just as it does to the
// plain content of a file.
Cast<C, C> uppercase("uppercase", &AsUppercase, depends);
Cast<C, C> lowercase("lowercase", &AsLowercase, depends);
NumberedProperty<file, integer> byteOf("byte", "bytes", &ByteOf, depends);
Property<file, C> lockedContentOf("locked content", "locked contents", &LockedContentOf, depends);

}  // namespace

}  // namespace orv::file_inspectors

// The vocabulary of file sections and keys (file_section.h, text_vocabulary.h), one line per
// registration; the "locked" forms read what the plain ones read.
#include "inspectors/files/text_vocabulary.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"

namespace orv::file_inspectors {

using namespace orv::relevance_engine;

namespace {

using S = inspector_string;
using Section = file_section;
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;

Type<Section, FingerprintingChoice::None> fileSectionType;
NamedProperty<file, S, S> keyOfFile("key", "keys", &KeyOfFileValue, depends);
NamedProperty<file, S, S> lockedKeyOfFile("locked key", "locked keys", &KeyOfFileValue, depends);
NamedProperty<file, Section, S> sectionOfFile("section", "sections", &SectionOfFileValue, depends);
NamedProperty<file, Section, S> lockedSectionOfFile("locked section", "locked sections",
                                                    &SectionOfFileValue, depends);
NamedProperty<Section, S, S> keyOfSection("key", "keys", &KeyOfSection, depends);

}  // namespace

}  // namespace orv::file_inspectors

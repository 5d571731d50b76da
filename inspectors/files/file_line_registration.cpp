// The vocabulary of file lines (file_line.h, text_vocabulary.h), one line per registration:
// every property in a strict "line" and an unchecked "rawline" form, every property of a
// file also "locked".
#include "inspectors/files/text_vocabulary.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/reflection_support.h"

namespace orv::file_inspectors {

using namespace orv::relevance_engine;
using namespace orv::types;

namespace {

using L = file_line;
using S = inspector_string;
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;
constexpr FingerprintFunction machine = UnknownDependency;

template <bool locked, bool tolerant>
using All = lines_of_file<locked, tolerant>;
template <bool locked, bool tolerant>
using Starting = lines_starting_with<locked, tolerant>;
template <bool locked, bool tolerant>
using Holding = lines_containing<locked, tolerant>;

DerivedType<L, S, FingerprintingChoice::ByBytes> fileLineType;
Property<L, integer> lineNumber("line number", "line numbers", &LineNumber, depends);
Property<L, integer> rawlineNumber("rawline number", "rawline numbers", &LineNumber, depends);
Property<L, L> previousLine("previous line", "previous lines", &PreviousLineOf<false>, machine);
Property<L, L> previousRawline("previous rawline", "previous rawlines", &PreviousLineOf<true>,
                               machine);
Property<L, L> nextLine("next line", "next lines", &NextLineOf<false>, machine);
Property<L, L> nextRawline("next rawline", "next rawlines", &NextLineOf<true>, machine);
NumberedProperty<file, L> line("line", "lines", &NumberedLineOfFile<false, false>, depends);
NumberedProperty<file, L> rawline("rawline", "rawlines", &NumberedLineOfFile<false, true>, depends);
IteratedPropertyOf<All<false, false>, file, L> lines("line", "lines", &All<false, false>::First,
                                                     &All<false, false>::Next, depends);
IteratedPropertyOf<All<false, true>, file, L> rawlines("rawline", "rawlines",
                                                       &All<false, true>::First,
                                                       &All<false, true>::Next, depends);
IteratedPropertyByIndexOf<Starting<false, false>, file, L, S> linesStartingWith(
    "line starting with", "lines starting with", &Starting<false, false>::First,
    &Starting<false, false>::Next, depends);
IteratedPropertyByIndexOf<Starting<false, true>, file, L, S> rawlinesStartingWith(
    "rawline starting with", "rawlines starting with", &Starting<false, true>::First,
    &Starting<false, true>::Next, depends);
IteratedPropertyByIndexOf<Holding<false, false>, file, L, S> linesContaining(
    "line containing", "lines containing", &Holding<false, false>::First,
    &Holding<false, false>::Next, depends);
IteratedPropertyByIndexOf<Holding<false, true>, file, L, S> rawlinesContaining(
    "rawline containing", "rawlines containing", &Holding<false, true>::First,
    &Holding<false, true>::Next, depends);
NumberedProperty<file, L> lockedLine("locked line", "locked lines",
                                     &NumberedLineOfFile<true, false>, depends);
NumberedProperty<file, L> lockedRawline("locked rawline", "locked rawlines",
                                        &NumberedLineOfFile<true, true>, depends);
IteratedPropertyOf<All<true, false>, file, L> lockedLines("locked line", "locked lines",
                                                          &All<true, false>::First,
                                                          &All<true, false>::Next, depends);
IteratedPropertyOf<All<true, true>, file, L> lockedRawlines("locked rawline", "locked rawlines",
                                                            &All<true, true>::First,
                                                            &All<true, true>::Next, depends);
IteratedPropertyByIndexOf<Starting<true, false>, file, L, S> lockedLinesStartingWith(
    "locked line starting with", "locked lines starting with", &Starting<true, false>::First,
    &Starting<true, false>::Next, depends);
IteratedPropertyByIndexOf<Starting<true, true>, file, L, S> lockedRawlinesStartingWith(
    "locked rawline starting with", "locked rawlines starting with", &Starting<true, true>::First,
    &Starting<true, true>::Next, depends);
IteratedPropertyByIndexOf<Holding<true, false>, file, L, S> lockedLinesContaining(
    "locked line containing", "locked lines containing", &Holding<true, false>::First,
    &Holding<true, false>::Next, depends);
IteratedPropertyByIndexOf<Holding<true, true>, file, L, S> lockedRawlinesContaining(
    "locked rawline containing", "locked rawlines containing", &Holding<true, true>::First,
    &Holding<true, true>::Next, depends);

}  // namespace

}  // namespace orv::file_inspectors

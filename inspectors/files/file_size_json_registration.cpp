// The size and the JSON of a file and the world's default web browser (text_vocabulary.h).
#include "inspectors/files/text_vocabulary.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"

using namespace orv::markup;
using namespace orv::relevance_engine;

namespace orv::file_inspectors {

namespace {

constexpr FingerprintFunction depends = &DependsOnlyOnParameters;

Property<file, integer> size("size", "sizes", &SizeOfFile, depends);
GlobalProperty<file> defaultWebBrowser("default web browser", "default web browsers",
                                       &DefaultWebBrowser, UnknownDependency);
Property<file, json_value> json("json", "jsons", &JSONValueFromFile, depends);

}  // namespace

}  // namespace orv::file_inspectors

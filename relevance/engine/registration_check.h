#pragma once
// CheckRegistrations: what the type registry would drop, or leave unreachable, in a set of
// registrations, told as one line each.
//
// The registry links whatever it is given and deals with a faulty registration silently
// (type_registry.h): a type name registered twice names no type, a property whose type
// names no type is left out, the later of two casts of one name on one type is never found.
// A program's registrations are fixed when it is linked, so they are checked by a test over
// each program's set, not at every start. The lines name the registration as its kind, its
// names and types:
//   type "file": registered 2 times, so the name names no type
//   type "folder": parent "dir" names no type
//   type "folder": parent "file" has larger values (32 bytes, the type's 16)
//   type "a": its parents make a cycle
//   property "size" ("sizes") of <file> with <integer>: result type "bytes" names no type
//   property "size" of <file>: the name is registered already by property "size" ("sizes")
//   cast <file> as "text": result type "txt" names no type
//   cast <file> as "string": registered already for <file>
//   unary operator 7 of <integer>: not a unary operator
//   unary operator "-" of <integer>: registered already (the later one replaces it)
//   binary operator "+" of <integer> and <integer>: registered already
//   core type "boolean" is not registered
// Empty when every registration is linked as registered and reachable. The blacklist,
// which comes from the settings at run time, is not looked at.
//
// The registry is validated first (the names are looked up in its type table); the check
// reads the lists and the type table and changes neither. Structured names ("( integer,
// string )") are looked up as the registry does: a malformed one names no type.
//
// Threads: like Validate, it must not overlap other uses of the registry.
//
// Example:
//   for (const std::string& problem : CheckRegistrations(GetEngineContext().GetTypeRegistry()))
//     std::puts(problem.c_str());

#include <string>
#include <vector>

#include "relevance/engine/type_registry.h"

namespace orv::relevance_engine {

std::vector<std::string> CheckRegistrations(TypeRegistry& registry);

}  // namespace orv::relevance_engine

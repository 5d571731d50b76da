#pragma once

// Cuts of file names: the parts of a FileName (files/file_location.h) that the agent takes
// apart when it reads its own folders (numbered uploads, "__" scratch names, extensions).
// The name tests themselves (HasPrefix, HasSuffix, HasExtension, BaseNameString) are
// members of FileName; these build on them and read the same UTF-8 text (NameURef), so a
// name of raw bytes that are not UTF-8 raises UnrepresentableBinaryStringU8.
//
//   NameAfterPrefix(name, prefix, ic)       the rest after the prefix
//   NameBeforeExtension(name, ext, ic)      the name without the extension's bytes; the "."
//                                           before an extension given without one stays
//   PrefixDigits(name)                      the leading run of ASCII digits
//   ExtensionType(name)                     the content-file kind of the name's extension
//
// A true ic compares ASCII letters without regard to case, as FileName's tests do.
// Failures: PrefixDoesNotMatch and ExtensionDoesNotMatch when the name lacks what is to be
// cut; IllegalFileName (files/file_errors.h) when nothing would remain, or for digits asked
// of a name that does not start with one.
//
// Threads: pure functions over values.
//
// Example:
//   FileName name(U8("0042_upload.zip"));
//   PrefixDigits(name).NameURef();                          // "0042"
//   NameBeforeExtension(name, U8("zip"), false).NameURef(); // "0042_upload."
//   NameAfterPrefix(name, U8("0042_"), false).NameURef();   // "upload.zip"

#include "base/errors/debuggable_exception.h"
#include "base/text/ustring.h"
#include "files/file_location.h"
#include "files/file_types.h"

class PrefixDoesNotMatch : public DebuggableException {};
class ExtensionDoesNotMatch : public DebuggableException {};

FileName NameAfterPrefix(const FileName& name, const UStringRef<UTF8>& prefix, bool ignoreCase);
FileName NameBeforeExtension(const FileName& name, const UStringRef<UTF8>& extension,
                             bool ignoreCase);
FileName PrefixDigits(const FileName& name);
// AdviceFileTypes::TypeOfExtension of the name from its last "." to the end (the whole
// name when it has no "."): ".ZQF" is Advice, anything unknown Miscellany.
VelkorFileType ExtensionType(const FileName& name);

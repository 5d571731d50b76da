/*
 * Brings the bytes of a file, a text or a Base64 text into memory and passes them all to
 * ReadBytes, so one parser decides what counts as a stack.
 */
#include "trust/signatures/certificate_stack_files.h"

#include <string>

#include "foundation/base/bytes/encoders.h"
#include "foundation/base/text/text_receivers.h"
#include "foundation/files/read_file.h"

namespace orv::signatures {

using namespace orv::crypto;
using namespace orv::base;
using namespace orv::files;

namespace {

AutoX509Stack ReadBytes(ConstData bytes) {
  AutoX509Stack stack = CreateX509Stack();
  ConstBuffer in(bytes);
  ReadX509Stack(in, stack);
  return stack;
}

}  // namespace

AutoX509Stack ReadX509StackFile(const FileLocation& file) {
  std::string bytes;
  StringReceiver collect(bytes);
  ReadFile(file, collect, 0, nullptr);
  // Only a view of the collected string is passed on, so the string must outlive the parsing, as
  // it does here.
  return ReadBytes(ConstData(bytes.data(), bytes.size()));
}

AutoX509Stack ReadX509StackString(const UStringRef<UTF8>& text) {
  return ReadBytes(ConstData(text.begin(), text.SizeInUnits()));
}

AutoX509Stack ReadBase64EncodedX509StackString(const UStringRef<UTF8>& text) {
  // The decoded bytes stay in this local for the same reason.
  std::vector<unsigned char> bytes = Base64Decode(ConstData(text.begin(), text.SizeInUnits()));
  return ReadBytes(ConstData(bytes.data(), bytes.size()));
}

}  // namespace orv::signatures

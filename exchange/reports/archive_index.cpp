/*
 * Writes the text index of an archive as a MIME multipart document: a head, a part for each file
 * and a closing mark, with CR LF line ends. The calls must come in that order, because the head
 * and each entry stop right after "--===" with the line still open. The next entry ends that line,
 * while WriteArchiveIndexEnd turns it into the closing mark. Reading an index back is left to
 * ReadSTDFileList.
 */
#include "exchange/reports/archive_index.h"

#include <openssl/obj_mac.h>

#include <string>

#include "foundation/base/text/encoding_cast.h"
#include "foundation/base/text/icu_result.h"
#include "foundation/files/percent_coding.h"
#include "foundation/files/url_builder.h"
#include "foundation/charsets/encoding_startup.h"
#include "exchange/filelist/site_file_list_reading.h"
#include "trust/transcoding/client_transcode.h"

using namespace orv::filelist;

namespace orv::reports {

using namespace orv::crypto;
using namespace orv::transcoding;
using namespace orv::base;
using namespace orv::charsets;
using namespace orv::files;

namespace {

const ConstData kCrLf("\r\n", 2);

void Put(DataReceiver& out, const std::string& s) {
  out.Receive(ConstData(s.data(), s.size()));
}

template <class E>
void Put(DataReceiver& out, const UStringRef<E>& s) {
  out.Receive(ConstData(s.begin(), s.SizeInUnits()));
}

void Line(DataReceiver& out, const std::string& s) {
  Put(out, s);
  out.Receive(kCrLf);
}

std::string GmtText(Instant t) {
  USAsciiStringOfCapacity<31> text = TimeToText(t, TimeZone());
  return MakeString(ConstData(text));
}

// The text in the content encoding, or false when it does not convert.
bool ToContent(const UStringRef<UTF8>& text, AutoUString<IANANamedTextEncoding>& out) {
  return ClientTranscode().UTF8ToZqf(text, out).IsSuccess();
}

}  // namespace

void WriteArchiveIndexHead(DataReceiver& out, const ArchiveIndexHead& head) {
  Line(out, "MIME-Version: 1.0");
  Line(out, "Content-Type: multipart/x-directory2; boundary=\"===\"");
  Line(out, "Unique-ID: " + std::to_string(head.computerId));
  Line(out, "Archive-Size: " + std::to_string(head.totalSize));
  if (head.sizeExceeded)
    Line(out, "MaxArchiveSize: Exceeded");
  Put(out, std::string("SendAll: "));
  Put(out, head.sendAll.Ref());
  out.Receive(kCrLf);
  Line(out, "Date: " + GmtText(head.date));
  for (const auto& [name, value] : head.fileSets) {
    if (name.SizeInUnits() == 0)
      continue;
    AutoUString<IANANamedTextEncoding> contentName;
    AutoUString<IANANamedTextEncoding> contentValue;
    // Both texts are converted before any byte of the line goes out, so a pair that does not
    // convert is left out whole and no half line remains.
    if (!ToContent(name.Ref(), contentName) || !ToContent(value.Ref(), contentValue))
      continue;
    Put(out, std::string("FileSet-"));
    Put(out, contentName.Ref());
    Put(out, std::string(": "));
    Put(out, contentValue.Ref());
    out.Receive(kCrLf);
  }
  // The empty line closes the head. The "--===" after it is the boundary named in Content-Type
  // with the two dashes MIME puts before it.
  out.Receive(kCrLf);
  Put(out, std::string("--==="));
}

void OutputEntry(DataReceiver& out, const STDFileItem& item) {
  // The first line break finishes the open boundary line. The second makes an empty line, which
  // gives the part no headers of its own and starts its body.
  out.Receive(kCrLf);
  out.Receive(kCrLf);
  Put(out, std::string("URL: "));
  try {
    Put(out, PercentEncodeURLWithEncoding(item.url, GetZQFNamedTextEncoding()).Text());
  } catch (const CharacterSetResult&) {
    // Left empty: the UTF-8 form below still carries it.
  }
  out.Receive(kCrLf);
  Put(out, std::string("UTF8URL: "));
  Put(out, PercentEncodeURL(item.url).Text());
  out.Receive(kCrLf);

  const UStringRef<UTF8> name = item.Name().NameURef();
  Put(out, std::string("NAME: "));
  AutoUString<IANANamedTextEncoding> contentName;
  // When the name does not convert, the NAME line stays with an empty value and UTF8NAME still
  // carries the name.
  if (ToContent(name, contentName))
    Put(out, contentName.Ref());
  out.Receive(kCrLf);
  Put(out, std::string("UTF8NAME: "));
  Put(out, PercentEncodeUTF8(name, URLEncoder::Unreserved()).Ref());
  out.Receive(kCrLf);
  Line(out, "SIZE: " + std::to_string(item.size));
  Line(out, "TYPE: FILE");
  for (const OpenSSLHashValue& hash : item.hashes) {
    // 0 is OpenSSL's NID_undef, so a hash without an algorithm gets no line. SHA-1 is written as
    // bare hex under HASH; others go under HASHINFO as algorithm name, comma and hex.
    if (hash.Algorithm() == 0)
      continue;
    if (hash.Algorithm() == NID_sha1) {
      Line(out, "HASH: " + hash.AsHexString());
    } else {
      Put(out, std::string("HASHINFO: "));
      Put(out, hash.GetAlgorithmName());
      Line(out, "," + hash.AsHexString());
    }
  }
  Line(out, "MODIFIED: " + GmtText(item.modified));
  out.Receive(kCrLf);
  Put(out, std::string("--==="));
}

void WriteArchiveIndexEnd(DataReceiver& out) {
  // Joined to the open "--===", this gives "--===--", the MIME mark for the end of the last part.
  Put(out, std::string("--"));
  out.Receive(kCrLf);
}

void ReadArchiveIndex(const FileLocation& index, STDFileList& list) {
  ReadSTDFileList(index, 0, list, nullptr);
}

}  // namespace orv::reports

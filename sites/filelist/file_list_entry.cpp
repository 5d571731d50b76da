#include "sites/filelist/file_list_entry.h"

#include <algorithm>

#include <openssl/obj_mac.h>

#include "base/time/time_text.h"
#include "files/percent_coding.h"
#include "files/url_builder.h"
#include "sites/charsets/encoding_startup.h"
#include "sites/transcoding/client_transcode.h"

namespace {

UStringRef<UTF8> Text(const BufferMaster& b) {
  ConstData d = b.Used();
  return UStringRef<UTF8>(d.Start(), d.Start() + d.Length());
}

bool Empty(const BufferMaster& b) { return b.UsedLength() == 0; }

AutoUString<UTF8> DecodeInContentEncoding(const BufferMaster& b, bool utf8) {
  if (utf8) return PercentDecodeUTF8(Text(b));
  return PercentDecodeToUTF8WithEncoding(Text(b), GetZQFNamedTextEncoding(),
                                         CharacterSet::StopOnInvalidCharacter);
}

std::vector<OpenSSLHashValue> WithSha1(std::vector<OpenSSLHashValue> digests,
                                       const BufferMaster& sha1) {
  if (!Empty(sha1) && !FindSha1InHashes(digests)) {
    digests.emplace_back(sha1.Used(), NID_sha1);
  }
  return digests;
}

}  // namespace

std::optional<STDFileItem> MakeFileListItem(const FileListEntryFields& f,
                                            const InspectorTranscodeContext* context) {
  const bool utf8 = context != nullptr && !context->RequiredForZqfAndUTF8();

  const ManyVersionOfSize<128> zero;
  const ManyVersionOfSize<128>& modification =
      std::equal(f.modificationVersions.begin(), f.modificationVersions.end(), zero.begin())
          ? f.creationVersions
          : f.modificationVersions;

  URL url;
  if (!Empty(f.utf8URL)) {
    url = URL(Text(f.utf8URL));
  } else if (!Empty(f.url)) {
    url = utf8 ? URL(Text(f.url))
               : PercentEncodeURL(URL(DecodeInContentEncoding(f.url, false).Ref()));
  }

  if (url.IsEmpty() || Empty(f.type) || Empty(f.name) || Empty(f.modified)) return std::nullopt;

  const AutoUString<UTF8> name =
      !Empty(f.utf8Name) ? PercentDecodeUTF8(Text(f.utf8Name)) : DecodeInContentEncoding(f.name, utf8);

  const Instant modified(TextToTime(Text(f.modified)));

  STDFileItem item(Text(f.type), url, name.Ref(), modified, f.size, WithSha1(f.digests, f.digest),
                   f.creationVersions, modification, Text(f.haURLName));

  if (Empty(f.agentTransform)) {
    ConstData sealed = f.encryptedData.Used();
    item.encryptedData.assign(sealed.Start(), sealed.Start() + sealed.Length());
  } else {
    ConstBuffer record(f.agentTransform.Used());
    item.agentTransform = ReadSTDFileTransform(record);
    item.agentHashes = WithSha1(f.agentDigests, f.agentDigest);
    item.agentSize = f.agentSize;
  }
  return item;
}

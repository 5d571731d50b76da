#include "actions/commands/mirror_download_action_parser.h"

#include <climits>
#include <string>

#include "foundation/base/bytes/byte_set.h"
#include "foundation/base/text/encoding_cast.h"
#include "foundation/base/text/text_ops.h"
#include "foundation/base/text/transcode.h"
#include "foundation/files/file_errors.h"
#include "foundation/files/percent_coding.h"
#include "trust/signatures/allowable_hash_algorithms.h"

using namespace orv::script;

namespace orv::commands {

using namespace orv::signatures;
using namespace orv::base;
using namespace orv::files;

namespace {

using Text = UStringRef<UTF8>;

const unsigned char* End(const Text& t) {
  return t.begin() + t.SizeInUnits();
}

bool IsBlank(unsigned char c) {
  return c == ' ' || c == '\t';
}

bool IsHexDigit(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool IsDecimalNumeral(const Text& t) {
  if (t.SizeInUnits() == 0)
    return false;
  for (const unsigned char* p = t.begin(); p != End(t); ++p)
    if (*p < '0' || *p > '9')
      return false;
  return true;
}

// Percent escapes of everything but "%" itself are resolved; text that does not decode to
// valid UTF-8 is left as it is.
CopiedUString<UTF8> PrepareRelevanceItemText(const Text& text) {
  AutoUString<UTF8> decoded = PercentDecodeUTF8(text);
  try {
    (void)Transcode<UTF32>(decoded.Ref());
  } catch (...) {
    return CopiedUString<UTF8>(text);
  }
  ByteSet allButPercent = ByteSet::All();
  allButPercent.Remove('%');
  return CopiedUString<UTF8>(PercentEncodeUTF8(decoded.Ref(), allButPercent).Ref());
}

// A port above 65535 would be cut to another one by the transfer; the action is refused
// before any job is made for it.
void RequireValidPort(const Text& urlText, uint16_t lineNumber) {
  if (!DownloadUrlPortIsValid(URL(TrimAsciiWhitespace(urlText))))
    throw ActionSyntaxError(lineNumber);
}

}  // namespace

void DownloadHashMismatchErrorInfo::AnotherBadHash(const UStringRef<UTF8>& digest,
                                                   uint32_t position) {
  if (!Empty()) {
    digests_ += U8(", ");
    positions_ += U8(", ");
  }
  digests_ += digest;
  for (char c : std::to_string(position))
    positions_ += static_cast<unsigned char>(c);
}

// The download that a "download" or "download as" line started and that a later
// "continue if" may still complete.
struct MirrorDownloadActionParser::Pending {
  CopiedUString<UTF8> name;
  CopiedUString<UTF8> sizeText{U8("size:null")};
  CopiedUString<UTF8> hashText{U8("sha1:null")};
  CopiedUString<UTF8> url;
  bool required = false;
  bool awaitingSha1 = false;
  bool awaitingSize = false;
  unsigned rank = 0;

  void Start(bool inTrueBlock, bool preferWeakest) {
    name = Text();
    sizeText = U8("size:null");
    hashText = U8("sha1:null");
    url = Text();
    rank = preferWeakest ? 0u : UINT_MAX;
    required = inTrueBlock;
    awaitingSha1 = false;
    awaitingSize = false;
  }
};

MirrorDownloadActionParser::MirrorDownloadActionParser()
    : algorithms_(AllowableHashAlgorithms::The().GetDownloadAlgorithms()) {
  ResetParser();
}

MirrorDownloadActionParser::~MirrorDownloadActionParser() = default;

// The syntax walk keeps no parameter table and runs no plug-in: the agent's walk
// (ClientMirrorDownloadActionParser) does both.
void MirrorDownloadActionParser::ProcessParameterCommand(const UStringRef<UTF8>&) {}
// See above: the syntax walk runs no plug-in.
void MirrorDownloadActionParser::ProcessExecutePrefetchPlugIn(uint64_t) {}

void MirrorDownloadActionParser::AddListToPeerCache(const UStringRef<UTF8>&, uint64_t,
                                                    const DownloadList&) {}

bool MirrorDownloadActionParser::BuildMirrorDownloadList(const UStringRef<UTF8>& script,
                                                         DownloadList& list,
                                                         WinVersion& minimumVersion,
                                                         bool& hasDownloads,
                                                         const MirrorDownloadListOptions& options) {
  const uint64_t actionId = options.actionId;
  const bool syntaxCheck = options.syntaxCheck;
  const UnknownCommandBehavior& unknownCommands = options.unknownCommands;
  const int needToDownloadArgument = options.needToDownloadArgument;
  const bool preferWeakest = options.preferWeakest;
  const UStringRef<UTF8>& siteName = options.siteName;
  list.Reset();
  minimumVersion = WinVersion();
  Reset();
  Pending pending;
  pending.Start(true, preferWeakest);
  const uint32_t needArgument = static_cast<uint32_t>(needToDownloadArgument);
  try {
    Text rest = script;
    for (;;) {
      const unsigned char* lineStart = rest.begin();
      bool more = false;
      try {
        more = GetCommand(rest);
      } catch (const UnknownCommand&) {
        if (!unknownCommands.CommandCanBeIgnored(
                TrimLeadingAsciiWhitespace(Text(lineStart, rest.begin()))))
          throw;
        continue;
      }
      if (!more)
        break;

      uint32_t delta = 0;
      bool staticDownload = false;
      bool dynamicItem = false;
      bool handled = ProcessBlockControl(rest, delta, staticDownload, dynamicItem, syntaxCheck);
      bool taken = !handled;

      if (staticDownload) {
        hasDownloads = true;
        FinishPending(pending, list, syntaxCheck);
        pending.Start(InTrueBlock(), preferWeakest);
        ArgParser args;
        switch (CurrentCommand()) {
          case CMD_DOWNLOAD_AS:
            pending.name = args.GetFirstArg(ArgumentText(), false);
            pending.url = args.GetNextArg(false);
            if (pending.url.SizeInUnits() == 0)
              throw ActionSyntaxError(LineNumber());
            pending.awaitingSha1 = pending.awaitingSize = true;
            break;
          case CMD_DOWNLOAD: {
            Text word = args.GetFirstArg(ArgumentText(), false);
            while (word == U8("save") || word == U8("open"))
              word = args.GetNextArg(false);
            pending.url = word;
            // A download without a URL could never run, and leaving it out of the list
            // would shift the ordinals of every later download.
            if (pending.url.SizeInUnits() == 0)
              throw ActionSyntaxError(LineNumber());
            pending.awaitingSha1 = pending.awaitingSize = true;
            break;
          }
          case CMD_PREFETCH:
            ProcessPrefetch(pending, list, syntaxCheck, preferWeakest);
            break;
          case CMD_ADD_NOHASH_PREFETCH_ITEM:
            ProcessNoHashPrefetchItem(pending.required, list, syntaxCheck);
            break;
          case CMD_ADD_PREFETCH_ITEM:
            ProcessHashedPrefetchItems(ArgumentText(), pending.required, true, list, syntaxCheck,
                                       preferWeakest);
            break;
          default:
            break;
        }
        continue;
      }

      switch (CurrentCommand()) {
        case CMD_COLLECT_PREFETCH_ITEMS:
          if (!syntaxCheck && taken && NeedToDownloadFiles(list, needArgument)) {
            // The walk ends here, but the commands read so far still set the client
            // version the action needs.
            minimumVersion = HighestRequiredVersion();
            return true;
          }
          break;
        case CMD_EXECUTE_PREFETCH_PLUG_IN:
          if (!syntaxCheck && taken) {
            AddListToPeerCache(siteName, actionId, list);
            ProcessExecutePrefetchPlugIn(actionId);
          }
          break;
        case CMD_END_PREFETCH_BLOCK:
          if (!syntaxCheck)
            goto walked;
          break;
        case CMD_ADD_PREFETCH_ITEM:
          if (dynamicItem) {
            hasDownloads = true;
            if (!syntaxCheck && taken) {
              AutoUString<UTF8> result;
              EvaluateRelevanceAsString(PrepareRelevanceItemText(ArgumentText()).Ref(), result);
              ProcessHashedPrefetchItems(result.Ref(), true, false, list, syntaxCheck,
                                         preferWeakest);
            }
          }
          break;
        case CMD_CONTINUE_IF:
          ScanContinueIf(pending);
          break;
        case CMD_PARAMETER:
          if (!syntaxCheck && taken)
            ProcessParameterCommand(ArgumentText());
          break;
        case CMD_CREATEFILE_UNTIL:
          if (taken)
            SkipCreateFile(rest, delta);
          break;
        case CMD_OVERRIDE:
          if (taken)
            SkipOverride(rest, delta);
          break;
        default:
          break;
      }
    }
  walked:
    minimumVersion = HighestRequiredVersion();
    FinishPending(pending, list, syntaxCheck);
    list.SetComplete(true);
    if (syntaxCheck)
      return list.GetCount() != 0;
    return NeedToDownloadFiles(list, needArgument);
  } catch (const ActionSyntaxError&) {
    throw;
  } catch (const DownloadHashMismatchErrorInfo&) {
    throw;
  } catch (const IllegalFileName&) {
    throw ActionSyntaxIllegalFileNameError(LineNumber());
  } catch (...) {
    throw ActionSyntaxError(LineNumber());
  }
}

void MirrorDownloadActionParser::FinishPending(Pending& pending, DownloadList& list,
                                               bool syntaxCheck) {
  if (pending.url.SizeInUnits() == 0)
    return;
  InsureGoodName(pending.name.Ref(), LineNumber());
  InsureGoodSize(pending.sizeText.Ref(), LineNumber());
  if (!syntaxCheck)
    InsureNonConflicting(list, pending.name.Ref(), pending.sizeText.Ref(), pending.hashText.Ref(),
                         pending.url.Ref(), pending.required, LineNumber());
  InsureHashAlgorithms(pending.hashText.Ref());
  RequireValidPort(pending.url.Ref(), LineNumber());
  list.AddOrdinal(pending.url.Ref(), pending.sizeText.Ref(), pending.hashText.Ref(),
                  pending.name.Ref(), pending.required, false);
  pending.url = Text();
}

void MirrorDownloadActionParser::ScanContinueIf(Pending& pending) {
  enum class Clause { none, sha1, size } clause = Clause::none;
  bool haveOperator = false;
  ArgParser args(ArgumentText());
  bool first = true;
  while ((pending.awaitingSha1 || pending.awaitingSize) && !args.AtEnd()) {
    Text arg = first ? args.GetFirstArg(ArgumentText(), false) : args.GetNextArg(false);
    first = false;
    const unsigned char* b = arg.begin();
    while (b != End(arg) && (*b == '{' || *b == '('))
      ++b;
    arg = Text(b, End(arg));
    if (clause != Clause::none && haveOperator) {
      const unsigned char* e = End(arg);
      while (e != arg.begin() && (e[-1] == ')' || e[-1] == '}'))
        --e;
      Text value(arg.begin(), e);
      if (clause == Clause::sha1) {
        pending.hashText = U8("sha1:");
        pending.hashText += value;
        if (!StartsWithIgnoringCase(value, U8("parameter")))
          VerifyHashFormIfKnownAlgorithm(pending.hashText.Ref(), LineNumber());
        pending.awaitingSha1 = false;
      } else {
        pending.sizeText = U8("size:");
        pending.sizeText += value;
        pending.awaitingSize = false;
      }
      clause = Clause::none;
      haveOperator = false;
    } else if (clause != Clause::none) {
      if (arg == U8("=") || EqualIgnoringCase(arg, U8("is")) ||
          EqualIgnoringCase(arg, U8("equals")))
        haveOperator = true;
    } else if (pending.awaitingSha1 && EqualIgnoringCase(arg, U8("sha1"))) {
      clause = Clause::sha1;
    } else if (pending.awaitingSize && EqualIgnoringCase(arg, U8("size"))) {
      clause = Clause::size;
    }
  }
}

bool MirrorDownloadActionParser::OfferHash(const UStringRef<UTF8>& candidate, bool preferWeakest,
                                           unsigned& rank) const {
  // The allowed list runs strongest first: the strongest offered digest wins unless the
  // caller asks for the weakest.
  return AllowableHashAlgorithms::UseThisHash(algorithms_, candidate, !preferWeakest, rank);
}

void MirrorDownloadActionParser::ProcessPrefetch(Pending& pending, DownloadList& list,
                                                 bool syntaxCheck, bool preferWeakest) {
  ArgParser args;
  CopiedUString<UTF8> name(args.GetFirstArg(ArgumentText(), false));
  CopiedUString<UTF8> hashText;
  auto offer = [&](const Text& candidate) {
    if (candidate.SizeInUnits() == 0 || !OfferHash(candidate, preferWeakest, pending.rank))
      return;
    hashText = AsciiLowerCase(candidate);
    VerifyHashFormIfKnownAlgorithm(hashText.Ref(), LineNumber());
  };
  Text second = args.GetNextArg(false);
  CopiedUString<UTF8> size;
  if (StartsWithIgnoringCase(second, U8("sha1:"))) {
    offer(second);
    size = args.GetNextArg(false);
  } else {
    size = second;
  }
  CopiedUString<UTF8> url(args.GetNextArg(false));
  while (!args.AtEnd())
    offer(args.GetNextArg(false));
  if (name.SizeInUnits() == 0 || hashText.SizeInUnits() == 0 || size.SizeInUnits() == 0 ||
      url.SizeInUnits() == 0)
    throw PrefetchCommandSyntaxError(LineNumber());
  InsureGoodName(name.Ref(), LineNumber());
  InsureGoodSize(size.Ref(), LineNumber());
  if (!syntaxCheck)
    InsureNonConflicting(list, name.Ref(), size.Ref(), hashText.Ref(), url.Ref(), pending.required,
                         LineNumber());
  RequireValidPort(url.Ref(), LineNumber());
  list.AddOrdinal(url.Ref(), size.Ref(), hashText.Ref(), name.Ref(), pending.required, false);
  pending.url = Text();
  pending.awaitingSha1 = pending.awaitingSize = true;
}

void MirrorDownloadActionParser::ProcessNoHashPrefetchItem(bool required, DownloadList& list,
                                                           bool syntaxCheck) {
  CopiedUString<UTF8> name, size, url;
  Text cursor = ArgumentText();
  Text keyword, value;
  bool hasEquals = false;
  while (GetKeywordValuePair(cursor, keyword, value, hasEquals)) {
    if (!hasEquals)
      throw ArgumentUnrecognized(LineNumber());
    if (EqualIgnoringCase(keyword, U8("name")))
      name = value;
    else if (EqualIgnoringCase(keyword, U8("size")))
      size = value;
    else if (EqualIgnoringCase(keyword, U8("url")))
      url = value;
    else if (AllowableHashAlgorithms::IsValidHashAlgorithm(keyword))
      throw HashArgumentNotAllowed(LineNumber());
    else
      throw ArgumentUnrecognized(LineNumber());
  }
  if (url.SizeInUnits() == 0)
    throw URLArgumentMissing(LineNumber());
  InsureGoodName(name.Ref(), LineNumber());
  InsureGoodSize(size.Ref(), LineNumber());
  if (!syntaxCheck)
    InsureNonConflicting(list, name.Ref(), size.Ref(), Text(), url.Ref(), required, LineNumber());
  RequireValidPort(url.Ref(), LineNumber());
  list.AddOrdinal(url.Ref(), size.Ref(), Text(), name.Ref(), required, false);
}

void MirrorDownloadActionParser::ProcessHashedPrefetchItems(const UStringRef<UTF8>& text,
                                                            bool required, bool byOrdinal,
                                                            DownloadList& list, bool syntaxCheck,
                                                            bool preferWeakest) {
  Text all = TrimAsciiWhitespace(text);
  const unsigned char* at = all.begin();
  const unsigned char* end = End(all);
  for (;;) {
    const unsigned char* semicolon = Find(Text(at, end), U8(";"));
    Text item = TrimTrailingAsciiWhitespace(Text(at, semicolon));

    CopiedUString<UTF8> name, size, url, algorithm, digest;
    unsigned rank = preferWeakest ? 0u : UINT_MAX;
    Text cursor = item, keyword, value;
    bool hasEquals = false;
    while (GetKeywordValuePair(cursor, keyword, value, hasEquals)) {
      if (!hasEquals)
        throw ArgumentUnrecognized(LineNumber());
      if (EqualIgnoringCase(keyword, U8("name"))) {
        name = value;
      } else if (EqualIgnoringCase(keyword, U8("size"))) {
        size = value;
      } else if (EqualIgnoringCase(keyword, U8("url"))) {
        url = value;
      } else {
        CopiedUString<UTF8> candidate(keyword);
        candidate += U8(":");
        candidate += value;
        if (OfferHash(candidate.Ref(), preferWeakest, rank)) {
          algorithm = AsciiLowerCase(keyword);
          digest = value;
        }
      }
    }
    if (url.SizeInUnits() == 0)
      throw URLArgumentMissing(LineNumber());
    if (size.SizeInUnits() == 0)
      throw SizeArgumentMissing(LineNumber());
    if (algorithm.SizeInUnits() == 0)
      throw HashArgumentMissing(LineNumber());
    InsureGoodName(name.Ref(), LineNumber());
    if (!IsDecimalNumeral(size.Ref()))
      throw PrefetchCommandSyntaxError(LineNumber());
    CopiedUString<UTF8> hashText(algorithm);
    hashText += U8(":");
    hashText += digest;
    if (!syntaxCheck)
      InsureNonConflicting(list, name.Ref(), size.Ref(), hashText.Ref(), url.Ref(), required,
                           LineNumber());
    RequireValidPort(url.Ref(), LineNumber());
    if (byOrdinal)
      list.AddOrdinal(url.Ref(), size.Ref(), hashText.Ref(), name.Ref(), required, false);
    else
      list.AddHashItem(url.Ref(), size.Ref(), hashText.Ref(), name.Ref(), required, false);

    if (semicolon == end)
      return;
    at = semicolon + 1;
    while (at != end && ArgParser::IsArgWhiteSpace(*at))
      ++at;
    if (at == end)
      return;
  }
}

bool MirrorDownloadActionParser::GetKeywordValuePair(UStringRef<UTF8>& cursor,
                                                     UStringRef<UTF8>& keyword,
                                                     UStringRef<UTF8>& value, bool& hasEquals) {
  hasEquals = false;
  const unsigned char* p = cursor.begin();
  const unsigned char* end = End(cursor);
  while (p != end && IsBlank(*p))
    ++p;
  if (p == end) {
    cursor = Text(p, end);
    return false;
  }
  const unsigned char* k = p;
  while (p != end && !IsBlank(*p) && *p != '=')
    ++p;
  keyword = Text(k, p);
  value = Text();
  while (p != end && IsBlank(*p))
    ++p;
  if (p != end && *p == '=') {
    hasEquals = true;
    ++p;
    while (p != end && IsBlank(*p))
      ++p;
    const unsigned char* v = p;
    while (p != end && !IsBlank(*p))
      ++p;
    value = Text(v, p);
  }
  cursor = Text(p, end);
  return true;
}

void MirrorDownloadActionParser::VerifyHashFormIfKnownAlgorithm(const UStringRef<UTF8>& hashText,
                                                                uint16_t lineNumber) {
  size_t prefix = 0;
  size_t digits = 0;
  if (StartsWithIgnoringCase(hashText, U8("sha1:"))) {
    prefix = 5;
    digits = 40;
  } else if (StartsWithIgnoringCase(hashText, U8("sha256:"))) {
    prefix = 7;
    digits = 64;
  } else {
    return;
  }
  if (hashText.SizeInUnits() != prefix + digits)
    throw HashArgumentInvalid(lineNumber);
  for (const unsigned char* p = hashText.begin() + prefix; p != End(hashText); ++p)
    if (!IsHexDigit(*p))
      throw HashArgumentInvalid(lineNumber);
}

void MirrorDownloadActionParser::InsureGoodName(const UStringRef<UTF8>& name, uint16_t lineNumber) {
  if (name.SizeInUnits() == 0)
    return;
  if (*name.begin() == '.')
    throw DownloadNameError(lineNumber);
  for (const unsigned char* p = name.begin(); p != End(name); ++p) {
    unsigned char c = *p;
    bool good = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '_' || c == '-' || c == '.';
    if (!good)
      throw DownloadNameError(lineNumber);
  }
}

void MirrorDownloadActionParser::InsureGoodSize(const UStringRef<UTF8>& sizeText,
                                                uint16_t lineNumber) {
  if (sizeText.SizeInUnits() == 0)
    return;
  Text rest = sizeText;
  if (StartsWith(rest, U8("size:")))
    rest = Text(rest.begin() + 5, End(rest));
  if (rest != U8("null") && !IsDecimalNumeral(rest))
    throw PrefetchCommandSyntaxError(lineNumber);
}

void MirrorDownloadActionParser::InsureHashAlgorithms(const UStringRef<UTF8>& hashText) const {
  if (EqualIgnoringCase(hashText, U8("sha1:null")))
    return;
  unsigned rank = UINT_MAX;
  if (!AllowableHashAlgorithms::UseThisHash(algorithms_, hashText, true, rank))
    throw PrefetchCommandSyntaxError(LineNumber());
}

void MirrorDownloadActionParser::InsureNonConflicting(const DownloadList& list,
                                                      const UStringRef<UTF8>& name,
                                                      const UStringRef<UTF8>& sizeText,
                                                      const UStringRef<UTF8>& hashText,
                                                      const UStringRef<UTF8>& urlPath,
                                                      bool required, uint16_t lineNumber) {
  // The new download as its record would be: name from the URL, normalised size and hash.
  const DownloadFileInfo incoming(urlPath, sizeText, hashText, name, required, true, 0, false);
  const CopiedUString<UTF8> newName = incoming.GetName();
  const CopiedUString<UTF8>& newAlgorithm = incoming.HashAlgorithm();
  const CopiedUString<UTF8>& newValue = incoming.HashValue();
  uint64_t newSize = 0;
  const bool newSizeKnown = incoming.GetNumericFileSize(newSize);
  CopiedUString<UTF8> ignoredAlgorithm, ignoredValue;
  const bool newHash =
      DownloadFileInfo::UnpackHashAlgorithmAndValue(hashText, ignoredAlgorithm, ignoredValue);
  for (uint32_t i = 0; i < list.GetCount(); ++i) {
    const DownloadFileInfo& record = list.GetDownloadFileInfo(i);
    bool recordHash =
        record.HashAlgorithm().SizeInUnits() != 0 && record.HashValue().SizeInUnits() != 0;
    uint64_t recordSize = 0;
    bool bothSizes = newSizeKnown && record.GetNumericFileSize(recordSize);
    if (required && record.Required() && record.GetName() == newName) {
      if (recordHash && newHash && record.HashAlgorithm() == newAlgorithm &&
          record.HashValue() != newValue)
        throw DownloadAttributesConflictError(lineNumber);
      if (bothSizes && recordSize != newSize)
        throw DownloadAttributesConflictError(lineNumber);
    } else if (recordHash && newHash && record.HashAlgorithm() == newAlgorithm &&
               record.HashValue() == newValue && bothSizes && recordSize != newSize) {
      throw DownloadAttributesConflictError(lineNumber);
    }
  }
}

}  // namespace orv::commands

#include "net/http/direct_response_head.h"

#include "foundation/base/bytes/data.h"
#include "foundation/base/numbers/ascii.h"
#include "foundation/base/text/local8bit.h"

namespace orv::http {

using namespace orv::base;

namespace {

bool IsBlank(unsigned char b) {
  return b == ' ' || b == '\t';
}

bool IsBreak(unsigned char b) {
  return b == '\r' || b == '\n';
}

unsigned char Lower(unsigned char b) {
  return (b >= 'A' && b <= 'Z') ? static_cast<unsigned char>(b - 'A' + 'a') : b;
}

bool StartsWithName(ConstData line, ConstData name) {
  return line.Length() >= name.Length() &&
         Ascii::EqualIgnoringCase(ConstData(line.Start(), name.Length()), name);
}

ConstData SkipBlanks(ConstData d) {
  const unsigned char* p = d.Start();
  while (p < d.End() && IsBlank(*p))
    ++p;
  return ConstData(p, d.End());
}

ConstData WithoutBreak(ConstData d) {
  const unsigned char* end = d.End();
  while (end > d.Start() && IsBreak(end[-1]))
    --end;
  return ConstData(d.Start(), end);
}

unsigned long long ReadContentLength(ConstData value) {
  ConstData digits = TrimAsciiWhitespace(value);
  if (digits.IsEmpty())
    throw ResponseHeadInvalid();
  unsigned long long n = 0;
  for (unsigned char b : digits) {
    if (b < '0' || b > '9')
      throw ResponseHeadInvalid();
    const unsigned d = b - '0';
    if (n > (~0ULL - d) / 10)
      throw ResponseHeadInvalid();
    n = n * 10 + d;
  }
  return n;
}

// Whether the last of the comma-separated codings is "chunked".
bool LastCodingIsChunked(ConstData value) {
  const unsigned char* end = WithoutBreak(value).End();
  const unsigned char* start = value.Start();
  for (const unsigned char* p = end; p > value.Start(); --p) {
    if (p[-1] == ',') {
      start = p;
      break;
    }
  }
  return Ascii::EqualIgnoringCase(TrimAsciiWhitespace(ConstData(start, end)), "chunked");
}

void AppendLocalText(CopiedUString<UTF8>& target, ConstData value) {
  const auto* begin = reinterpret_cast<const uint8_t*>(value.Start());
  const auto* end = begin + value.Length();
  try {
    target += base::UnixPlatform::ToUTF8(UStringRef<Local8Bit>(begin, end)).Ref();
  } catch (const DebuggableException&) {
    // Bytes the locale cannot read stay as they came; the challenge parser then refuses them.
    target += UStringRef<UTF8>(begin, end);
  }
}

}  // namespace

UStringRef<UTF8> DirectResponseHeadScanner::Head() const {
  const auto* p = reinterpret_cast<const uint8_t*>(head_.data());
  return UStringRef<UTF8>(p, p + head_.size());
}

void DirectResponseHeadScanner::Reset() {
  head_.clear();
  lineCount_ = 0;
  lineStart_ = 0;
  lastByte_ = 0;
  complete_ = false;
  awaitingLineFeed_ = false;
}

void DirectResponseHeadScanner::AddToHeaderLine(unsigned char byte) {
  if (head_.size() >= maximumHeadBytes)
    throw ResponseHeadTooLong();
  head_.push_back(static_cast<char>(byte));
}

int DirectResponseHeadScanner::CheckHeaders(DirectHeadResults& results, const unsigned char* block,
                                            std::size_t length, const unsigned char*& position,
                                            std::size_t& unconsumed) {
  const unsigned char* p = block;
  const unsigned char* const end = block + length;
  if (complete_) {
    if (awaitingLineFeed_ && p < end) {
      awaitingLineFeed_ = false;
      if (*p == '\n')
        ++p;
    }
    position = p;
    unconsumed = static_cast<std::size_t>(end - p);
    return 1;
  }
  for (; p < end; ++p) {
    const unsigned char b = *p;
    if (!IsBreak(b)) {
      AddToHeaderLine(b);
      lastByte_ = b;
      continue;
    }
    if (b == '\n' && lastByte_ == '\r') {
      lastByte_ = b;  // the second half of a CR LF
      continue;
    }
    if (IsBreak(lastByte_)) {
      // The empty line that ends the head.
      complete_ = true;
      ++p;
      if (b == '\r') {
        if (p < end) {
          if (*p == '\n')
            ++p;
        } else {
          awaitingLineFeed_ = true;
        }
      }
      lastByte_ = b;
      position = p;
      unconsumed = static_cast<std::size_t>(end - p);
      return 1;
    }
    AddToHeaderLine(b);
    lastByte_ = b;
    const std::size_t start = lineStart_;
    lineStart_ = head_.size();
    ExamineLine(results, start);
    ++lineCount_;
  }
  position = end;
  unconsumed = 0;
  return 0;
}

void DirectResponseHeadScanner::ExamineLine(DirectHeadResults& results, std::size_t start) {
  auto* first = reinterpret_cast<unsigned char*>(head_.data()) + start;
  const ConstData line(first, reinterpret_cast<unsigned char*>(head_.data()) + head_.size());

  if (lineCount_ == 0) {
    if (StartsWithName(line, "http/")) {
      const unsigned char* q = line.Start();
      while (q < line.End() && !IsBlank(*q) && !IsBreak(*q))
        ++q;
      ConstData rest = SkipBlanks(ConstData(q, line.End()));
      unsigned status = 0;
      for (unsigned char b : rest) {
        if (b < '0' || b > '9' || status > 100000)
          break;
        status = status * 10 + (b - '0');
      }
      results.status = status;
    }
    return;
  }
  // Field names are kept in lower case; a continuation line has no name.
  if (!line.IsEmpty() && !IsBlank(line[0])) {
    for (unsigned char* q = first; q < line.End() && *q != ':'; ++q)
      *q = Lower(*q);
  }

  auto valueAfter = [&](ConstData name) {
    return SkipBlanks(ConstData(line.Start() + name.Length(), line.End()));
  };
  if (StartsWithName(line, "content-length:")) {
    const unsigned long long n = ReadContentLength(WithoutBreak(valueAfter("content-length:")));
    if (results.hasContentLength && results.contentLength != n)
      throw ResponseHeadInvalid();
    results.contentLength = n;
    results.hasContentLength = true;
  } else if (StartsWithName(line, "transfer-encoding:")) {
    results.chunked = LastCodingIsChunked(valueAfter("transfer-encoding:"));
  } else if (StartsWithName(line, "proxy-connection:")) {
    results.proxyKeepAlive = StartsWithName(valueAfter("proxy-connection:"), "keep-alive");
  } else if (StartsWithName(line, "www-authenticate:")) {
    AppendLocalText(results.wwwAuthenticate, valueAfter("www-authenticate:"));
  } else if (StartsWithName(line, "proxy-authenticate:")) {
    AppendLocalText(results.proxyAuthenticate, valueAfter("proxy-authenticate:"));
  } else if (StartsWithName(line, "location:")) {
    const ConstData value = WithoutBreak(valueAfter("location:"));
    const auto* begin = reinterpret_cast<const uint8_t*>(value.Start());
    results.location += UStringRef<UTF8>(begin, begin + value.Length());
  }
}

}  // namespace orv::http

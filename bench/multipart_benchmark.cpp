// Multipart splitting: a 50 MB multipart/signed document whose signed content is a
// multipart/mixed body of 1,000 parts, pushed in 2,048-byte pieces (the read size of
// ReadReader) through the chain a signed-message reader builds: lines, the message parser,
// the splitter of the signed body with its signature splitter (the signed bytes counted, not
// digested, so that only splitting is measured), and the part walker over the 1,000 parts,
// which keeps one record per part. Against it, in the same run, a plain memmem scan for the
// inner delimiter over the same bytes. Goal: the chain within 3x of the scan, and no
// allocation per part beyond the part's own record (a replaced operator new counts them).
// The part walker reads nothing of a part's body, so its body receiver takes the runs of
// lines whole, as any stage does that only forwards, digests or drops them; the same chain
// with every part's lines handed to it one at a time is measured beside it.
// For scale, the same run also measures the walk over the 1,000 parts without the signed
// layer, the splitter alone behind the line maker, and the line maker alone.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "foundation/base/bytes/lines.h"
#include "foundation/base/bytes/message_maker.h"
#include "trust/mime/multipart.h"

using namespace orv::mime;
using namespace orv::base;

namespace {

std::atomic<std::uint64_t> allocations{0};

}  // namespace

// None of the three is inlined, so that the compiler does not pair malloc with delete.
[[gnu::noinline]] void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size))
    return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept {
  std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace {

constexpr std::size_t documentSize = 50 * 1000 * 1000;
constexpr int partCount = 1000;
constexpr std::size_t pieceSize = 2048;
const char innerBoundary[] = "=_inner_0123456789abcdef";
const char outerBoundary[] = "----=_signed_fedcba9876543210";

// Parts of base64-like lines of 76 characters, ended by CR LF, as in site files.
const std::string& Document() {
  static const std::string document = [] {
    std::string d;
    d.reserve(documentSize + 4096);
    d += "Content-Type: multipart/signed; protocol=\"application/pkcs7-signature\"; "
         "micalg=sha-256; boundary=\"" +
         std::string(outerBoundary) + "\"\r\n\r\n";
    d += "This is a signed message\r\n\r\n--" + std::string(outerBoundary) + "\r\n";
    d += "Content-Type: multipart/mixed; boundary=\"" + std::string(innerBoundary) + "\"\r\n\r\n";
    const std::size_t partSize = documentSize / partCount;
    std::mt19937 random(7);
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int part = 0; part < partCount; ++part) {
      d += "--" + std::string(innerBoundary) +
           "\r\nContent-Type: application/octet-stream\r\n"
           "Content-Transfer-Encoding: base64\r\n\r\n";
      const std::size_t end = d.size() + partSize - 120;
      while (d.size() < end) {
        for (int i = 0; i < 76; ++i)
          d += alphabet[random() % 64];
        d += "\r\n";
      }
    }
    d += "--" + std::string(innerBoundary) + "--\r\n\r\n--" + std::string(outerBoundary) +
         "\r\nContent-Type: application/pkcs7-signature\r\n\r\nMIIBsignature\r\n\r\n--" +
         std::string(outerBoundary) + "--\r\n";
    return d;
  }();
  return document;
}

struct PartRecord {
  MIMEType type;
  std::uint64_t start;
  std::uint64_t end;
};

// Enters multipart bodies; keeps a record of every leaf part.
class Parts : public MessagePartReceiver {
 public:
  std::vector<PartRecord> records;
  MessagePartMaker* walker = nullptr;
  bool linesOneByOne = false;  // the bodies' runs cut into single lines

  Parts() : body_(*this) {}
  void Start(std::uint64_t) override {}
  DataReceiver& StartField(std::uint64_t, ConstData) override { return DataReceiver::Ignore(); }
  void EndField(std::uint64_t) override {}
  LineReceiver& StartBody(std::uint64_t) override { return body_; }
  void ReceiveEnd(std::uint64_t) override {}
  bool RecurseStartBody(std::uint64_t, MIMEType& type) override {
    return type.Major() == MIMEMajorType::Multipart;
  }
  void RecurseEnd(std::uint64_t, MIMEType&) override {}
  MessageSplitterFactory& SplitterFactory(MIMEType&) override { return factory_; }

 private:
  class Body : public LineReceiver {
   public:
    explicit Body(Parts& owner) : owner_(owner) {}
    void Start(std::uint64_t p) override { start_ = p; }
    void Receive(ConstData) override {}
    void ReceiveLineBreak(MultipartRange) override {}
    void ReceiveLines(ConstData run, std::uint64_t p) override {
      if (owner_.linesOneByOne)
        LineReceiver::ReceiveLines(run, p);
    }
    void ReceiveEnd(std::uint64_t p) override {
      owner_.records.push_back({owner_.walker->CurrentType(), start_, p});
    }

   private:
    Parts& owner_;
    std::uint64_t start_ = 0;
  };
  DigestSplitterFactory factory_;
  Body body_;
};

// What the signed bytes would be digested from: counted only.
class Counter : public DataReceiver {
 public:
  using DataReceiver::Receive;
  std::uint64_t bytes = 0;
  void Start() override { bytes = 0; }
  void Receive(ConstData d) override { bytes += d.Length(); }
  void ReceiveEnd() override {}
};

// The top level of a signed message: its Content-Type read, its body split as signed
// content (parsed as a message and walked) and signature part.
class SignedMessage : public MessageReceiver {
 public:
  Parts parts;
  Counter signedBytes;

  SignedMessage() : field_(contentType_), content_(walker_) {
    walker_(parts);
    parts.walker = &walker_;
  }
  // The records grow anew each time, so that their allocations are counted.
  void Start(std::uint64_t) override { std::vector<PartRecord>().swap(parts.records); }
  DataReceiver& StartField(std::uint64_t, ConstData name) override {
    return name == ConstData("content-type") ? static_cast<DataReceiver&>(field_)
                                             : DataReceiver::Ignore();
  }
  void EndField(std::uint64_t) override {}
  LineReceiver& StartBody(std::uint64_t) override {
    return splitter_(signature_(content_, signedBytes, LineReceiver::Ignore()),
                     contentType_.Boundary());
  }
  void ReceiveEnd(std::uint64_t) override {}

 private:
  ContentTypeReceiver contentType_;
  StructuredFieldMaker field_;
  MessagePartMaker walker_;
  MessageMaker content_;
  SignatureSplitter signature_;
  MultipartSplitter splitter_;
};

void SignedMultipartSplit(benchmark::State& state, bool linesOneByOne) {
  const std::string& document = Document();
  SignedMessage message;
  message.parts.linesOneByOne = linesOneByOne;
  MessageMaker top(message);
  LineMaker lines(top);
  std::uint64_t allocated = 0;
  for (auto _ : state) {
    const std::uint64_t before = allocations.load(std::memory_order_relaxed);
    lines.Start();
    for (std::size_t at = 0; at < document.size(); at += pieceSize)
      lines.Receive(ConstData(document.data() + at, std::min(pieceSize, document.size() - at)));
    lines.ReceiveEnd();
    allocated = allocations.load(std::memory_order_relaxed) - before;
    benchmark::DoNotOptimize(message.signedBytes.bytes);
  }
  if (message.parts.records.size() != std::size_t(partCount))
    state.SkipWithError("the walk did not find every part");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
  state.counters["parts"] = static_cast<double>(message.parts.records.size());
  state.counters["allocations_per_part"] = static_cast<double>(allocated) / partCount;
}

void BM_SignedMultipartSplit(benchmark::State& state) {
  SignedMultipartSplit(state, false);
}
BENCHMARK(BM_SignedMultipartSplit)->Unit(benchmark::kMillisecond);

// The same, with each part's lines handed to its receiver one at a time.
void BM_SignedMultipartSplitLineByLine(benchmark::State& state) {
  SignedMultipartSplit(state, true);
}
BENCHMARK(BM_SignedMultipartSplitLineByLine)->Unit(benchmark::kMillisecond);

void BM_MemmemDelimiterScan(benchmark::State& state) {
  const std::string& document = Document();
  const std::string delimiter = "\r\n--" + std::string(innerBoundary);
  std::uint64_t found = 0;
  for (auto _ : state) {
    found = 0;
    const char* p = document.data();
    const char* const end = p + document.size();
    while (const void* hit =
               memmem(p, static_cast<std::size_t>(end - p), delimiter.data(), delimiter.size())) {
      ++found;
      p = static_cast<const char*>(hit) + delimiter.size();
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
  state.counters["delimiters"] = static_cast<double>(found);
}
BENCHMARK(BM_MemmemDelimiterScan)->Unit(benchmark::kMillisecond);

// The same 1,000 parts as one multipart/mixed message, walked without the signed layer.
void BM_MultipartSplit(benchmark::State& state) {
  const std::string& document = Document();
  // From the inner body's Content-Type line to the inner closing delimiter.
  const std::size_t from = document.find("Content-Type: multipart/mixed");
  const std::size_t to = document.find("--" + std::string(innerBoundary) + "--");
  const ConstData inner(document.data() + from,
                        document.data() + to + std::strlen(innerBoundary) + 4);
  Parts parts;
  MessagePartMaker walker(parts);
  parts.walker = &walker;
  MessageMaker message(walker);
  LineMaker lines(message);
  std::uint64_t allocated = 0;
  for (auto _ : state) {
    std::vector<PartRecord>().swap(parts.records);
    const std::uint64_t before = allocations.load(std::memory_order_relaxed);
    lines.Start();
    for (std::uint64_t at = 0; at < inner.Length(); at += pieceSize)
      lines.Receive(
          ConstData(inner.Start() + at, std::min<std::uint64_t>(pieceSize, inner.Length() - at)));
    lines.ReceiveEnd();
    allocated = allocations.load(std::memory_order_relaxed) - before;
  }
  if (parts.records.size() != std::size_t(partCount))
    state.SkipWithError("the walk did not find every part");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * inner.Length()));
  state.counters["parts"] = static_cast<double>(parts.records.size());
  state.counters["allocations_per_part"] = static_cast<double>(allocated) / partCount;
}
BENCHMARK(BM_MultipartSplit)->Unit(benchmark::kMillisecond);

// The splitter alone behind the line maker: the parts' lines counted, not parsed.
void BM_SplitterOnly(benchmark::State& state) {
  class Count : public LineReceiver {
   public:
    std::uint64_t parts = 0, lines = 0;
    void Start(std::uint64_t) override { ++parts; }
    void Receive(ConstData) override {}
    void ReceiveLineBreak(MultipartRange) override { ++lines; }
    void ReceiveEnd(std::uint64_t) override {}
  };
  const std::string& document = Document();
  Count count;
  MultipartSplitter splitter(count, U8(innerBoundary));
  LineMaker lines(splitter);
  for (auto _ : state) {
    count.parts = count.lines = 0;
    lines.Start();
    for (std::size_t at = 0; at < document.size(); at += pieceSize)
      lines.Receive(ConstData(document.data() + at, std::min(pieceSize, document.size() - at)));
    lines.ReceiveEnd();
  }
  if (count.parts != std::uint64_t(partCount))
    state.SkipWithError("the splitter did not find every part");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
  state.counters["parts"] = static_cast<double>(count.parts);
}
BENCHMARK(BM_SplitterOnly)->Unit(benchmark::kMillisecond);

// The floor under a chain that takes single lines: cutting the same bytes into lines,
// nothing else. (LineReceiver::Ignore() would drop the runs uncut.)
void BM_LinesOnly(benchmark::State& state) {
  const std::string& document = Document();
  IgnoreLineReceiver ignore;
  LineMaker lines(ignore);
  for (auto _ : state) {
    lines.Start();
    for (std::size_t at = 0; at < document.size(); at += pieceSize)
      lines.Receive(ConstData(document.data() + at, std::min(pieceSize, document.size() - at)));
    lines.ReceiveEnd();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
}
BENCHMARK(BM_LinesOnly)->Unit(benchmark::kMillisecond);

}  // namespace

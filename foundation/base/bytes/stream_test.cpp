/*
 * Drives byte streams through filters, bufferers, readers and text labellers and checks both the
 * bytes and the way they are divided into calls. Recorder usually stands at the receiving end,
 * where its call list shows piece boundaries and its byte string shows content. PairSwapper and
 * Tripler are the filters under load: one carries a byte between steps, the other fills its output
 * early. PushCut feeds one input in many cuts from CutPatterns, and TrickleReader does the same
 * for the pulling side with short reads. Filters, readers and receivers keep state, so a test
 * either makes new ones or resets them before reuse.
 */
#include "foundation/base/bytes/stream.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "foundation/base/bytes/stream_text.h"
#include "foundation/base/text/text_receivers.h"

namespace orv::base {

namespace {

// The result only points into s, so the string must outlive every use of the range. The length
// comes from size(), so zero bytes inside s are kept.
ConstData Bytes(const std::string& s) {
  return ConstData(s.data(), s.size());
}

// Records every call: "S", "R<n>:" + bytes, "E".
class Recorder : public DataReceiver {
 public:
  using DataReceiver::Receive;
  void Start() override { calls.push_back("S"); }
  void Receive(ConstData d) override {
    calls.push_back("R" + std::to_string(d.Length()));
    bytes += MakeString(d);
  }
  void ReceiveEnd() override { calls.push_back("E"); }

  // Two streams with equal bytes can still differ here: "ab" then "c" gives R2, R1, while "abc"
  // gives R3.
  std::vector<std::string> calls;
  std::string bytes;
};

// Swaps each pair of bytes; an odd last byte is held until Flush. Holds
// state across steps, as real decoders do.
class PairSwapper : public DataFilter {
 public:
  using DataFilter::operator();
  // With "abc", 'a' is held, 'b' and 'a' go out, and 'c' stays held for the next step or for
  // Flush.
  void operator()(ConstBuffer& in, Buffer& out) override {
    while (!in.IsEmpty()) {
      if (!held_) {
        pending_ = in.Get();
        held_ = true;
        continue;
      }
      // Room for the whole pair is checked before the second byte is taken. Otherwise that byte
      // would be gone from the input when the step returns early.
      if (out.RoomLength() < 2)
        return;
      out.Put(in.Get());
      out.Put(pending_);
      held_ = false;
    }
  }
  bool Flushed() const override { return !held_; }
  // A full output leaves the byte held and Flushed false, so the caller has to flush again with
  // fresh room.
  void Flush(Buffer& out) override {
    if (held_ && !out.IsFull()) {
      out.Put(pending_);
      held_ = false;
    }
  }

 private:
  unsigned char pending_ = 0;
  bool held_ = false;
};

// Writes every input byte three times: output grows faster than input, so
// output rounds fill up before the input is consumed.
class Tripler : public DataFilter {
 public:
  using DataFilter::operator();
  void operator()(ConstBuffer& in, Buffer& out) override {
    // Stops while a whole triple no longer fits: a room of 1024 takes 341 input bytes and leaves
    // one byte unused. Nothing is kept between steps, so there is nothing to flush.
    while (!in.IsEmpty() && out.RoomLength() >= 3) {
      unsigned char b = in.Get();
      for (int i = 0; i < 3; ++i)
        out.Put(b);
    }
  }
};

std::string TestBytes(std::size_t n) {
  std::string s;
  // i * 131 alone would repeat every 256 bytes. Adding i / 7 shifts the pattern, so byte 256 is 36
  // where byte 0 is 0, and a lost or repeated block shows up in a comparison.
  for (std::size_t i = 0; i < n; ++i)
    s.push_back(static_cast<char>((i * 131 + i / 7) & 0xff));
  return s;
}

// Pushes s into r cut in the way cuts gives (lengths, repeated), then ends.
void PushCut(DataReceiver& r, const std::string& s, const std::vector<std::size_t>& cuts) {
  r.Start();
  // cuts needs at least one nonzero length, or at would never advance. An empty s gives Start and
  // ReceiveEnd with no Receive between them.
  std::size_t at = 0, i = 0;
  while (at < s.size()) {
    // The last piece is trimmed to what is left: 4099 bytes cut by 1024 give four full pieces and
    // one of 3.
    std::size_t n = std::min(cuts[i++ % cuts.size()], s.size() - at);
    r.Receive(ConstData(s.data() + at, n));
    at += n;
  }
  r.ReceiveEnd();
}

std::vector<std::vector<std::size_t>> CutPatterns() {
  // The lengths 1023, 1024 and 1025 lie around the filterer's round of 1024, {0, 1} puts an empty
  // piece before each byte, and 5000 passes a shorter input whole.
  std::vector<std::vector<std::size_t>> patterns = {{1},    {0, 1}, {2},   {1023},
                                                    {1024}, {1025}, {5000}};
  // The fixed seed yields the same patterns on every run, so a failing cut can be repeated.
  std::mt19937 random(12345);
  for (int k = 0; k < 5; ++k) {
    std::vector<std::size_t> p;
    for (int i = 0; i < 50; ++i)
      p.push_back(random() % 700);
    p.push_back(1);  // never all zero
    patterns.push_back(p);
  }
  return patterns;
}

TEST(StartReceiveAndEnd, EmptyRangeStillReceivedOnce) {
  Recorder r;
  StartReceiveAndEnd(r, ConstData());
  EXPECT_EQ(r.calls, (std::vector<std::string>{"S", "R0", "E"}));
}

TEST(StartReceiveAndEnd, RopeReceivesEveryPiece) {
  Recorder r;
  StartReceiveAndEnd(r, ConstDataRope<1>("ab") + ConstData() + ConstData("c"));
  // The empty middle piece gets its own R0: pieces are neither merged nor skipped.
  EXPECT_EQ(r.calls, (std::vector<std::string>{"S", "R2", "R0", "R1", "E"}));
  EXPECT_EQ(r.bytes, "abc");
}

TEST(DataFilterer, IdentityFilterPassesRoundsOf1024) {
  std::string input = TestBytes(3000);
  Recorder r;
  StartReceiveAndEnd(r, Bytes(input), DataFilter::copy);
  // 3000 = 1024 + 1024 + 952, and no empty piece follows the last round.
  EXPECT_EQ(r.calls, (std::vector<std::string>{"S", "R1024", "R1024", "R952", "E"}));
  EXPECT_EQ(r.bytes, input);
}

TEST(DataFilterer, EmptyReceivePassesNothingAndFlushRunsAtEnd) {
  PairSwapper swap;
  Recorder r;
  DataFilterer filterer;
  DataReceiver& stage = filterer(r, swap);
  stage.Start();
  stage.Receive(ConstData());
  stage.Receive(ConstData("abc"));
  stage.ReceiveEnd();
  // The empty piece leaves no R0. "abc" yields "ba" at once, and the held 'c' comes out of Flush
  // during ReceiveEnd as R1.
  EXPECT_EQ(r.calls, (std::vector<std::string>{"S", "R2", "R1", "E"}));
  EXPECT_EQ(r.bytes, "bac");
}

TEST(DataFilterer, SameOutputHoweverTheInputIsCut) {
  std::string input = TestBytes(4099);
  std::string swapped = input;
  // The length 4099 is odd, so the last byte has no partner and stays in place, just as
  // PairSwapper's Flush emits it.
  for (std::size_t i = 0; i + 1 < swapped.size(); i += 2)
    std::swap(swapped[i], swapped[i + 1]);
  std::string tripled;
  for (char c : input)
    tripled.append(3, c);

  for (const auto& cuts : CutPatterns()) {
    {
      // Filter and recorder are made anew for each pattern, so no held byte or recorded call
      // carries over.
      PairSwapper swap;
      Recorder r;
      DataFilterer filterer(r, swap);
      PushCut(filterer, input, cuts);
      EXPECT_EQ(r.bytes, swapped) << "cut " << cuts[0];
    }
    {
      // Through a bufferer as well: the pieces it passes on are all 512
      // bytes but the last, whatever the cut.
      Tripler triple;
      Recorder r;
      DataBufferer<512> bufferer;
      DataFilterer filterer(bufferer(r), triple);
      PushCut(filterer, input, cuts);
      EXPECT_EQ(r.bytes, tripled) << "cut " << cuts[0];
      // Skips "S" at the front and the last piece and "E" at the back. The 12297 tripled bytes
      // make 24 pieces of 512 and a last one of 9.
      for (std::size_t i = 1; i + 2 < r.calls.size(); ++i)
        EXPECT_EQ(r.calls[i], "R512");
    }
  }
}

TEST(ApplyFilter, WholeRange) {
  EXPECT_EQ(ApplyFilter(ConstData("hello"), DataFilter::copy), "hello");
  PairSwapper swap;
  EXPECT_EQ(ApplyFilter(ConstData("abcde"), swap), "badce");
  Tripler triple;
  EXPECT_EQ(ApplyFilter(U8("ab"), triple).Ref().SizeInUnits(), 6u);
  PairSwapper swap2;
  // The two bytes of an accented letter change places, which is no longer well-formed UTF-8, yet
  // they come back as they are; 'z' follows from Flush.
  AutoUString<UTF8> text = ApplyFilter(U8("\xc3\xa9z"), swap2);  // unchecked: any bytes pass
  EXPECT_EQ(std::string(text.begin(), text.end()), "\xa9\xc3z");
}

TEST(DataFilter, ConvenienceStepsWrapCursors) {
  unsigned char out[4] = {'.', '.', '.', '.'};
  // The copy ends when the output is full. This form does not report that "ef" was left over,
  // while the cursor form below shows it in RestLength.
  DataFilter::copy(ConstData("abcdef"), Data(out, 4));
  EXPECT_EQ(ConstData(out, 4), ConstData("abcd"));
  DataFilter::copy(ConstData("zz"), Data());  // empty output: nothing
  DataFilter::copy(ConstData(), Data(out, 4));
  EXPECT_EQ(ConstData(out, 4), ConstData("abcd"));

  ConstBuffer in(ConstData("xyz"));
  DataFilter::copy(in, Data(out, 2));
  EXPECT_EQ(in.RestLength(), 1u);
  BufferOfSize<8> b;
  DataFilter::copy(ConstData("12"), b);
  EXPECT_EQ(b.Used(), ConstData("12"));
  EXPECT_TRUE(DataFilter::copy.Flushed());
}

TEST(DataBufferer, PiecesOfTheAreaSize) {
  std::string a = TestBytes(300), b = TestBytes(300);
  Recorder r;
  DataBufferer<512> bufferer;
  DataReceiver& stage = bufferer(r);
  stage.Start();
  stage.Receive(Bytes(a));
  // 300 bytes do not fill the area, so nothing but Start has been passed on yet.
  EXPECT_EQ(r.calls, (std::vector<std::string>{"S"}));
  stage.Receive(Bytes(b));
  // Of the 600 bytes now received, 512 go on as one piece and 88 wait for ReceiveEnd.
  EXPECT_EQ(r.calls, (std::vector<std::string>{"S", "R512"}));
  stage.ReceiveEnd();
  EXPECT_EQ(r.calls, (std::vector<std::string>{"S", "R512", "R88", "E"}));
  EXPECT_EQ(r.bytes, a + b);
}

TEST(DataBufferer, ExactlyFullIsPassedOnlyLater) {
  std::string a = TestBytes(512);
  Recorder r;
  DataBufferer<512> bufferer;
  StartReceiveAndEnd(bufferer(r), Bytes(a));
  // An exactly filled area goes out as one piece, with no empty piece after it.
  EXPECT_EQ(r.calls, (std::vector<std::string>{"S", "R512", "E"}));

  // A large write is cut into area-sized pieces, and a second stream starts clean.
  std::string big = TestBytes(1300);
  StartReceiveAndEnd(bufferer(r), Bytes(big));
  // The recorder still holds the first stream's calls, so the list covers both; 1300 = 512 + 512 +
  // 276.
  EXPECT_EQ(r.calls,
            (std::vector<std::string>{"S", "R512", "E", "S", "R512", "R512", "R276", "E"}));
}

TEST(DataBufferer, EmptyStreamPassesOneEmptyPiece) {
  Recorder r;
  DataBufferer<16> bufferer;
  DataReceiver& stage = bufferer(r);
  stage.Start();
  stage.ReceiveEnd();
  // A stream without any Receive still delivers one empty piece, unlike ReadReader on an empty
  // reader, which delivers none.
  EXPECT_EQ(r.calls, (std::vector<std::string>{"S", "R0", "E"}));
}

TEST(DataBufferer, EmptyAreaPassesStraightOn) {
  Recorder r;
  DataBuffererBase bufferer{Data()};
  StartReceiveAndEnd(bufferer(r), ConstData("abc"));
  // Only the bytes are compared; how many calls carry them is left open.
  EXPECT_EQ(r.bytes, "abc");
}

// Yields at most `step` bytes per read, like a socket or pipe would.
class TrickleReader : public DataReader {
 public:
  using DataReader::operator>>;
  // step must not be zero, or a loop that reads until Finished would never end.
  TrickleReader(std::string bytes, std::size_t step) : bytes_(std::move(bytes)), step_(step) {}
  void Reset() override { at_ = 0; }
  bool Finished() const override { return at_ >= bytes_.size(); }
  DataReader& operator>>(Buffer& out) override {
    // The smallest of step, bytes left and room decides. at_ never passes the end, so the
    // subtraction cannot wrap; 5000 bytes at step 7 end with a read of 2.
    std::size_t n =
        std::min({step_, bytes_.size() - at_, static_cast<std::size_t>(out.RoomLength())});
    out << ConstData(bytes_.data() + at_, n);
    at_ += n;
    // Counts reads that yield nothing too, and Reset leaves the count alone.
    ++reads;
    return *this;
  }
  int reads = 0;

 private:
  std::string bytes_;
  std::size_t step_;
  std::size_t at_ = 0;
};

TEST(ReadReader, EmptyReaderGivesStartAndEndOnly) {
  Recorder r;
  ReadReader(DataReader::Empty(), r);
  EXPECT_EQ(r.calls, (std::vector<std::string>{"S", "E"}));
  EXPECT_EQ(ReadReader(DataReader::Empty()), "");
}

TEST(ReadReader, DrainsInRoundsOf2048) {
  std::string input = TestBytes(5000);
  ConstDataReader reader(Bytes(input));
  Recorder r;
  ReadReader(reader, r);
  // 5000 = 2048 + 2048 + 904.
  EXPECT_EQ(r.calls, (std::vector<std::string>{"S", "R2048", "R2048", "R904", "E"}));
  EXPECT_TRUE(reader.Finished());
  // A drained reader yields nothing more until it is reset.
  reader.Reset();
  EXPECT_EQ(ReadReader(reader), input);
  TrickleReader trickle(input, 7);
  EXPECT_EQ(ReadReader(trickle), input);
  trickle.Reset();
  AutoUString<UTF8> text = ReadUReader(trickle);
  EXPECT_EQ(std::string(text.begin(), text.end()), input);
}

TEST(ReadReader, BytesInMemoryArePassedWhereTheyLieAndASubclassReadsItsOwnWay) {
  std::string input = TestBytes(5000);
  struct Places : DataReceiver {
    using DataReceiver::Receive;
    void Start() override {}
    // Keeps addresses rather than contents, so the test can tell a view of the input from a copy.
    void Receive(ConstData d) override { pieces.emplace_back(d.Start(), d.Length()); }
    void ReceiveEnd() override {}
    std::vector<std::pair<const unsigned char*, std::uint64_t>> pieces;
  };
  const auto* at = reinterpret_cast<const unsigned char*>(input.data());
  ConstDataReader reader(Bytes(input));
  Places places;
  ReadReader(reader, places);
  EXPECT_EQ(places.pieces, (std::vector<std::pair<const unsigned char*, std::uint64_t>>{
                               {at, 2048}, {at + 2048, 2048}, {at + 4096, 904}}));
  // A subclass that reads in its own way is read through it, into the stack buffer.
  struct Halves : ConstDataReader {
    using ConstDataReader::ConstDataReader;
    using DataReader::operator>>;
    DataReader& operator>>(Buffer& out) override {
      // half writes straight into out's free room but keeps its own position, so out must be
      // advanced by the amount written or the bytes would not count as used.
      BufferMaster half(Data(out.Position(), std::min<std::uint64_t>(out.RoomLength(), 1000)));
      ConstDataReader::operator>>(half);
      out.Advance(half.Used().Length());
      return *this;
    }
  };
  Halves halves(Bytes(input));
  Places read;
  ReadReader(halves, read);
  // At most 1000 bytes per read turn 5000 bytes into 5 pieces.
  ASSERT_EQ(read.pieces.size(), 5u);
  EXPECT_EQ(read.pieces[0].second, 1000u);
  EXPECT_NE(read.pieces[0].first, at);
  halves.Reset();
  EXPECT_EQ(ReadReader(halves), input);
}

TEST(ReadReader, ReceiverExceptionAbandonsTheStream) {
  struct Failing : Recorder {
    // Throws without recording, so the failed piece leaves no entry in calls.
    void Receive(ConstData) override { throw DataOverflow(); }
  } r;
  ConstDataReader reader(ConstData("abc"));
  EXPECT_THROW(ReadReader(reader, r), DataOverflow);
  EXPECT_EQ(r.calls, (std::vector<std::string>{"S"}));  // no ReceiveEnd
}

TEST(ConstDataReader, FillOrThrowWithoutCopying) {
  ConstDataReader reader(ConstData("abcd"));
  unsigned char out[10] = {};
  // Ten bytes are asked for and four are there. The read throws before copying and uses up
  // nothing, so the next read still starts at 'a'.
  EXPECT_THROW(reader >> Data(out, 10), NoMoreData);
  EXPECT_EQ(out[0], 0);
  unsigned char three[3];
  reader >> Data(three, 3);
  EXPECT_EQ(ConstData(three, 3), ConstData("abc"));
  BufferOfSize<8> b;
  // The buffer form takes what there is: one byte into a room of 8, without throwing.
  reader >> b;
  EXPECT_EQ(b.Used(), ConstData("d"));
  EXPECT_TRUE(reader.Finished());
  EXPECT_FALSE(reader.Unfinished());
}

TEST(EmptyDataReader, DataFormThrowsForNonEmptyRange) {
  unsigned char out[1];
  EXPECT_THROW(DataReader::Empty() >> Data(out, 1), NoMoreData);
  EXPECT_NO_THROW(DataReader::Empty() >> Data());
  EXPECT_EQ(&DataReader::Empty(), &DataReader::Empty());
}

TEST(SectionReader, DefaultDataFormCopiesBeforeThrowing) {
  ConstDataReader source(ConstData("abcdefgh"));
  SectionReader section(source, 4);
  unsigned char out[10] = {};
  // Unlike ConstDataReader, this form has delivered and consumed the section's four bytes by the
  // time it throws.
  EXPECT_THROW(section >> Data(out, 10), NoMoreData);
  EXPECT_EQ(ConstData(out, 4), ConstData("abcd"));
  EXPECT_EQ(out[4], 0);
  EXPECT_TRUE(section.Finished());
}

TEST(SectionReader, LimitsAndResets) {
  std::string input = TestBytes(1000);
  // With step 7, fourteen reads give 98 bytes and the section must cut the next one to 2; with
  // 4096 the source alone would give all 1000 at once.
  for (std::size_t step : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
    TrickleReader source(input, step);
    SectionReader section;
    DataReader& reader = section(source, 100);
    EXPECT_EQ(ReadReader(reader), input.substr(0, 100)) << step;
    EXPECT_TRUE(reader.Finished());
    // Resetting the section rewinds its source as well, otherwise bytes 100 to 199 would follow.
    reader.Reset();
    EXPECT_EQ(ReadReader(reader), input.substr(0, 100)) << step;
  }
  // A section longer than its source ends with the source.
  ConstDataReader shortSource(ConstData("xy"));
  SectionReader longSection(shortSource, 100);
  EXPECT_EQ(ReadReader(longSection), "xy");
  EXPECT_TRUE(longSection.Finished());
}

TEST(MonitoringDataReader, MonitorRunsBeforeEachReadAndMayStopIt) {
  struct StopAfter : RepetitiveOperationMonitor {
    explicit StopAfter(int n) : left(n) {}
    void CheckOperation() const override {
      // StopAfter(2) lets two checks pass and throws on the third. left is mutable because the
      // check is const.
      if (left-- == 0)
        throw NoMoreData();
    }
    mutable int left;
  };
  std::string input = TestBytes(10);
  TrickleReader source(input, 3);
  RepetitiveOperationMonitor letPass;
  MonitoringDataReader passing(source, letPass);
  EXPECT_EQ(ReadReader(passing), input);
  passing.Reset();
  EXPECT_FALSE(passing.Finished());

  source.Reset();
  // The drain through passing has already counted reads, and Reset does not clear them.
  source.reads = 0;
  StopAfter stop(2);
  MonitoringDataReader monitored(source, stop);
  BufferOfSize<64> b;
  monitored >> b;
  monitored >> b;
  EXPECT_THROW(monitored >> b, NoMoreData);
  EXPECT_EQ(source.reads, 2);  // the third read never reached the source
  // Two reads of 3 bytes each arrived.
  EXPECT_EQ(b.UsedLength(), 6u);
}

TEST(DataReceiver, WriterShorthandAndIgnore) {
  std::string out;
  StringReceiver collect(out);
  collect.Start();
  DataWriter& writer = collect;
  writer << ConstData("ab") << ConstData("c");
  collect.Receive(ConstDataRope<1>("d") + ConstData("e"));
  collect.ReceiveEnd();
  EXPECT_EQ(out, "abcde");

  DataReceiver& ignore = DataReceiver::Ignore();
  EXPECT_EQ(&ignore, &DataReceiver::Ignore());
  StartReceiveAndEnd(ignore, ConstData("dropped"));
}

TEST(TextEncodingDataLabeller, BytesBecomeTextUnchecked) {
  AutoUString<Latin1> text;
  UStringBuilder<Latin1> builder;
  TextEncodingDataLabeller<Latin1> label(builder);
  // The cuts give "c", then three bytes ending in the accented letter, then " ", "au ", "l" and
  // "ait".
  PushCut(label, std::string("caf\xe9 au lait"), {1, 3});
  text = builder.Finish();
  EXPECT_EQ(std::string(text.begin(), text.end()), "caf\xe9 au lait");

  UStringBuilder<IANANamedTextEncoding> named;
  // This encoding gets its name at run time, so the labeller is given it here and hands it to the
  // builder in Start.
  TextEncodingDataLabeller<IANANamedTextEncoding> labelNamed(named,
                                                             IANANamedTextEncoding("koi8-r"));
  StartReceiveAndEnd(labelNamed, ConstData("\xc1"));
  AutoUString<IANANamedTextEncoding> koi = named.Finish();
  EXPECT_EQ(koi.Encoding().Name(), "koi8-r");
  EXPECT_EQ(koi.SizeInUnits(), 1u);
}

TEST(Stream, HeaderExample) {
  std::string text;
  StringReceiver collect(text);
  DataBufferer<512> bufferer;
  ConstDataReader reader(ConstData("some bytes"));
  // Ten bytes do not fill the 512-byte area, so they reach collect only when the stream ends.
  ReadReader(reader, bufferer(collect));
  EXPECT_EQ(text, "some bytes");
}

}  // namespace

}  // namespace orv::base

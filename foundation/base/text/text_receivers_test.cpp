/*
 * Feeds text and byte streams to the receivers and builders and checks what they hold during and
 * after a stream. A stream goes through StartReceiveAndEnd, or by hand as Start, Receive and
 * ReceiveEnd where a test needs its own chunks or a look at the state in between. Much of it is
 * about when contents move: Finish empties a builder, and the target of a UStringReceiver changes
 * only at ReceiveEnd.
 */
#include "foundation/base/text/text_receivers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orv::base {

namespace {

// Records what a text receiver is given.
class Recording : public UTextReceiver<UTF8> {
 public:
  void Start(const UTF8&) override { calls.push_back("S"); }
  void Receive(ConstArrayOf<UTF8::Unit> units) override {
    // The length is recorded with the call, so an empty chunk shows up as "R0" and differs from no
    // chunk.
    calls.push_back("R" + std::to_string(units.Length()));
  }
  void ReceiveEnd() override { calls.push_back("E"); }
  std::vector<std::string> calls;
};

TEST(StartReceiveAndEnd, EmptyTextIsOneEmptyChunk) {
  Recording r;
  StartReceiveAndEnd(r, UStringRef<UTF8>());
  EXPECT_EQ(r.calls, (std::vector<std::string>{"S", "R0", "E"}));
}

TEST(UStringBuilder, CollectsChunksAndFinishTransfers) {
  UStringBuilder<UTF8> builder;
  builder.Start(UTF8());
  EXPECT_EQ(builder.Text().CapacityInUnits(), 256u);  // the default hint
  builder.Receive(ConstArrayOf<UTF8::Unit>(U8("ab")));
  builder.Receive(ConstArrayOf<UTF8::Unit>());
  builder.Receive(ConstArrayOf<UTF8::Unit>(U8("c")));
  builder.ReceiveEnd();
  AutoUString<UTF8> text = builder.Finish();
  EXPECT_EQ(std::string(text.begin(), text.end()), "abc");
  // Finish hands the text over, so the builder holds nothing until the next Start.
  EXPECT_EQ(builder.Text().SizeInUnits(), 0u);

  // Reuse: Start begins a new text.
  StartReceiveAndEnd(builder, U8("second"));
  AutoUString<UTF8> again = builder.Finish();
  EXPECT_EQ(std::string(again.begin(), again.end()), "second");
}

TEST(UStringBuilder, HintZeroStartsInlineAndGrowsPastIt) {
  UStringBuilder<UTF8> builder(0);
  builder.Start(UTF8());
  EXPECT_TRUE(builder.Text().Body().IsInline());
  EXPECT_EQ(builder.Text().CapacityInUnits(), 64u);
  std::string big(1000, 'x');
  // A hundred chunks of ten units: the seventh passes the 64 inline units, so growth happens in
  // the middle of the stream.
  for (std::size_t i = 0; i < big.size(); i += 10) {
    const UTF8::Unit* p = reinterpret_cast<const UTF8::Unit*>(big.data() + i);
    builder.Receive(ConstArrayOf<UTF8::Unit>(p, p + 10));
  }
  EXPECT_EQ(builder.Finish().SizeInUnits(), 1000u);
}

TEST(UStringBuilder, SizeOfReceivedBytesCountsChunkInUnits) {
  UStringBuilder<UTF16> builder;
  const UTF16::Unit three[] = {1, 2, 3};
  builder.Start(UTF16());
  builder.Receive(ConstArrayOf<UTF16::Unit>(three, three + 3));
  // Three units held take 3 * 2 = 6 bytes, and the chunk adds its 2 units as they are: 8, not 10.
  EXPECT_EQ(builder.SizeOfReceivedBytes(ConstArrayOf<UTF16::Unit>(three, three + 2)), 8u);
  UTextReceiver<UTF16> base;
  EXPECT_EQ(base.SizeOfReceivedBytes(ConstArrayOf<UTF16::Unit>(three, three + 2)), 0u);
}

TEST(UStringReceiver, FillsAutoTargetOnlyAtEnd) {
  AutoUString<UTF8> target = MakeUString(U8("old"));
  UStringReceiver<AutoUString<UTF8>> fill(target);
  fill.Start(UTF8());
  fill.Receive(ConstArrayOf<UTF8::Unit>(U8("new ")));
  EXPECT_EQ(std::string(target.begin(), target.end()), "old");  // a failing stream keeps it
  fill.Receive(ConstArrayOf<UTF8::Unit>(U8("text")));
  fill.ReceiveEnd();
  EXPECT_EQ(std::string(target.begin(), target.end()), "new text");
}

TEST(UStringReceiver, CopiedTargetGetsExactCopy) {
  CopiedUString<IANANamedTextEncoding> target;
  UStringReceiver<CopiedUString<IANANamedTextEncoding>> fill(target, 1000);
  const UTF8::Unit* p = reinterpret_cast<const UTF8::Unit*>("\xe4\xf6");
  // The encoding travels as a value through Start into the builder and from there to the target,
  // where its name is checked below.
  StartReceiveAndEnd<IANANamedTextEncoding>(fill, UStringRef<IANANamedTextEncoding>(p, p + 2),
                                            IANANamedTextEncoding("ISO-8859-1"));
  EXPECT_EQ(target.SizeInUnits(), 2u);
  EXPECT_EQ(target.CapacityInUnits(), 64u);  // exact copy, not the builder's 1000
  EXPECT_EQ(target.Encoding().Name(), "ISO-8859-1");
}

TEST(UTF8StringBuilder, CopiesAndAppends) {
  EXPECT_EQ(UTF8StringBuilder().Ref().begin(), nullptr);
  UTF8StringBuilder b(U8("ab"));
  b += U8("cd");
  EXPECT_EQ(b.Ref().SizeInUnits(), 4u);
  // Growing the vector may free the bytes being read, so this works only because the builder
  // copies them aside first.
  b += b.Ref();  // its own bytes
  UStringRef<UTF8> r = b;
  EXPECT_EQ(std::string(r.begin(), r.end()), "abcdabcd");
  // Units 2 and 3 of "abcdabcd" are "cd"; the view points into the bytes that the assignment
  // replaces.
  b = UStringRef<UTF8>(b.Ref().begin() + 2, b.Ref().begin() + 4);  // a view into itself
  EXPECT_EQ(std::string(b.Ref().begin(), b.Ref().end()), "cd");
  b = UStringRef<UTF8>();
  EXPECT_EQ(b.Ref().begin(), nullptr);
}

TEST(StringReceiver, HoldsOnlyTheLastStream) {
  std::string out;
  StringReceiver collect;
  collect.Bind(out);
  StartReceiveAndEnd(collect, ConstData("first"));
  // Start empties the string, so "first" is gone before the two chunks are appended.
  collect.Start();
  collect << ConstData("sec") << ConstData("ond");
  collect.ReceiveEnd();
  EXPECT_EQ(out, "second");
}

TEST(TextReceivers, HeaderExamples) {
  UStringBuilder<UTF8> builder(16);
  StartReceiveAndEnd(builder, U8("hello"));
  AutoUString<UTF8> text = builder.Finish();
  EXPECT_EQ(std::string(text.begin(), text.end()), "hello");
  std::string bytes;
  StringReceiver collect(bytes);
  StartReceiveAndEnd(collect, ConstData("abc"));
  EXPECT_EQ(bytes, "abc");
}

}  // namespace

}  // namespace orv::base

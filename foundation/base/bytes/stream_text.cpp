/*
 * Gathers raw bytes as UTF-8 text by sending them through a labeller into a receiver that fills a
 * local result.
 */
#include "foundation/base/bytes/stream_text.h"

namespace orv::base {

AutoUString<UTF8> ApplyFilter(const UStringRef<UTF8>& text, DataFilter& filter) {
  AutoUString<UTF8> result;
  UStringReceiver<AutoUString<UTF8>> fill(result);
  // Borrows fill, so fill has to be declared first.
  TextEncodingDataLabeller<UTF8> label(fill);
  StartReceiveAndEnd(label, ConstData(text.begin(), text.begin() + text.SizeInUnits()), filter);
  return result;
}

AutoUString<UTF8> ReadUReader(DataReader& reader) {
  AutoUString<UTF8> result;
  UStringReceiver<AutoUString<UTF8>> fill(result);
  TextEncodingDataLabeller<UTF8> label(fill);
  ReadReader(reader, label);
  return result;
}

}  // namespace orv::base

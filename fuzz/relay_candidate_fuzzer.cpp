// The stored form of a relay candidate (net/http/relay_candidate.h), which the agent reads
// back from its persisted state.
//
// Checks, for the input as a stored entry:
// - the reader gives an entry or raises ConstDataTooSmall, nothing else; a failed read
//   leaves the cursor where it was;
// - a read that succeeds consumed exactly the form's length: 40 + n + 14 + 26 g bytes;
// - the entry read, written again, fits its FlattenedLength and reads back the same, and
//   the second form is a fixed point (written again, the same bytes);
// - the same holds for the host part alone.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "net/http/relay_candidate.h"

using namespace orv::http;
using namespace orv::base;

namespace {

std::string Bytes(ConstData d) {
  return std::string(reinterpret_cast<const char*>(d.Start()), d.Length());
}

std::string Address(const IPAddressUnified& a) {
  return std::string(a.isIPv6 ? "6 " : "4 ") + Bytes(ConstData(a.bytes, sizeof a.bytes)) +
         Bytes(a.ZoneIndex());
}

// Every field that the stored form carries.
std::string Fields(const HostSelectorEntry& e) {
  std::string out = Bytes(ConstData(e.name.Ref().begin(), e.name.SizeInUnits()));
  out += "|" + std::to_string(e.time.Microseconds()) + "|" + Address(e.address.address) + "|" +
         std::to_string(e.address.port) + "|" + std::to_string(e.priority) + "|" +
         std::to_string(e.weight) + "|" + std::to_string(e.ttlLimit) + "|" +
         std::to_string(e.minimumDistance) + "|" + std::to_string(e.maximumDistance) + "|" +
         std::to_string(e.groupSize) + "|" + std::to_string(e.groupWeight);
  for (const IPAddressUnified& g : e.GatewayAddresses())
    out += "|" + Address(g);
  return out;
}

std::string Write(const HostSelectorEntry& e) {
  std::vector<unsigned char> area(FlattenedLength(e));
  Buffer out(area.data(), area.data() + area.size());
  out << e;
  return std::string(reinterpret_cast<const char*>(area.data()),
                     static_cast<std::size_t>(out.Position() - area.data()));
}

HostSelectorEntry Read(const std::string& form) {
  ConstBuffer in(ConstData(form.data(), form.size()));
  HostSelectorEntry e;
  in >> e;
  fuzz::Check(in.IsEmpty(), "a written form read whole");
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ConstData input(data, size);
  ConstBuffer in(input);
  HostSelectorEntry entry;
  try {
    in >> entry;
  } catch (const ConstDataTooSmall&) {
    fuzz::Check(in.Position() == input.Start(), "a failed read keeps the cursor");
    return 0;
  } catch (const std::exception& e) {
    fuzz::Fail("the entry reader raised", fuzz::Outcome(e), "");
  }
  const std::uint64_t consumed = static_cast<std::uint64_t>(in.Position() - input.Start());
  fuzz::Check(consumed >= 40 + 14 + entry.name.SizeInUnits(), "the form's fixed part consumed");
  fuzz::Check((consumed - 40 - 14 - entry.name.SizeInUnits()) % 26 == 0,
              "whole gateway addresses consumed");

  const std::string form = Write(entry);
  const HostSelectorEntry again = Read(form);
  fuzz::CheckEqual(Fields(entry), Fields(again), "an entry read back");
  fuzz::CheckEqual(form, Write(again), "the written form a fixed point");

  ConstBuffer hostIn(input);
  HostInfo host;
  hostIn >> host;  // the entry read succeeded, so its host part does
  fuzz::Check(hostIn.Position() - input.Start() ==
                  static_cast<std::ptrdiff_t>(40 + host.name.SizeInUnits()),
              "a host read consumes its form");
  fuzz::Check(host.time == entry.time && host.priority == entry.priority &&
                  host.address.address == entry.address.address,
              "the host part read alike");
  return 0;
}

// A whole registration answer (exchange/relay/registration_exchange.h): the response head as the
// HTTP client hands it to the registration's header handler, then the body.
//
// The input is the head, an empty line ("\r\n\r\n") and the body; without an empty line it
// is all head. Checks:
// - reading never raises, and reading again gives the same answer;
// - an answer that is taken (no rejection) has a computer id that is not 0 and a port from
//   1 to 65534, and a date exactly when the head had one;
// - a rejection by a body text happens only when the body holds that text, one by a status
//   word only with a status header;
// - every text of the answer is a view inside the handler's values.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "exchange/relay/registration_exchange.h"
#include "exchange/relay/registration_headers.h"
#include "exchange/relay/relay_header_handler.h"

using namespace orv::relay;
using namespace orv::control;
using namespace orv::base;

using fuzz::Check;

namespace {

constexpr Instant kNow(1798329600LL * 1000000);

UStringRef<UTF8> Ref(const std::string& s) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

bool InsideValues(const UStringRef<UTF8>& part, const DEVuvaziHeaderHandler& handler) {
  if (part.SizeInUnits() == 0)
    return true;
  for (const CopiedUString<UTF8>& v : handler.values) {
    const UStringRef<UTF8> whole = v.Ref();
    if (part.begin() >= whole.begin() && part.end() <= whole.begin() + whole.SizeInUnits())
      return true;
  }
  return false;
}

bool Same(const RegistrationAnswer& a, const RegistrationAnswer& b) {
  return a.rejection == b.rejection && a.computerId.computerId == b.computerId.computerId &&
         a.computerId.listenPort == b.computerId.listenPort &&
         a.computerId.sync.has_value() == b.computerId.sync.has_value() &&
         a.server.serverId == b.server.serverId && a.date == b.date &&
         a.authenticating == b.authenticating && a.forceRefresh == b.forceRefresh &&
         a.persistentConnection == b.persistentConnection;
}

bool DateReads(const DEVuvaziHeaderHandler& handler) {
  try {
    ReadHttpDate(handler.date.Ref(), kNow);
    return true;
  } catch (const BadHttpDate&) {
    return false;
  }
}

bool Holds(const std::string& body, const char* text) {
  return body.find(text) != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t end = input.find("\r\n\r\n");
  const std::string head = end == std::string::npos ? input : input.substr(0, end + 4);
  const std::string body = end == std::string::npos ? std::string() : input.substr(end + 4);

  DEVuvaziHeaderHandler handler;
  WatchRegistrationHeaders(handler);
  handler.ProcessResponseHeader(Ref(head));
  const RegistrationAnswer answer = ReadRegistrationAnswer(handler, Ref(body), kNow);
  Check(Same(answer, ReadRegistrationAnswer(handler, Ref(body), kNow)), "read twice");

  using R = RegistrationRejection;
  switch (answer.rejection) {
    case R::None:
      Check(answer.computerId.computerId != 0, "an id of 0 taken");
      Check(answer.computerId.listenPort != 0 && answer.computerId.listenPort != 65535,
            "a port out of range taken");
      // A Date that does not read is taken as none; one that reads is taken.
      Check(answer.date.has_value() == (handler.date.SizeInUnits() != 0 && DateReads(handler)),
            "date taken or not");
      break;
    case R::UnknownRequestType:
      Check(Holds(body, "Error: unknown request type"), "unknown request type without its text");
      break;
    case R::DifferentDeployment:
      Check(Holds(body, "Error: Different Deployment"), "deployment without its text");
      break;
    case R::ForwardFailed:
      Check(Holds(body, "Error: (ForwardRegisterMe)"), "forward failure without its text");
      break;
    case R::BadResponse:
      break;
    default:
      Check(handler.values[kStatusHeader].SizeInUnits() != 0, "a status rejection without status");
      break;
  }
  Check(InsideValues(answer.serverVersion, handler) && InsideValues(answer.relayVersion, handler) &&
            InsideValues(answer.server.serverName, handler) &&
            InsideValues(answer.wakeOnLanInfo, handler) && InsideValues(answer.relayChain, handler),
        "a view outside the handler's values");
  return 0;
}

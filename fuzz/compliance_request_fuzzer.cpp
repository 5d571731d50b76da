// The compliance API's files: any bytes as a request document and as a response document.
//
// Checks: a request or response that reads is written, and what is written reads back and is
// written again byte for byte the same (the writer replaces what no XML file can carry, such
// as control characters, so the first write is the fixed point); the type and numbers read
// back unchanged.
#include <cstddef>
#include <cstdint>
#include <string>

#include "agent/compliance/compliance_formats.h"
#include "fuzz/fuzz_support.h"

using namespace orv::compliance;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  ClientComplianceRequest request;
  bool read = false;
  try {
    read = ParseRequestDocument(request, bytes);
  } catch (const ClientComplianceRequestFlagsError&) {
  }
  if (read) {
    ClientComplianceRequest again;
    const std::string written = RequestDocumentText(request);
    fuzz::Check(ParseRequestDocument(again, written), "a written request reads", written);
    fuzz::Check(again.type == request.type && again.flags == request.flags,
                "the type and flags read back", written);
    fuzz::Check(RequestDocumentText(again) == written, "a written request is a fixed point",
                RequestDocumentText(again), written);
  }
  try {
    const ClientComplianceResponse response = ParseResponseDocument(bytes);
    const std::string written = ResponseDocumentText(response);
    const ClientComplianceResponse again = ParseResponseDocument(written);
    fuzz::Check(again.type == response.type, "the response type reads back", written);
    fuzz::Check(again.GetComplianceCount() == response.GetComplianceCount(), "the items read back",
                written);
    fuzz::Check(ResponseDocumentText(again) == written, "a written response is a fixed point",
                ResponseDocumentText(again), written);
    if (response.type == ClientComplianceType::Progress)
      fuzz::Check(again.progressError == response.progressError &&
                      again.progressPercent == response.progressPercent &&
                      again.progressState == response.progressState,
                  "the progress reads back", written);
  } catch (const ClientComplianceResponseReadFailure&) {
  } catch (const ClientComplianceResponseBadDocumentType&) {
  } catch (const ClientComplianceResponseTypeFailure&) {
  }
  return 0;
}

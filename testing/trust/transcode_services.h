#pragma once
// The transcoder's services (trust/transcoding/client_transcode.h) for a test that converts
// text with no program around it: installed for the object's life, each keeps the lines it
// is given. A conversion that fails logs through them, so a test that makes one holds an
// instance.
//
// Example:
//   TestTranscodeServices transcoding;
//   ClientTranscode().LocalToUTF8(bad, out);
//   EXPECT_EQ(transcoding.uiLines.size(), 1u);

#include <string>
#include <vector>

#include "trust/transcoding/client_transcode.h"

class TestTranscodeServices : public orv::transcoding::ClientTranscodeServices {
 public:
  TestTranscodeServices() { SetClientTranscodeServices(this); }
  ~TestTranscodeServices() override { orv::transcoding::SetClientTranscodeServices(nullptr); }
  TestTranscodeServices(const TestTranscodeServices&) = delete;
  TestTranscodeServices& operator=(const TestTranscodeServices&) = delete;

  void DebugMessage(const orv::base::UStringRef<orv::base::UTF8>& line) override {
    debugLines.push_back(Text(line));
  }
  void UILog(const orv::base::UStringRef<orv::base::UTF8>& text, bool) override {
    uiLines.push_back(Text(text));
  }

  std::vector<std::string> debugLines;
  std::vector<std::string> uiLines;

 private:
  static std::string Text(const orv::base::UStringRef<orv::base::UTF8>& text) {
    return std::string(reinterpret_cast<const char*>(text.begin()), text.SizeInUnits());
  }
};

#pragma once
// The transcoder's services (trust/transcoding/client_transcode.h) for a test that converts
// text with no program around it: installed for the object's life, each keeps the lines it
// is given (with the UI record's flag), or drops them when made with keepLines false (a
// benchmark or a fuzzer, whose loops would pile them up). A conversion that fails logs
// through them, so a test that makes one holds an instance.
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
  explicit TestTranscodeServices(bool keepLines = true) : keepLines_(keepLines) {
    SetClientTranscodeServices(this);
  }
  ~TestTranscodeServices() override { orv::transcoding::SetClientTranscodeServices(nullptr); }
  TestTranscodeServices(const TestTranscodeServices&) = delete;
  TestTranscodeServices& operator=(const TestTranscodeServices&) = delete;

  void DebugMessage(const orv::base::UStringRef<orv::base::UTF8>& line) override {
    if (keepLines_)
      debugLines.push_back(Text(line));
  }
  void UILog(const orv::base::UStringRef<orv::base::UTF8>& text, bool flag) override {
    if (!keepLines_)
      return;
    uiLines.push_back(Text(text));
    uiFlags.push_back(flag);
  }
  size_t UILinesMentioning(const std::string& what) const {
    size_t n = 0;
    for (const std::string& line : uiLines)
      n += line.find(what) != std::string::npos;
    return n;
  }

  std::vector<std::string> debugLines;
  std::vector<std::string> uiLines;
  std::vector<bool> uiFlags;

 private:
  bool keepLines_;
  static std::string Text(const orv::base::UStringRef<orv::base::UTF8>& text) {
    return std::string(reinterpret_cast<const char*>(text.begin()), text.SizeInUnits());
  }
};

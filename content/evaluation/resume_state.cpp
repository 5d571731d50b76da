#include "content/evaluation/resume_state.h"

#include "trust/registry/message_file.h"

namespace orv::evaluation {

using namespace orv::registry;
using namespace orv::files;

void ResumePoint::Reset() {
  site = nullptr;
  file = nullptr;
  offset = 0;
  fileLocation = FileLocation();
  fileTimeStamp = noTimeStamp;
}

bool ResumePoint::Matches(MessageFile& live) const {
  if (file != &live || fileTimeStamp != live.Date().Microseconds() ||
      fileLocation.Compare(live.Location()) != 0 || live.FileMissing())
    return false;
  try {
    return !live.FileChanged();
  } catch (const MessageFileError&) {
    return false;  // gone from disk
  }
}

void ResumeState::SaveStop(Site* site, MessageFile* file) {
  ResumePoint& point = Selected();
  point.site = site;
  point.file = file;
  if (file == nullptr) {
    point.offset = 0;
    point.fileLocation = FileLocation();
    point.fileTimeStamp = ResumePoint::noTimeStamp;
    return;
  }
  point.offset = lastMessageEnd;
  point.fileLocation = file->Location();
  point.fileTimeStamp = file->Date().Microseconds();
}

void ResumeState::Reset() {
  resumeOffset = 0;
  lastMessageEnd = 0;
  points[0].Reset();
  points[1].Reset();
}

}  // namespace orv::evaluation

#include "ui/messages/io_channel_status.h"

#include <unistd.h>

PipeCloser::~PipeCloser() {
  if (descriptor_ != 0) {
    // Not retried on EINTR: on this system the descriptor is gone after any close.
    ::close(descriptor_);
    descriptor_ = 0;
  }
}

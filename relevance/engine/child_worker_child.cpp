/*
 * Runs the child's end of a request and response conversation over two descriptors. init greets
 * the parent and reads its config, which fills idleTimeout and wasIdle for work, so it has to come
 * first. work then reads one header at a time and picks a method by requestState, which moves from
 * Idle through the request's chunks to RequestComplete, and through the response's chunks back to
 * Idle. Request bytes are pushed into the handler, and its answer is pulled out chunk by chunk as
 * the parent asks for it.
 */
#include "relevance/engine/child_worker_child.h"

#include <poll.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <new>

namespace orv::relevance_engine {

using namespace orv::files;

namespace ChildWorker {

namespace {

const char* BoolText(bool value) {
  return value ? "true" : "false";
}

// Whether the writer of the requests has closed its end (a pipe's POLLHUP; what it wrote
// before may still be unread).
bool RequestsEnded(int descriptor) {
  pollfd looked{descriptor, POLLIN, 0};
  int result;
  do {
    // A time-out of 0 makes this a look, not a wait. A signal can still interrupt the call, hence
    // the retry.
    result = poll(&looked, 1, 0);
  } while (result < 0 && errno == EINTR);
  return result > 0 && (looked.revents & POLLHUP) != 0;
}

}  // namespace

RequestHandler::~RequestHandler() = default;

Worker::Worker() : channel(Child) {}

Worker::Worker(RequestHandler& requestHandler) : handler(&requestHandler), channel(Child) {}

// The debug text is added last, so it alone is shortened to the room the other attributes leave.
// If even that fails, the message is composed again with the file name cut and the debug text
// empty.
void Worker::sendErrorResponse(const char* file, unsigned long long line, const char* type,
                               const std::string& text) {
  const std::string lineText = DecimalText(line);
  MsgHeaderBuf composed;
  bool fits = composed.Begin("error", 5) && composed.Add("type", 4, type, std::strlen(type)) &&
              composed.Add("file", 4, file, std::strlen(file)) &&
              composed.Add("line", 4, lineText.data(), lineText.size()) &&
              composed.AddTruncated("debugInfo", 9, text.data(), text.size()) && composed.Finish();
  if (!fits) {
    // Only an absurdly long file name gets here: drop the debug text entirely.
    fits = composed.Begin("error", 5) && composed.Add("type", 4, type, std::strlen(type)) &&
           composed.AddTruncated("file", 4, file, std::strlen(file)) &&
           composed.Add("line", 4, lineText.data(), lineText.size()) &&
           composed.Add("debugInfo", 9, "", 0) && composed.Finish();
  }
  if (!fits) {
    const char* bytes = reinterpret_cast<const char*>(composed.Bytes());
    throw ProtocolError(Child, __FILE__, __LINE__, bytes, bytes + composed.Size());
  }
  channel.write(composed.Size(), composed.Bytes());
}

// Sends the message first and throws second, so the parent is told before the exception unwinds
// the child. The type string selects the exception class, and a string not tested here becomes
// ProtocolError. It does not return, so callers need no else branch after a failed check.
void Worker::report(const char* file, unsigned long long line, const char* type,
                    const std::string& text) {
  sendErrorResponse(file, line, type, text);
  if (std::strcmp(type, "RequestHandlerThrew") == 0)
    throw RequestHandlerThrew(Child, file, line, text);
  if (std::strcmp(type, "BadChildSettingName") == 0)
    throw BadChildSettingName(Child, file, line, text);
  if (std::strcmp(type, "BadChildSettingValue") == 0)
    throw BadChildSettingValue(Child, file, line, text);
  throw ProtocolError(Child, file, line, text);
}

template <class Call>
void Worker::callHandler(Call call) {
  // The text is copied here because the exception object is gone once its catch block ends. The
  // file and line reported are those of the report call below, not of the place where the handler
  // threw.
  std::string failure;
  try {
    call();
    return;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown exception";
  }
  report(__FILE__, __LINE__, "RequestHandlerThrew", failure);
}

void Worker::init(FileDescriptor& read, FileDescriptor& write) {
  channel.init(read, write);
  channel.write(MsgHeader("initSuccess"));
  MsgHeader config;
  channel.read(config, 0);
  if (config.getName() != "config")
    throw ProtocolError(Child, __FILE__, __LINE__, config.getName());
  getChildConfigHeaderInfo(config);
}

// Values are gathered in locals and stored only after both attributes were found valid and
// "gotConfig" was written, so a refused config leaves the members as they were.
void Worker::getChildConfigHeaderInfo(const MsgHeader& header) {
  bool gotWasIdle = false, gotIdleTimeout = false, idle = false;
  unsigned timeout = 0;
  for (const auto& [name, value] : header.attributes) {
    if (name == "wasIdle") {
      if (value != "true" && value != "false")
        report(__FILE__, __LINE__, "ProtocolError", value);
      idle = value == "true";
      gotWasIdle = true;
    } else if (name == "idleTimeout") {
      // stringToUint32 returns true on failure, so this branch is the error case.
      if (stringToUint32(value, timeout))
        report(__FILE__, __LINE__, "ProtocolError", value);
      gotIdleTimeout = true;
    } else {
      report(__FILE__, __LINE__, "ProtocolError", name);
    }
  }
  if (!gotWasIdle || !gotIdleTimeout)
    report(__FILE__, __LINE__, "ProtocolError",
           std::string("gotWasIdle: ") + BoolText(gotWasIdle) +
               " gotIdleTimeout: " + BoolText(gotIdleTimeout));
  channel.write(MsgHeader("gotConfig"));
  idleTimeout = timeout;
  wasIdle = idle;
}

void Worker::work() {
  requestState = Idle;
  MsgHeader header;
  // Turns the end of the requests at a header into false. Other exceptions, Timeout among them,
  // pass through to the catch blocks below.
  auto next = [&](unsigned long timeoutMs) {
    try {
      channel.read(header, timeoutMs);
      return true;
    } catch (const NoMoreData&) {
      return false;
    }
  };
  // The parent ends the channel by closing it, as the agent does when it stops or gives a
  // child up, between requests or inside one: its requests end (at a header, or inside a
  // request's data), or the answer being written finds the channel closed with the
  // requests ended too (the parent closes its request end first). That is a normal end,
  // with nobody left to answer. A closed answer end while requests may still come is not.
  try {
    try {
      // With wasIdle false and idleTimeout 5000, the first header must come within 5000 ms; with
      // wasIdle true the first wait has no limit.
      if (!next(wasIdle ? 0 : idleTimeout)) {
        callHandler([&] { handler->prepareForShutdown(); });
        return;
      }
      // "die" is tested before the state is looked at, so it ends the loop in the middle of a
      // request too.
      while (header.getName() != "die") {
        switch (requestState) {
          case Idle:
            // Settings are taken only between requests. In ReceivingRequest a "set" goes to
            // handleRequestChunk, which throws because of its name.
            if (header.getName() == "set")
              receiveChildSetting(header);
            else
              handleRequestChunk(header);
            break;
          case ReceivingRequest:
            handleRequestChunk(header);
            break;
          case RequestComplete:
          case SendingResponse:
            handleResponseChunk(header);
            break;
          default:
            throw AssertionFailure(Child, __FILE__, __LINE__);
        }
        if (!next(requestState == Idle ? idleTimeout : 0)) {
          callHandler([&] { handler->prepareForShutdown(); });
          return;
        }
      }
    } catch (const Timeout&) {
      // Only the idle wait is bounded: its end is a normal one.
    }
    // Both "die" and the end of an idle wait arrive here. The call stays inside the outer try
    // because writing the farewell can find the pipe closed as well.
    gracefulExit();
  } catch (const NoMoreData&) {
    // The requests ended inside a request's data.
    callHandler([&] { handler->prepareForShutdown(); });
  } catch (const PipeClosed&) {
    if (!RequestsEnded(channel.ReadDescriptor()))
      throw;
    callHandler([&] { handler->prepareForShutdown(); });
  }
}

// One chunk takes four steps: the header, a "waiting" reply, the raw bytes, then a "got" reply.
// The last reply follows the handler's call, so the parent may read it as the handler having
// accepted the data.
void Worker::handleRequestChunk(const MsgHeader& header) {
  if (header.getName() != "requestMsgChunk")
    throw ProtocolError(Child, __FILE__, __LINE__, header.getName());
  bool gotSize = false, gotLast = false, last = false;
  unsigned size = 0;
  for (const auto& [name, value] : header.attributes) {
    if (name == "size") {
      // The limit must be checked before the read below, because the buffer is only sure to hold
      // kMaxChunkBytes.
      if (stringToUint32(value, size) || size > kMaxChunkBytes)
        report(__FILE__, __LINE__, "ProtocolError", value);
      gotSize = true;
    } else if (name == "last") {
      if (value != "true" && value != "false")
        report(__FILE__, __LINE__, "ProtocolError", value);
      last = value == "true";
      gotLast = true;
    } else {
      report(__FILE__, __LINE__, "ProtocolError", name);
    }
  }
  if (!gotSize || !gotLast)
    report(__FILE__, __LINE__, "ProtocolError",
           std::string("gotSize: ") + BoolText(gotSize) + " gotLast: " + BoolText(gotLast));

  channel.write(MsgHeader(last ? "waitingForLastChunk" : "waitingForChunk"));
  // The buffer is kept between chunks and overwritten by the next one, so the pointer given to the
  // handler is good only during its call.
  if (chunk.size() < kMaxChunkBytes)
    chunk.resize(kMaxChunkBytes);
  // A short count means the requests ended inside the data; work treats this exception as a normal
  // end.
  if (channel.doRead(size, chunk.data(), PipeInterface::Block, 0) != size)
    throw NoMoreData(Child, __FILE__, __LINE__);
  callHandler([&] { handler->acceptRequestData(chunk.data(), size, last); });
  channel.write(MsgHeader(last ? "gotLastChunk" : "gotChunk"));
  requestState = last ? RequestComplete : ReceivingRequest;
}

void Worker::handleResponseChunk(const MsgHeader& header) {
  if (header.getName() != "fetchResponse")
    throw ProtocolError(Child, __FILE__, __LINE__, header.getName());
  bool last = false;
  // Points at the handler's own buffer, which must stay unchanged until the write below is done.
  const std::vector<unsigned char>* data = nullptr;
  callHandler([&] {
    last = handler->fetchResponseData();
    data = &handler->peekResponseData();
  });
  // For a final chunk of 300 bytes this announces size 300 and last "true", waits for
  // "sendResponseChunk", writes the 300 bytes and returns to Idle.
  MsgHeader ready("responseReady");
  ready.addAttribute(std::string("size"), DecimalText(data->size()));
  ready.addAttribute("last", BoolText(last));
  channel.write(ready);
  if (!data->empty()) {
    MsgHeader next;
    channel.read(next, 0);
    if (next.getName() != "sendResponseChunk")
      throw ProtocolError(Child, __FILE__, __LINE__, next.getName());
    channel.write(data->size(), data->data());
  }
  requestState = last ? Idle : SendingResponse;
}

void Worker::receiveChildSetting(const MsgHeader& header) {
  const std::string* name = nullptr;
  const std::string* value = nullptr;
  for (const auto& attribute : header.attributes) {
    if (attribute.first == "name")
      name = &attribute.second;
    else if (attribute.first == "value")
      value = &attribute.second;
    else
      report(__FILE__, __LINE__, "ProtocolError", attribute.first);
  }
  if (name == nullptr || value == nullptr)
    report(__FILE__, __LINE__, "ProtocolError",
           std::string("gotName: ") + BoolText(name != nullptr) +
               " gotValue: " + BoolText(value != nullptr));
  if (*name != "idleTimeout")
    report(__FILE__, __LINE__, "BadChildSettingName", *name);
  unsigned timeout = 0;
  if (stringToUint32(*value, timeout))
    report(__FILE__, __LINE__, "BadChildSettingValue", *value);
  // The new limit counts from the next idle wait, which work starts right after this method
  // returns.
  idleTimeout = timeout;
  channel.write(MsgHeader("setOK"));
}

void Worker::gracefulExit() {
  // The handler is shut down before the farewell is written, so a parent that reads it knows the
  // preparation is over.
  callHandler([&] { handler->prepareForShutdown(); });
  channel.write(kDieByeLength, reinterpret_cast<const unsigned char*>(kByeBytes));
}

}  // namespace ChildWorker

}  // namespace orv::relevance_engine

#pragma once
// Control commands: the notifications that reach the service loop, and the queue that
// carries them (with the worker threads' log records) from other threads to the main thread.
//
//   ClientCommandID          the kinds of notification (0: none)
//   ControlCommand           one notification: kind, two arguments, sequence number, source
//                            text and a raw payload of at most 384 bytes
//   UIData and its kinds     the records of the queue to the main thread: a control command
//                            (kind 21), a log record of a worker (kind 22), the listener
//                            configuration sent the other way (kind 20)
//   UIDataQueue              the locked first-in-first-out queue to the main thread, bounded;
//                            a control command that repeats a waiting one is refused (a
//                            gather's newer version replaces the waiting one's)
//   GetIOManToCtrlManQueue   the process's queue
//   ReadCommand              main thread: the oldest control command of the queue; the log
//                            records met on the way are written to the logs
//   ControlCommandHooks      what the control manager asks of the managers above it when it
//                            takes a command (the filter of commands that need no work, the
//                            command poller) and when it configures the listener
//
// The queue is bounded (kQueueCapacity records): while the main thread sleeps long (quiet
// mode, power save) a flood of notifications or log records must not grow the process
// without end. A record that finds the queue full is dropped and counted; the main thread
// logs the count once, the next time it drains the queue ("{n} queued records were dropped
// while the main thread was busy."), and counts afresh.
//
// The wake-from-deep-sleep mark: the I/O thread sets it (and its event) when a
// wake-from-deep-sleep command arrives; power save waits on the event; the control manager
// clears the mark when it takes that command.
//
// Threads: WriteMessage, SetWakeFromDeepSleepCommand and the peeks may run on any thread
// (under the queue's lock); ReadCommand and the log writing run on the main thread only.
//
// Example:
//   GetIOManToCtrlManQueue().WriteMessage(std::make_unique<UIControlCommandData>(command));
//   GetIOManToCtrlManQueue().WriteMessage(std::make_unique<UILogData>(U8("uploaded"), false));
//   ControlCommand next;
//   while (ReadCommand(next)) ...;            // log lines written on the way

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "foundation/base/text/ustring.h"
#include "foundation/base/threads/event.h"
#include "foundation/base/threads/mutex.h"
#include "net/http/ip_subnet.h"

namespace orv::control {

enum class ClientCommandID : std::uint32_t {
  None = 0,
  GatherAction = 2,
  ForceRefresh = 4,
  Register = 7,
  DownloadAvailable = 8,
  GatherHash = 9,
  ResendReport = 12,
  GatherActionMV = 13,
  ForceRefreshMV = 14,
  GatherHashMV = 16,
  WakeOnLanForward = 20,
  DownloadCRC = 21,
  WakeFromDeepSleep = 22,
  PushNotification = 24,
  // Kinds without a text name, handled by the I/O manager or the service loop.
  RealtimeQuery = 23,
  ReachabilityPing = 25,
  ForwardMessage = 26,
  Heartbeat = 27,
  OpenPersistentConnection = 28,
  PeerCacheMessage = 29,
};

struct ControlCommand {
  static constexpr std::size_t kPayloadSize = 384;

  ControlCommand() = default;
  ControlCommand(ClientCommandID id, std::uint32_t first, std::uint32_t second,
                 std::uint32_t sequenceNumber = 0)
      : command(id), argument1(first), argument2(second), sequence(sequenceNumber) {}

  // Copies at most kPayloadSize bytes; the rest is cut.
  void SetPayload(const std::uint8_t* bytes, std::size_t size);

  ClientCommandID command = ClientCommandID::None;
  std::uint32_t argument1 = 0;
  std::uint32_t argument2 = 0;
  std::uint32_t sequence = 0;
  base::CopiedUString<base::UTF8> source;  // "UDP", or a peer's address
  std::size_t payloadSize = 0;
  std::array<std::uint8_t, kPayloadSize> payload{};
};

// A record of the queues between the main thread and the I/O thread.
class UIData {
 public:
  enum Kind : std::uint32_t {
    ListenerConfiguration = 20,
    ControlCommandRecord = 21,
    LogRecord = 22,
  };
  virtual ~UIData();
  virtual std::uint32_t GetKind() const = 0;
};

class UIControlCommandData : public UIData {
 public:
  explicit UIControlCommandData(const ControlCommand& c) : command(c) {}
  std::uint32_t GetKind() const override { return ControlCommandRecord; }
  ControlCommand command;
};

// A worker's log line: stamped with the local time of day when made; the main thread
// writes "[ThreadTime:{time}] {msg}" to the diagnostic log when debug is set, otherwise to
// the client log.
class UILogData : public UIData {
 public:
  UILogData(const base::UStringRef<base::UTF8>& text, bool debugFlag);
  std::uint32_t GetKind() const override { return LogRecord; }
  std::string timeOfDay;  // "HH:MM:SS", local time
  base::CopiedUString<base::UTF8> message;
  bool debug = false;
};

// What the listener is configured with (sent to the I/O thread).
class UIListenerConfigurationData : public UIData {
 public:
  std::uint32_t GetKind() const override { return ListenerConfiguration; }
  bool listenEnabled = false;
  std::uint16_t listenPort = 0;
  bool wolForwardingEnabled = false;
  bool wolDebug = false;
  base::CopiedUString<base::UTF8> wolAdapterInfo;    // the network information text as configured
  std::vector<http::WakeOnLANAdapterInfo> adapters;  // parsed from it (";" between adapters)
  std::uint32_t wolForwardingRate = 0;
  std::array<std::uint8_t, 8> wolPassword{};  // first 8 bytes, zero padded
  std::uint32_t ipFamilyPreferred = 0;        // ResolveHostAddressesOrderingMode
};

class UIDataQueue {
 public:
  static constexpr std::size_t kQueueCapacity = 4096;

  explicit UIDataQueue(std::size_t capacity = kQueueCapacity);
  UIDataQueue(const UIDataQueue&) = delete;
  UIDataQueue& operator=(const UIDataQueue&) = delete;

  // Any thread. Takes ownership; false (record dropped and counted) when the queue is full.
  // A control command is also refused (not counted) while an earlier one of the same kind
  // waits that it repeats: GatherAction and GatherActionMV whatever their arguments,
  // GatherHash and GatherHashMV with an equal second argument, any other kind with equal
  // first and second arguments. A refused gather (those four kinds) is not lost: the
  // waiting one takes its arguments, sequence and source in its own place, so at most one
  // gather of a kind waits and it names the newest version. Other records are never
  // refused as repeats.
  bool WriteMessage(std::unique_ptr<UIData> record);
  // Any thread. `wake` is called after each record is queued, until it is replaced (an
  // empty function: none), so that the reader's loop ends its pause at once. It runs under
  // the queue's lock: it must be short and must not touch this queue.
  void SetArrivalWake(std::function<void()> wake);
  // Any thread. Appends every waiting record to `into`, oldest first; the queue is empty.
  void ReadMessages(std::list<std::unique_ptr<UIData>>& into);
  // Any thread. The oldest record into `record` (deleting what it held); false, and
  // `record` untouched, when none waits.
  bool ReadMessage(std::unique_ptr<UIData>& record);
  bool IsPendingMessage() { return Size() != 0; }
  // Without the lock, for cheap polling; may answer one poll late.
  bool PeekPendingMessage() const { return pending_.load(std::memory_order_acquire); }
  // Any thread.
  bool PeekKind(std::uint32_t kind);
  std::size_t Size();
  // Main thread: the oldest record, null when empty.
  std::unique_ptr<UIData> Take();
  // Records dropped since the last call (the count restarts at 0).
  std::uint64_t TakeDroppedCount();

  // The wake-from-deep-sleep mark and its event.
  void SetWakeFromDeepSleepCommand();
  void ClearWakeFromDeepSleepCommand();
  bool GetWakeFromDeepSleepCommand();
  base::EventMaster& GetDeepSleepEvent() { return deepSleepEvent_; }

  // The one-shot sign that a child UI application reported activity: read and cleared.
  void SetChildUIActiveOneShot() { childUIActive_.store(true); }
  bool GetChildUIActiveOneShot() { return childUIActive_.exchange(false); }
  // A user asked for a restart through the UI: set by the UI I/O thread, read and cleared
  // by the main thread.
  std::atomic<bool> restartCommand{false};

 private:
  // The waiting command that record repeats, null when none (or record is no command).
  UIControlCommandData* WaitingCommandRepeated(const UIData& record) const ORV_REQUIRES(mutex_);

  std::atomic<bool> pending_{false};  // written under mutex_
  std::atomic<bool> childUIActive_{false};
  base::UnixPlatform::Mutex mutex_;
  std::deque<std::unique_ptr<UIData>> records_ ORV_GUARDED_BY(mutex_);
  std::size_t capacity_;
  std::uint64_t dropped_ ORV_GUARDED_BY(mutex_) = 0;
  bool wakeFromDeepSleep_ ORV_GUARDED_BY(mutex_) = false;
  base::EventMaster deepSleepEvent_;
  std::function<void()> arrivalWake_ ORV_GUARDED_BY(mutex_);
};

UIDataQueue& GetIOManToCtrlManQueue();

// Main thread. Takes records from queue until a control command, which fills command
// (true). Log records met on the way are written ("[ThreadTime:{time}] {msg}"); other
// kinds are discarded. False when the queue holds no control command any more.
bool ReadCommand(ControlCommand& command, UIDataQueue& queue = GetIOManToCtrlManQueue());
// Whether the queue holds a control command.
bool PeekPendingCtrlCommand(UIDataQueue& queue = GetIOManToCtrlManQueue());

// What the control manager asks of the managers above it about commands. Empty entries:
// every command but 0 waits, nobody is told, the listener record goes nowhere.
struct ControlCommandHooks {
  // The filter of a command just taken from the queue: true when it waits for the service
  // loop. Logs its own lines and serves the commands that need no loop work.
  std::function<bool(const ControlCommand&)> commandWaits;
  // The command poller's record of a command that arrived by notification.
  std::function<void(const ControlCommand&)> commandNotified;
  // The peer download cache: whether it may answer peers.
  std::function<void(bool mayAnswer)> setMayAnswerPeers;
  // The I/O thread: the listener's configuration.
  std::function<void(std::unique_ptr<UIListenerConfigurationData>)> configureListener;
  // Evaluation pacing: the time of the last command, for the evaluation statistics.
  std::function<void()> setLastCommandTime;
};

}  // namespace orv::control

#pragma once

namespace orv::commands {

// Connects the agent's file retry log (ClientFileRetryLog, base_services) to the client
// log: once connected, every retried file operation of the agent that finally succeeded or
// failed writes its line as a client-log entry (Log::MakeEntry).
//
// The client log may be written on the main thread only. A line from any other thread (a
// download job's file moves) is dropped rather than written, since writing it there would
// stop the process; such threads report their outcome to the main thread themselves.
//
// Threads: connect and disconnect on the main thread, at start-up and shut-down.
//
// Example:
//   RequireMainThread();
//   ConnectFileRetryLogToClientLog();
//   CopyFileWithRetry(from, to, ClientFileRetryLog::The());   // retries reach the log

void ConnectFileRetryLogToClientLog();
void DisconnectFileRetryLogFromClientLog();

}  // namespace orv::commands

#pragma once
// ConnectionAdmission: where each connection of the HTTP server is, and where it goes next.
// The server reads, proves and answers connections; this class holds every one of them
// between those steps and decides which are read, which wait, and in which order they are
// let on, against floods of clients that never prove themselves and against one peer
// taking every place.
//
// Stages (each a list, oldest first; Move is the one step between them that a read causes):
//   kFresh              accepted, not proven; read once per kUnprovenPace
//   kStale              not proven kUnprovenGrace after its accept, or refused by its owner
//                       (AdmitPeer): read once per kStalePace, taking every byte come since
//   kLetThrough         let through from kParked: read at every pass until its peer is judged
//   kPlaced             proven, being read, holding a place
//   kWaiting            proven, unread, waiting for a place
//   kParked             unread, before any TLS work: its address holds its share
//   kCertificateParked  proven, unread: its certificate holds its share
// and the answers (requests in progress), shared with whatever answers them.
// The pool: every connection not proven (the five stages other than kPlaced and kWaiting,
// and answers of unproven ones), with kWaiting, at most Limits::pool. The places: proven
// connections in kPlaced and answers, at most Limits::places; kWaiting ones take them
// oldest first as they come free (AdmitWaiting).
//
// One peer's share (Limits::placesPerPeer; 0: none):
//   - By certificate (ConnectedSocket::peerCertificate): places held, read, waiting or
//     answered. A connection proven while its certificate holds its share waits in
//     kCertificateParked, its wait counted from then; the oldest of the certificate takes
//     the next place it leaves.
//   - By address (one host, or many behind one shared address): its places with its
//     connections let through and still in their handshakes. An address at its share has
//     its new connections parked, as has one that has any parked already (a newcomer never
//     goes before them). LetThrough lets the oldest parked one of an address through once
//     the address has room or, while it has none, once no other of its connections is in
//     its handshake (the certificate then decides, so that agents behind one address are
//     each served): one at a time, and only while the pool has room and has given up none
//     of its connections within kUnprovenGrace (a handshake is worth its cost only while
//     the pool keeps what it holds). A connection let through counts its read time-out and
//     head deadline from then on, as does one that takes a place after waiting.
//   - A parked connection waits at most Limits::parkedWait from its parking.
//
// Hang-ups: a connection that waits unread (kParked, kCertificateParked, kWaiting) with its
// head not yet whole, whose peer has stopped sending or gone, can only fail once read: it
// gives its place in the queue, and what it counts for, back at the next pass that looks
// (WatchHangUps adds it to the poll set, which then wakes; DropHangUps drops it). One whose
// head is whole stays, to be answered once it has its place.
//
// A full pool makes room for a newcomer (GiveWay): the oldest parked connection first (it
// has cost nothing yet), else the oldest of the others of the pool (kCertificateParked
// among them). Each closing of a waiting connection, and each parking by certificate, is
// logged, one line a second at most, with the count of those left out since.
//
// Serving thread only. Every connection is owned here from its accept until it ends.
//
// Example (one pass of a server, readiness known):
//   admission.Accept(listening.Accept(context), now);     // when MayAccept()
//   admission.AdmitWaiting(now);
//   for (auto it = admission.Of(Stage::kFresh).begin(); ...)   // read, then maybe
//     it = admission.Move(Stage::kFresh, it, admission.StageOfProven(socket), now);
//   admission.LetThrough(now, true);
//   admission.ReturnAnswered(now);

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "foundation/base/time/clock.h"
#include "foundation/base/time/instant.h"
#include "net/server/request_reader.h"
#include "net/server/server_configuration.h"
#include "net/server/server_logger.h"
#include "net/server/server_sockets.h"

namespace orv::server {

class ConnectionAdmission {
 public:
  enum class Stage {
    kFresh,
    kStale,
    kLetThrough,
    kPlaced,
    kWaiting,
    kParked,
    kCertificateParked,
  };
  static constexpr int kStages = 7;

  using Readers = std::list<std::unique_ptr<ReadingHTTPConnection>>;
  using Answers = std::list<std::shared_ptr<HTTPRequestParameters>>;

  struct Limits {
    std::uint32_t places = 0;         // proven connections read or answered
    std::uint32_t pool = 256;         // connections not proven, with the waiting ones
    std::uint32_t placesPerPeer = 0;  // one address's, one certificate's; 0: no share
    base::TimeInterval parkedWait = base::TimeInterval::Second() * 600;
  };

  // New unproven connections are read once per kUnprovenPace; those still unproven
  // kUnprovenGrace after their accept, or refused, once per kStalePace.
  static constexpr base::TimeInterval kUnprovenPace = base::TimeInterval(50000);     // 50 ms
  static constexpr base::TimeInterval kUnprovenGrace = base::TimeInterval(1000000);  // 1 s
  static constexpr base::TimeInterval kStalePace = base::TimeInterval(500000);       // 500 ms

  // The configuration and logger make the readers and outlive this.
  ConnectionAdmission(const HTTPServerConfiguration& configuration, HTTPServerLogger& logger);
  ConnectionAdmission(const ConnectionAdmission&) = delete;
  ConnectionAdmission& operator=(const ConnectionAdmission&) = delete;

  // Read on each use; the server sets them before every pass.
  void SetLimits(const Limits& limits) { limits_ = limits; }
  const Limits& GetLimits() const { return limits_; }

  Readers& Of(Stage stage) { return stages_[static_cast<int>(stage)]; }
  const Readers& Of(Stage stage) const { return stages_[static_cast<int>(stage)]; }
  const Answers& Answering() const { return answers_; }
  // Stages of the pool that a read may prove.
  static bool OfPool(Stage stage) {
    return stage == Stage::kFresh || stage == Stage::kStale || stage == Stage::kLetThrough;
  }

  // Every connection held.
  std::uint32_t Total() const;
  // Proven connections read or answered: what Limits::places bounds.
  std::uint32_t Admitted() const;
  // Connections not proven, read, parked or answered.
  std::uint32_t Unproven() const;
  // kParked and kCertificateParked.
  std::uint32_t Parked() const;
  // Proven connections read, waiting or answered of one address, of one certificate digest
  // (none for an empty one).
  std::uint32_t PlacesOfAddress(const http::IPAddressUnified& address) const;
  std::uint32_t PlacesOfCertificate(const std::string& digest) const;

  // Whether a pending connection may be accepted: the pool has room, or holds one to give
  // up for it (a newcomer closed at once would take nobody's place).
  bool MayAccept() const;
  // Takes a new connection, accepted at passTime, into kFresh, or kParked when its
  // address's share says so; a full pool first gives way (GiveWay).
  void Accept(ConnectedSocket&& accepted, base::TimeMark passTime);
  // Closes the oldest connection the pool may give up (above); false when none.
  bool GiveWay(base::TimeMark passTime);

  // Where a connection of the pool that has just proven itself goes: kCertificateParked
  // when its certificate holds its share, else kPlaced when a place is free and none waits,
  // else kWaiting.
  Stage StageOfProven(const ConnectedSocket& socket) const;
  // Where an unproven connection still open after its pass goes: kStale once stale (see
  // above), else where it is.
  Stage StageAfterPass(Stage stage, const ConnectedSocket& socket, base::TimeMark passTime) const;
  // Moves the connection at `it` of `from` to the end of `to` (into kCertificateParked: its
  // wait counted from passTime, logged); the next connection of `from`.
  Readers::iterator Move(Stage from, Readers::iterator it, Stage to, base::TimeMark passTime);

  // kWaiting connections take the free places, oldest first.
  void AdmitWaiting(base::TimeMark passTime);
  // Lets parked connections through, oldest first: kCertificateParked ones to the places
  // their certificates have left, kParked ones to kLetThrough (above); with checkTimeOuts,
  // closes those past Limits::parkedWait.
  void LetThrough(base::TimeMark passTime, bool checkTimeOuts);

  // Adds the waiting connections that a hang-up would end to the poll set; after the poll,
  // drops those whose peers have hung up.
  void WatchHangUps(SocketSet& set) const;
  void DropHangUps(const SocketSet& set, base::TimeMark passTime);

  // A complete request taken up: it stays among the answers until only this holds it.
  void Answer(std::shared_ptr<HTTPRequestParameters> request) {
    answers_.push_back(std::move(request));
  }
  // Answers that nothing else holds any more: an open connection is read again (kPlaced
  // when proven, from passTime; else kFresh, its time-outs still from its accept), with the
  // bytes that came after its request.
  void ReturnAnswered(base::TimeMark passTime);

 private:
  // Places of an address with its connections let through and still in their handshakes.
  std::uint32_t ShareOfAddress(const http::IPAddressUnified& address) const;
  bool HasParked(const http::IPAddressUnified& address) const;
  bool PoolFull() const;
  // A refusal line: one a second at most, with the count left out since the last one.
  void LogRefusal(const std::string& text, base::TimeMark passTime);

  const HTTPServerConfiguration& configuration_;
  HTTPServerLogger& logger_;
  Limits limits_;
  Readers stages_[kStages];
  Answers answers_;
  // When the pool last gave a connection up for a newcomer.
  base::TimeMark lastGiveWay_;
  bool gaveWay_ = false;
  base::TimeMark lastRefusalLine_;
  bool refusalLogged_ = false;
  std::uint64_t refusalsLeftOut_ = 0;
};

}  // namespace orv::server

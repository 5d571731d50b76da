#pragma once
// ConnectionAdmission: where each connection of the HTTP server is, and where it goes next.
// The server reads, proves and answers connections; this class holds every one of them
// between those steps and decides which are read, which wait, and in which order they are
// let on, against floods of clients that never prove themselves and against a few peers
// taking every place.
//
// Stages (each a list, oldest first). Every change of stage is made here: the server's reads
// ask for one with Move (or End, for a connection that has finished or failed), and the
// other steps below make theirs themselves:
//   kFresh              accepted, not proven; read once per kUnprovenPace
//   kStale              not proven kUnprovenGrace after its accept (or its let-through), or
//                       refused by its owner (AdmitPeer): read once per kStalePace, taking
//                       every byte come since
//   kLetThrough         let through from kParked: read at every pass until its peer is
//                       judged, for kUnprovenGrace at most
//   kPlaced             proven, being read, holding a place
//   kWaiting            proven, unread, waiting for a place
//   kParked             unread, before any TLS work: its address holds its share
//   kCertificateParked  proven, unread: its certificate holds its share
// and the answers (requests in progress), shared with whatever answers them.
// The pool: every connection not proven (the five stages other than kPlaced and kWaiting,
// and answers of unproven ones), with kWaiting, at most Limits::pool. The places: proven
// connections in kPlaced and answers, at most Limits::places. kWaiting ones take them as
// they come free (AdmitWaiting), in turn by certificate: first the one whose certificate
// holds the fewest places, waiting ones counted (so a newcomer's certificate goes before
// those that hold some or keep others waiting), the oldest of those first.
//
// One peer's share (Limits::placesPerPeer; 0: none), counted once (Count) for every rule:
//   - By certificate (ConnectedSocket::peerCertificate): places held, read, waiting or
//     answered. A connection proven while its certificate holds its share waits in
//     kCertificateParked, its wait counted from then, as does one proven while others of
//     its certificate wait there (a newcomer never goes before them); the one of the
//     certificate accepted first (its trials go at once, their handshakes end in any
//     order) takes the next place it leaves.
//   - By address (one host, or many behind one shared address): its places with its
//     connections in kLetThrough. An address at its share has its new connections parked,
//     as has one that has any parked already (a newcomer never goes before them).
//     LetThrough lets the oldest parked ones of an address through while the address has
//     room; while it has none, as trials (the certificate then decides, so that agents
//     behind one address are each served): only those whose peers have sent their first
//     flight whole (ConnectedSocket::FirstFlightCome: a client that sends nothing, or
//     trickles its hello, could only hold a trial; a trial is judged by the connection's own
//     bytes, at once), as many at once as the share or kTrialsAtOnce (one let through
//     silent while its address had room is none: InHandshake), and only while the pool
//     keeps what may be a peer's: it has room, or a newcomer would make it give up only a
//     connection that has shown nothing, or been judged (below), and it has given up no
//     other within kUnprovenGrace (a handshake is worth its cost only while the pool keeps
//     what it holds). A connection let through counts its read time-out and head deadline
//     from then on, as does one that takes a place after waiting.
//   - A parked connection waits at most Limits::parkedWait from its parking.
// A connection that takes a place has its head's minimum rate counted from then (from its
// head's first byte for the next request of a kept-alive one; ReadingHTTPConnection).
//
// Hang-ups: a connection that waits unread (kParked, kCertificateParked, kWaiting) with its
// head not yet whole is watched at the pace of fresh ones (WatchWaiting; AfterPoll after the
// poll). One whose peer is gone, or has shut its sending side before its handshake, can
// only fail once read: it gives its place in the queue, and what it counts for, back at
// once. One whose peer has shut its sending side after its handshake (or on a server
// without TLS) may have sent its whole request, which is legal: it is read then, and kept
// to be answered once it has its place when its head is whole, else dropped. A parked one
// whose peer's first flight has come whole is marked so (ConnectedSocket::sentWhileParked).
//
// A full pool makes room for a newcomer (GiveWay): first the waiting ones whose peers have
// left since the last watch go as that watch would have them go (AfterPoll, looked at then),
// and their room may be enough. Else it gives one up, judging each connection by what it has
// done itself, never by its address: first one whose peer has left (gone both ways, or shut
// its sending side before its handshake was done: it is nobody's, and giving it up costs no
// grace; looked at then, as clients that close just as their next connections come are seen
// by the watch only once those have filled the pool), then the oldest parked connection
// whose peer has not sent its whole first flight (it has cost nothing yet, and shown nothing;
// its bytes looked at then, as a peer accepted since the last watch may have sent its hello),
// then the oldest stale one (refused, or unproven past its grace), then the oldest parked one
// that has talked, else the oldest of the others of the pool (kCertificateParked among them).
// So a peer that has talked is given up for a newer holder of its address only once every
// connection that has not, or that failed its judgement, is gone. Every refusal (a
// connection given up, closed after a wait, or parked by its certificate) is logged, one
// line a second at most, with the count of those left out since.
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
#include <optional>
#include <string>
#include <vector>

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
  using Position = Readers::const_iterator;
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
  // The trials of one address at once: its share, and this many at least. A trial waits on
  // its client's next flight far longer than the handshake costs here, so it is how many go
  // at once that says how soon a peer behind a burst of hundreds from its address is tried.
  static constexpr std::uint32_t kTrialsAtOnce = 16;

  // The configuration and logger make the readers and outlive this.
  ConnectionAdmission(const HTTPServerConfiguration& configuration, HTTPServerLogger& logger);
  ConnectionAdmission(const ConnectionAdmission&) = delete;
  ConnectionAdmission& operator=(const ConnectionAdmission&) = delete;

  // Read on each use; the server sets them before every pass.
  void SetLimits(const Limits& limits) { limits_ = limits; }
  const Limits& GetLimits() const { return limits_; }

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
  // when its certificate holds its share or has connections parked there, else kPlaced when
  // a place is free and none waits, else kWaiting.
  Stage StageOfProven(const ConnectedSocket& socket) const;
  // Where an unproven connection still open after its pass goes: kStale once stale (see
  // above), else where it is.
  Stage StageAfterPass(Stage stage, const ConnectedSocket& socket, base::TimeMark passTime) const;
  // Moves the connection at `it` of `from` to the end of `to` (into kCertificateParked: its
  // wait counted from passTime, logged; into kPlaced: its minimum rate from passTime); the
  // next connection of `from`.
  Position Move(Stage from, Position it, Stage to, base::TimeMark passTime);
  // A connection that has finished (its request taken up, or closed) or failed leaves: the
  // next connection of `from`. Its socket closes with its request, unless that is answered.
  Position End(Stage from, Position it);

  // kWaiting connections take the free places, in turn by certificate (above).
  void AdmitWaiting(base::TimeMark passTime);
  // Lets parked connections through, oldest first: kCertificateParked ones to the places
  // their certificates have left, kParked ones to kLetThrough (above); with checkTimeOuts,
  // closes those past Limits::parkedWait.
  void LetThrough(base::TimeMark passTime, bool checkTimeOuts);

  // Adds the waiting connections with heads not yet whole to the poll set (parked ones not
  // yet seen to talk for their bytes too); after the poll, acts on what it says (above).
  void WatchWaiting(SocketSet& set) const;
  void AfterPoll(const SocketSet& set, base::TimeMark passTime);

  // A complete request taken up: it stays among the answers until only this holds it.
  void Answer(std::shared_ptr<HTTPRequestParameters> request) {
    answers_.push_back(std::move(request));
  }
  // Answers that nothing else holds any more: an open connection is read again (kPlaced
  // when proven, from passTime; else kFresh, its time-outs still from its accept), with the
  // bytes that came after its request.
  void ReturnAnswered(base::TimeMark passTime);

 private:
  // What each peer holds, counted in one walk: by address, its places (read, waiting or
  // answered) and its connections let through; by certificate, its places so counted.
  // handshakes: those let through that are in their handshakes (InHandshake), what the
  // trials of the address are bounded by.
  struct AddressCount {
    http::IPAddressUnified address;
    std::uint32_t places = 0, letThrough = 0, handshakes = 0;
    std::uint32_t Share() const { return places + letThrough; }
  };
  struct CertificateCount {
    std::string digest;
    std::uint32_t places = 0;
  };
  struct Tally {
    std::vector<AddressCount> addresses;
    std::vector<CertificateCount> certificates;
    AddressCount& Of(const http::IPAddressUnified& address);
    CertificateCount& Of(const std::string& digest);
  };
  Tally Count() const;
  static void CountIn(Tally& tally, Stage stage, const HTTPRequestParameters& request);

  Readers& List(Stage stage) { return stages_[static_cast<int>(stage)]; }
  // The one step of every change of stage: into `to`, with what entering it means.
  void Enter(Stage to, Stage from, ReadingHTTPConnection& reader, base::TimeMark passTime);
  Position Shift(Stage from, Position it, Stage to, base::TimeMark passTime);
  // Ends a connection of `from` at once: aborted (nothing sent; one that never was read) or
  // shut down.
  enum class Closing { kAbort, kReset };
  Position Close(Stage from, Position it, Closing how);
  bool HasParked(const http::IPAddressUnified& address) const;
  // A connection let through is in its handshake once its peer has sent its first flight
  // (before or since; with no handshake to make, at once): one let through silent because
  // its address had room holds none of the address's trials.
  static bool InHandshake(const ConnectedSocket& socket);
  // The connection GiveWay gives up next (above); mayBePeer: it has shown nothing against
  // it (unlike a parked one that has not talked, or one judged already).
  struct GiveUp {
    Stage stage;
    Position at;
    bool mayBePeer;
  };
  std::optional<GiveUp> NextToGiveUp() const;
  // The first connection of the pool (parked, stale, fresh, let through, then parked by its
  // certificate) whose peer has left, as a poll finds it now: gone both ways, or shut its
  // sending side before its handshake was done.
  std::optional<GiveUp> Left() const;
  // Marks the parked connections, oldest first, whose peers' first flights have come whole
  // since the last watch, up to the first one still silent: the next NextToGiveUp judges
  // each by its bytes now.
  void LookAtSilent();
  bool PoolFull() const;
  // A refusal line: one a second at most, with the count left out since the last one.
  void LogRefusal(const std::string& text, base::TimeMark passTime);

  const HTTPServerConfiguration& configuration_;
  HTTPServerLogger& logger_;
  Limits limits_;
  Readers stages_[kStages];
  Answers answers_;
  // When the pool last gave up for a newcomer a connection that may have been a peer's.
  base::TimeMark lastGiveWay_;
  bool gaveWay_ = false;
  // Accepts so far (ConnectedSocket::arrival).
  std::uint64_t arrivals_ = 0;
  base::TimeMark lastRefusalLine_;
  bool refusalLogged_ = false;
  std::uint64_t refusalsLeftOut_ = 0;
};

}  // namespace orv::server

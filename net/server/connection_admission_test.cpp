#include "net/server/connection_admission.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <map>
#include <utility>
#include <vector>

#include "net/http/socket_capabilities.h"
#include "testing/trust/crypto_fixtures.h"

using namespace orv::http;
using namespace orv::base;

namespace orv::server {

namespace {

using Stage = ConnectionAdmission::Stage;

class Lines : public HTTPServerLogger {
 public:
  void Critical(const std::string& t) override { lines.push_back("C " + t); }
  void Debug(const std::string& t) override { lines.push_back("D " + t); }
  void AuditSSL(const std::string& t) override { lines.push_back("A " + t); }
  bool Has(const std::string& part) const {
    for (const auto& l : lines)
      if (l.find(part) != std::string::npos)
        return true;
    return false;
  }
  std::vector<std::string> lines;
};

const TimeMark kStart(1000000000);
TimeMark At(double seconds) {
  return TimeMark(kStart.Microseconds() + static_cast<std::int64_t>(seconds * 1e6));
}

const IPAddressUnified kA(10, 0, 0, 1), kB(10, 0, 0, 2), kC(10, 0, 0, 3), kD(10, 0, 0, 4);

// Connections of plain TCP on loopback, each accepted into the admission as if from the
// address given; the test keeps the peer's end and names each connection by a number.
class Admission : public ::testing::Test {
 protected:
  Admission() : admission_(config_, log_) {
    SocketHelpers::InitializeSocketSupport();
    config_.ReadTimeOut = TimeInterval::Second() * 60;
    limits_.places = 4;
    limits_.pool = 32;
    limits_.placesPerPeer = 1;
    limits_.parkedWait = TimeInterval::Second() * 600;
    admission_.SetLimits(limits_);
    listening_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (::bind(listening_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listening_, 64) != 0 ||
        ::getsockname(listening_, reinterpret_cast<sockaddr*>(&a), &size) != 0)
      ADD_FAILURE() << "loopback listener: " << std::strerror(errno);
    address_ = a;
  }
  ~Admission() override {
    for (const auto& [id, fd] : peers_)
      ::close(fd);
    ::close(listening_);
  }

  // A new connection from `from`, accepted at `when` (with a handshake ahead, given a TLS
  // context): its number.
  int Come(const IPAddressUnified& from, TimeMark when, SharedSslContext tls = nullptr) {
    const int peer = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(::connect(peer, reinterpret_cast<const sockaddr*>(&address_), sizeof address_), 0);
    const int ours = ::accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    EXPECT_GE(ours, 0);
    peers_[ours] = peer;
    admission_.Accept(ConnectedSocket(ours, std::move(tls), from, config_), when);
    return ours;
  }
  // The numbers of the connections of a stage, in order.
  std::vector<int> In(Stage stage) const {
    std::vector<int> out;
    for (const auto& r : admission_.Of(stage))
      out.push_back(r->Parameters()->socket.Descriptor());
    return out;
  }
  // Every connection held, in any stage, in ascending order.
  std::vector<int> Held() const {
    std::vector<int> out;
    for (int s = 0; s < ConnectionAdmission::kStages; ++s)
      for (int id : In(static_cast<Stage>(s)))
        out.push_back(id);
    std::sort(out.begin(), out.end());
    return out;
  }
  // Every connection held is one of `all`, and each of `all` is held; with roomMade (the
  // give-up that made room owed no grace), the newcomer ends and the parked peer is let
  // through at `then` at once. Every connection held then ends.
  void ExpectHeldThenTried(std::vector<int> all, bool roomMade, int newcomer, int peer,
                           TimeMark then) {
    std::sort(all.begin(), all.end());
    EXPECT_EQ(Held(), all) << "the peer is " << peer << ", the newcomer " << newcomer;
    if (roomMade) {
      End(newcomer);
      admission_.LetThrough(then, true);
      EXPECT_EQ(In(Stage::kLetThrough), std::vector<int>{peer});
    }
    for (int id : Held())
      End(id);
  }
  // Where connection `id` is, and its reader.
  std::pair<Stage, ConnectionAdmission::Position> Find(int id) {
    for (int s = 0; s < ConnectionAdmission::kStages; ++s) {
      const auto& list = admission_.Of(static_cast<Stage>(s));
      for (auto it = list.begin(); it != list.end(); ++it)
        if ((*it)->Parameters()->socket.Descriptor() == id)
          return {static_cast<Stage>(s), it};
    }
    ADD_FAILURE() << "no connection " << id;
    return {Stage::kFresh, admission_.Of(Stage::kFresh).end()};
  }
  ReadingHTTPConnection& Reader(int id) { return **Find(id).second; }
  // Its handshake is done with `certificate` admitted, as the server's read finds it: it
  // goes where the admission says.
  void Prove(int id, const std::string& certificate, TimeMark when) {
    auto [stage, it] = Find(id);
    ConnectedSocket& socket = (*it)->Parameters()->socket;
    socket.peerJudged = socket.proven = true;
    socket.peerCertificate = certificate;
    admission_.Move(stage, it, admission_.StageOfProven(socket), when);
  }
  // A new connection from `from` proven with `certificate` at once: its number.
  int Proven(const IPAddressUnified& from, const std::string& certificate, TimeMark when) {
    const int id = Come(from, when);
    Prove(id, certificate, when);
    return id;
  }
  // It ends (read to its end, or cut), as the server's read finds it.
  void End(int id) {
    auto [stage, it] = Find(id);
    admission_.End(stage, it);
  }
  // Its peer sends bytes (which wait unread).
  void Talk(int id, const std::string& bytes) {
    ASSERT_EQ(::send(peers_[id], bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  // Passes of the poll over what the admission watches, each with what it does after it,
  // until `done` (a bounded poll: each returns at once while a watched peer has left or, not
  // yet seen to talk, has sent bytes).
  template <class Done>
  bool PassOverPoll(TimeMark when, Done done) {
    for (int pass = 0; pass < 20 && !done(); ++pass) {
      SocketSet set;
      admission_.WatchWaiting(set);
      set.Select(TimeInterval::Second());
      admission_.AfterPoll(set, when);
    }
    return done();
  }
  bool Talked(int id) { return Reader(id).Parameters()->socket.sentWhileParked; }

  HTTPServerConfiguration config_;
  Lines log_;
  ConnectionAdmission::Limits limits_;
  ConnectionAdmission admission_;
  int listening_ = -1;
  sockaddr_in address_{};
  std::map<int, int> peers_;  // our descriptor -> the peer's
};

TEST_F(Admission, ANewcomerOfAnAddressWithParkedConnectionsWaitsBehindThem) {
  const int placed = Proven(kA, "one", At(0));
  ASSERT_EQ(In(Stage::kPlaced), std::vector<int>{placed});
  const int parked = Come(kA, At(1));
  EXPECT_EQ(In(Stage::kParked), std::vector<int>{parked});
  // The place comes free; before the parked one is let through, another comes.
  End(placed);
  const int newcomer = Come(kA, At(2));
  EXPECT_EQ(In(Stage::kParked), (std::vector<int>{parked, newcomer}));
  EXPECT_TRUE(In(Stage::kFresh).empty());
  admission_.LetThrough(At(3), true);
  EXPECT_EQ(In(Stage::kLetThrough), std::vector<int>{parked});
  EXPECT_EQ(In(Stage::kParked), std::vector<int>{newcomer});
  // Another address is not held up by them.
  const int other = Come(kB, At(3));
  EXPECT_EQ(In(Stage::kFresh), std::vector<int>{other});
}

TEST_F(Admission, ALetThroughConnectionInItsHandshakeCountsAgainstItsAddress) {
  const int placed = Proven(kA, "one", At(0));
  const int first = Come(kA, At(1));
  End(placed);
  admission_.LetThrough(At(2), true);
  ASSERT_EQ(In(Stage::kLetThrough), std::vector<int>{first});
  // Its handshake takes the address's one place for now: a newcomer is parked, and, silent,
  // not let through beside it.
  const int second = Come(kA, At(3));
  EXPECT_EQ(In(Stage::kParked), std::vector<int>{second});
  admission_.LetThrough(At(4), true);
  EXPECT_EQ(In(Stage::kParked), std::vector<int>{second});
  EXPECT_EQ(In(Stage::kLetThrough), std::vector<int>{first});
  // Its peer refused (judged, not proven): the next one goes through its handshake.
  Reader(first).Parameters()->socket.peerJudged = true;
  auto [stage, it] = Find(first);
  admission_.Move(stage, it,
                  admission_.StageAfterPass(stage, Reader(first).Parameters()->socket, At(5)),
                  At(5));
  EXPECT_EQ(In(Stage::kStale), std::vector<int>{first});
  admission_.LetThrough(At(5), true);
  EXPECT_EQ(In(Stage::kLetThrough), std::vector<int>{second});
}

TEST_F(Admission, OneLetThroughSilentWhileItsAddressHadRoomHoldsNoTrial) {
  // Over TLS, the address holds its share of places (as many as it tries at once); parked
  // behind them, as many clients that send nothing. The places come free and the silent
  // ones are let through into the address's room, where they send nothing still (as an idle
  // flood does, each for its grace). A newer one whose whole hello has come is tried beside
  // them at once; a newer silent one waits.
  StartCryptoForTests();
  const SharedSslContext tls(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
  const std::uint32_t share = ConnectionAdmission::kTrialsAtOnce;
  limits_.placesPerPeer = limits_.places = share;
  limits_.pool = 64;
  admission_.SetLimits(limits_);
  std::vector<int> placed, silent;
  for (std::uint32_t i = 0; i < share; ++i)
    placed.push_back(Proven(kA, "holder-" + std::to_string(i), At(0)));
  for (std::uint32_t i = 0; i < share; ++i)
    silent.push_back(Come(kA, At(1), tls));
  for (int id : placed)
    End(id);
  admission_.LetThrough(At(1.5), true);
  ASSERT_EQ(In(Stage::kLetThrough), silent);
  const int talker = Come(kA, At(2), tls);
  Talk(talker, TLSClientHello());
  const int quiet = Come(kA, At(2), tls);
  ASSERT_TRUE(PassOverPoll(At(2), [&] { return Talked(talker); }));
  admission_.LetThrough(At(2.1), true);
  std::vector<int> through = silent;
  through.push_back(talker);
  EXPECT_EQ(In(Stage::kLetThrough), through);
  EXPECT_EQ(In(Stage::kParked), std::vector<int>{quiet});
}

TEST_F(Admission, AConnectionLetOnAfterALongWaitCountsItsDeadlinesFromThen) {
  // Each way of waiting, ninety seconds (past the read time-out and the head deadline of
  // the accept): let on, the connection has its whole head deadline still before it.
  const TimeInterval headDeadline = TimeInterval::Second() * 10;
  enum class Wait { kAddress, kCertificate, kPlace };
  for (Wait wait : {Wait::kAddress, Wait::kCertificate, Wait::kPlace}) {
    SCOPED_TRACE(static_cast<int>(wait));
    ConnectionAdmission::Limits limits = limits_;
    limits.places = wait == Wait::kPlace ? 1 : 4;
    admission_.SetLimits(limits);
    const IPAddressUnified holderAddress = wait == Wait::kAddress ? kA : kB;
    const int holder = Come(holderAddress, At(0));
    Prove(holder, wait == Wait::kPlace ? "other" : "one", At(0));
    const int waiting = Come(kA, At(0));
    if (wait != Wait::kAddress)
      Prove(waiting, "one", At(0));
    const Stage expected = wait == Wait::kAddress       ? Stage::kParked
                           : wait == Wait::kCertificate ? Stage::kCertificateParked
                                                        : Stage::kWaiting;
    ASSERT_EQ(In(expected), std::vector<int>{waiting});
    End(holder);
    admission_.AdmitWaiting(At(90));
    admission_.LetThrough(At(90), true);
    EXPECT_EQ(Find(waiting).first, wait == Wait::kAddress ? Stage::kLetThrough : Stage::kPlaced);
    Reader(waiting).CheckIdle(At(90.001), headDeadline);
    EXPECT_FALSE(Reader(waiting).Finished());
    Reader(waiting).CheckIdle(At(101), headDeadline);
    EXPECT_TRUE(Reader(waiting).Finished());
    End(waiting);
  }
}

TEST_F(Admission, TheWaitForACertificatesShareCountsFromTheParking) {
  limits_.parkedWait = TimeInterval::Second() * 5;
  admission_.SetLimits(limits_);
  Proven(kA, "one", At(0));
  // Accepted at once, its handshake done four seconds later.
  const int late = Come(kB, At(0));
  Prove(late, "one", At(4));
  ASSERT_EQ(In(Stage::kCertificateParked), std::vector<int>{late});
  admission_.LetThrough(At(8), true);
  EXPECT_EQ(In(Stage::kCertificateParked), std::vector<int>{late});
  admission_.LetThrough(At(9.5), true);
  EXPECT_TRUE(In(Stage::kCertificateParked).empty());
  EXPECT_TRUE(
      log_.Has("D Closing HTTP connection on 10.0.0.2: no place for its certificate "
               "within 5 s"));
}

TEST_F(Admission, ANewcomerOfACertificateWaitsBehindThoseParkedByIt) {
  // The certificate's one place is held and one of its connections waits for it. The place
  // comes free; a newcomer of the certificate proven before the parked one is let on goes
  // behind it, and the parked one takes the place.
  const int holder = Proven(kA, "one", At(0));
  const int parked = Proven(kB, "one", At(1));
  ASSERT_EQ(In(Stage::kCertificateParked), std::vector<int>{parked});
  End(holder);
  const int newcomer = Proven(kC, "one", At(2));
  EXPECT_EQ(In(Stage::kCertificateParked), (std::vector<int>{parked, newcomer}));
  admission_.LetThrough(At(2), true);
  EXPECT_EQ(In(Stage::kPlaced), std::vector<int>{parked});
  EXPECT_EQ(In(Stage::kCertificateParked), std::vector<int>{newcomer});
}

TEST_F(Admission, ACertificatesConnectionsWaitInTheOrderTheyCameNotThatOfTheirHandshakes) {
  // Its share held; three more of the certificate, from other addresses, whose handshakes
  // end in another order than they came: each place the certificate leaves goes to the one
  // that came first of those left.
  Proven(kA, "one", At(0));
  const int first = Come(kB, At(1));
  const int second = Come(kC, At(1.1));
  const int third = Come(kD, At(1.2));
  Prove(third, "one", At(2));
  Prove(first, "one", At(2.1));
  Prove(second, "one", At(2.2));
  EXPECT_EQ(In(Stage::kCertificateParked), (std::vector<int>{first, second, third}));
  for (int expected : {first, second, third}) {
    End(In(Stage::kPlaced).front());
    admission_.LetThrough(At(3), true);
    EXPECT_EQ(In(Stage::kPlaced), std::vector<int>{expected});
  }
}

TEST_F(Admission, AWaitingConnectionWhosePeerLeftGivesItsPlaceBackAtOnce) {
  // The certificate's one place is held; behind it wait a connection of its address before
  // its handshake, one of its certificate after it, and one for a place of the server (all
  // taken by another certificate).
  limits_.places = 2;
  admission_.SetLimits(limits_);
  Proven(kA, "one", At(0));
  Proven(kB, "two", At(0));
  const int byAddress = Come(kA, At(1));
  const int byCertificate = Proven(kD, "one", At(1));
  const int forPlace = Proven(kC, "three", At(1));
  ASSERT_EQ(In(Stage::kParked), std::vector<int>{byAddress});
  ASSERT_EQ(In(Stage::kCertificateParked), std::vector<int>{byCertificate});
  ASSERT_EQ(In(Stage::kWaiting), std::vector<int>{forPlace});
  EXPECT_EQ(admission_.PlacesOfCertificate("three"), 1u);
  // Another of each that stays: its peer sends bytes (which wait unread) and stays.
  const int staying = Come(kA, At(1));
  ASSERT_EQ(::send(peers_[staying], "\x16\x03\x01", 3, 0), 3);
  // Each peer leaves in a way of its own: closed, shut down for sending, reset.
  ::close(peers_[byAddress]);
  peers_.erase(byAddress);
  ::shutdown(peers_[byCertificate], SHUT_WR);
  const linger reset{1, 0};
  ::setsockopt(peers_[forPlace], SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  ::close(peers_[forPlace]);
  peers_.erase(forPlace);
  EXPECT_TRUE(PassOverPoll(At(2),
                           [&] {
                             return In(Stage::kParked) == std::vector<int>{staying} &&
                                    In(Stage::kCertificateParked).empty() &&
                                    In(Stage::kWaiting).empty();
                           }))
      << In(Stage::kParked).size() << " parked, " << In(Stage::kCertificateParked).size()
      << " by certificate, " << In(Stage::kWaiting).size() << " waiting";
  EXPECT_EQ(admission_.PlacesOfCertificate("three"), 0u);
  EXPECT_EQ(admission_.PlacesOfAddress(kC), 0u);
  EXPECT_EQ(admission_.Total(), 3u);
  EXPECT_TRUE(
      log_.Has("D Closing HTTP connection on 10.0.0.1: its peer left while it waited "
               "for its address's share"));
}

TEST_F(Admission, AWaitingConnectionWithItsWholeHeadIsKeptForItsAnswer) {
  // A peer that has sent its whole request and then shut its sending side down still
  // takes its answer once it has its place.
  limits_.places = 1;
  admission_.SetLimits(limits_);
  const int holder = Proven(kB, "two", At(0));
  const int asked = Come(kA, At(0));
  const std::string head = "GET /f HTTP/1.1\r\nHost: x\r\n\r\n";
  Reader(asked).Process(reinterpret_cast<const unsigned char*>(head.data()), head.size());
  ASSERT_TRUE(Reader(asked).Complete());
  Prove(asked, "one", At(0));
  ASSERT_EQ(In(Stage::kWaiting), std::vector<int>{asked});
  ::shutdown(peers_[asked], SHUT_WR);
  SocketSet set;
  admission_.WatchWaiting(set);
  EXPECT_TRUE(set.IsEmpty());
  admission_.AfterPoll(set, At(1));
  End(holder);
  admission_.AdmitWaiting(At(1));
  EXPECT_EQ(In(Stage::kPlaced), std::vector<int>{asked});
}

TEST_F(Admission, AFullPoolGivesUpParkedConnectionsFirstThenTheOldest) {
  limits_.pool = 3;
  admission_.SetLimits(limits_);
  const int placed = Proven(kA, "one", At(0));
  const int oldest = Come(kB, At(1));
  const int parked = Come(kA, At(2));
  const int newer = Come(kB, At(3));
  ASSERT_EQ(In(Stage::kParked), std::vector<int>{parked});
  EXPECT_TRUE(admission_.MayAccept());
  const int first = Come(kB, At(4));
  EXPECT_TRUE(In(Stage::kParked).empty());
  EXPECT_TRUE(
      log_.Has("D Closing HTTP connection on 10.0.0.1 waiting for its address's "
               "share, for a newer one"));
  EXPECT_EQ(In(Stage::kFresh), (std::vector<int>{oldest, newer, first}));
  const int second = Come(kB, At(5));
  EXPECT_EQ(In(Stage::kFresh), (std::vector<int>{newer, first, second}));
  EXPECT_EQ(In(Stage::kPlaced), std::vector<int>{placed});
  EXPECT_TRUE(log_.Has("D Closing unproven HTTP connection on 10.0.0.2 for a newer one"));
}

TEST_F(Admission, AFullPoolOfProvenConnectionsTakesNoNewcomer) {
  // Nothing of the pool to give up: a newcomer would only be closed again.
  limits_.pool = 1;
  limits_.places = 1;
  admission_.SetLimits(limits_);
  Proven(kA, "one", At(0));
  const int waiting = Proven(kB, "two", At(0));
  ASSERT_EQ(In(Stage::kWaiting), std::vector<int>{waiting});
  EXPECT_FALSE(admission_.MayAccept());
  EXPECT_EQ(admission_.Admitted(), 1u);
  EXPECT_EQ(admission_.Unproven(), 0u);
}

TEST_F(Admission, AnAddressCountsItsWaitingConnectionsAmongItsPlaces) {
  // The server's one place is another address's; the address's one proven connection waits
  // for it, and so holds the address's share: its newcomer is parked.
  limits_.places = 1;
  admission_.SetLimits(limits_);
  Proven(kB, "two", At(0));
  const int waiting = Proven(kA, "one", At(0));
  ASSERT_EQ(In(Stage::kWaiting), std::vector<int>{waiting});
  EXPECT_EQ(admission_.PlacesOfAddress(kA), 1u);
  const int newcomer = Come(kA, At(1));
  EXPECT_EQ(In(Stage::kParked), std::vector<int>{newcomer});
}

TEST_F(Admission, WhatThePoolAndThePlacesCount) {
  // A pool of two: one connection parked by its certificate and one new one fill it, so a
  // third makes the oldest give way. A refused (unproven) connection's answer takes no place:
  // the one place still goes to a proven peer.
  limits_.pool = 2;
  limits_.places = 1;
  admission_.SetLimits(limits_);
  const int holder = Proven(kA, "one", At(0));
  const int parked = Proven(kB, "one", At(1));
  ASSERT_EQ(In(Stage::kCertificateParked), std::vector<int>{parked});
  const int fresh = Come(kC, At(2));
  EXPECT_EQ(admission_.Unproven(), 2u);
  const int third = Come(kD, At(3));
  EXPECT_TRUE(In(Stage::kCertificateParked).empty());
  EXPECT_EQ(In(Stage::kFresh), (std::vector<int>{fresh, third}));
  End(holder);
  // kD's request refused and being answered.
  auto [stage, it] = Find(third);
  std::shared_ptr<HTTPRequestParameters> refused = (*it)->Parameters();
  refused->socket.peerJudged = true;
  admission_.Answer(refused);
  admission_.End(stage, it);
  EXPECT_EQ(admission_.Admitted(), 0u);
  Prove(fresh, "three", At(4));
  EXPECT_EQ(In(Stage::kPlaced), std::vector<int>{fresh});
}

TEST_F(Admission, ARefusedPeersConnectionIsStaleAtOnce) {
  const int refused = Come(kA, At(0));
  const int pending = Come(kB, At(0));
  ConnectedSocket& socket = Reader(refused).Parameters()->socket;
  socket.peerJudged = true;  // its certificate refused, 0.1 s into its grace
  EXPECT_EQ(admission_.StageAfterPass(Stage::kFresh, socket, At(0.1)), Stage::kStale);
  EXPECT_EQ(admission_.StageAfterPass(Stage::kFresh, Reader(pending).Parameters()->socket, At(0.1)),
            Stage::kFresh);
  EXPECT_EQ(admission_.StageAfterPass(Stage::kFresh, Reader(pending).Parameters()->socket, At(1)),
            Stage::kStale);
}

TEST_F(Admission, AfterThePoolGaveOneUpTheOldestParkedGoesAndTheNextWaitsOutTheGrace) {
  // The address holds its one place; two connections of it wait parked, both talking. The
  // pool gives one up (out of descriptors, say): the oldest parked one goes, and for a grace
  // no trial is made with the other.
  Proven(kA, "one", At(0));
  const int older = Come(kA, At(1));
  const int newer = Come(kA, At(1.5));
  Talk(older, "\x16\x03\x01");
  Talk(newer, "\x16\x03\x01");
  ASSERT_TRUE(PassOverPoll(At(2), [&] { return Talked(older) && Talked(newer); }));
  ASSERT_TRUE(admission_.GiveWay(At(2)));
  EXPECT_EQ(In(Stage::kParked), std::vector<int>{newer});
  admission_.LetThrough(At(2.5), true);
  EXPECT_EQ(In(Stage::kParked), std::vector<int>{newer});
  admission_.LetThrough(At(3.1), true);
  EXPECT_EQ(In(Stage::kLetThrough), std::vector<int>{newer});
}

TEST_F(Admission, AnAddressAtItsShareTriesThoseWhoseWholeFirstFlightHasCome) {
  // Over TLS, the address's one place held: parked behind it, a client trickling its hello
  // (half of it come), a silent one, and a newer one whose whole hello has come. The trial
  // goes to the newer one: the trickler could only hold it. Once the trickler's hello is
  // whole too, it is tried next.
  StartCryptoForTests();
  const SharedSslContext tls(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
  const std::string hello = TLSClientHello();
  Proven(kA, "one", At(0));
  const int trickler = Come(kA, At(1), tls);
  Talk(trickler, hello.substr(0, hello.size() / 2));
  const int silent = Come(kA, At(1), tls);
  const int whole = Come(kA, At(1.5), tls);
  Talk(whole, hello);
  ASSERT_TRUE(PassOverPoll(At(1.5), [&] { return Talked(whole); }));
  EXPECT_FALSE(Talked(trickler));
  admission_.LetThrough(At(2), true);
  EXPECT_EQ(In(Stage::kLetThrough), std::vector<int>{whole});
  EXPECT_EQ(In(Stage::kParked), (std::vector<int>{trickler, silent}));
  // Its peer refused: the trickler's hello, whole now, is tried.
  Reader(whole).Parameters()->socket.peerJudged = true;
  auto [stage, it] = Find(whole);
  admission_.Move(stage, it,
                  admission_.StageAfterPass(stage, Reader(whole).Parameters()->socket, At(2.1)),
                  At(2.1));
  Talk(trickler, hello.substr(hello.size() / 2));
  ASSERT_TRUE(PassOverPoll(At(2.1), [&] { return Talked(trickler); }));
  admission_.LetThrough(At(2.2), true);
  EXPECT_EQ(In(Stage::kLetThrough), std::vector<int>{trickler});
  EXPECT_EQ(In(Stage::kParked), std::vector<int>{silent});
}

TEST_F(Admission, AFullPoolGivesUpWhatHasShownNothingOrFailedBeforeAPeerThatTalked) {
  // A pool of four, full: a parked connection that talked first (a peer behind a flood of
  // its own address), a refused one (stale now), a silent parked one, and one of another
  // address in its handshake. A newcomer makes the silent one go, though the talker is
  // older, and the talker is still tried while the full pool has the refused one to give
  // up; the next newcomer makes the refused one go. Trials go on after those, and wait out
  // a grace only once the pool gave up one that may have been a peer's.
  limits_.pool = 4;
  admission_.SetLimits(limits_);
  Proven(kA, "one", At(0));
  const int talker = Come(kA, At(1));
  Talk(talker, "\x16\x03\x01");
  ASSERT_TRUE(PassOverPoll(At(1), [&] { return Talked(talker); }));
  const int refused = Come(kB, At(1));
  Reader(refused).Parameters()->socket.peerJudged = true;
  {
    auto [stage, it] = Find(refused);
    admission_.Move(
        stage, it, admission_.StageAfterPass(stage, (*it)->Parameters()->socket, At(1.1)), At(1.1));
  }
  const int silent = Come(kA, At(1.2));
  const int handshake = Come(kC, At(1.3));
  ASSERT_EQ(In(Stage::kParked), (std::vector<int>{talker, silent}));
  ASSERT_EQ(In(Stage::kStale), std::vector<int>{refused});
  const int first = Come(kD, At(2));
  EXPECT_EQ(In(Stage::kParked), std::vector<int>{talker});
  EXPECT_EQ(In(Stage::kStale), std::vector<int>{refused});
  admission_.LetThrough(At(2), true);
  ASSERT_EQ(In(Stage::kLetThrough), std::vector<int>{talker});
  const int second = Come(kD, At(2.1));
  EXPECT_TRUE(In(Stage::kStale).empty());
  EXPECT_EQ(In(Stage::kFresh), (std::vector<int>{handshake, first, second}));
  // Nothing left that showed nothing or failed: the oldest of the rest goes, the one in its
  // handshake.
  Come(kD, At(2.2));
  ASSERT_EQ(In(Stage::kLetThrough), std::vector<int>{talker});
  ASSERT_EQ(In(Stage::kFresh).size(), 3u);
  ASSERT_EQ(In(Stage::kFresh).front(), first);
  EXPECT_TRUE(
      log_.Has("D Closing HTTP connection on 10.0.0.1 waiting for its address's "
               "share, for a newer one"));
  // With room again, a new talker of the address waits out the grace from that give-up.
  End(talker);
  End(first);
  const int next = Come(kA, At(2.3));
  Talk(next, "\x16\x03\x01");
  ASSERT_TRUE(PassOverPoll(At(2.3), [&] { return Talked(next); }));
  admission_.LetThrough(At(2.4), true);
  EXPECT_EQ(In(Stage::kParked), std::vector<int>{next});
  admission_.LetThrough(At(3.3), true);
  EXPECT_EQ(In(Stage::kLetThrough), std::vector<int>{next});
}

TEST_F(Admission, ATrialWaitsWhileAFullPoolWouldGiveUpOneThatMayBeAPeers) {
  // The address holds its one place; a connection of it that talked waits parked. Beside it
  // in a pool of four, by case: what else the pool holds. A trial is made while the pool
  // has room, or would give up for a newcomer one that has shown nothing or failed; never
  // while it would give up only one that may be a peer's (the talker itself, or one in its
  // handshake), and then as soon as the pool has room; one whose peer is gone is nobody's.
  // A talker whose bytes came after the last watch is judged by them at the trial.
  enum Other { kHandshake, kSilentParked, kRefused, kGone };
  struct Case {
    const char* name;
    std::vector<Other> others;
    bool tried;
    bool unwatched = false;  // no watch between the talker's bytes and the trial
  } cases[] = {
      {"room: two in their handshakes", {kHandshake, kHandshake}, true},
      {"full: three in their handshakes", {kHandshake, kHandshake, kHandshake}, false},
      {"full: one silent parked", {kHandshake, kHandshake, kSilentParked}, true},
      {"full: one refused", {kHandshake, kRefused, kHandshake}, true},
      {"full: one whose peer reset", {kHandshake, kGone, kHandshake}, true},
      {"full: one silent parked, the talker unwatched",
       {kHandshake, kHandshake, kSilentParked},
       true,
       true},
  };
  limits_.pool = 4;
  admission_.SetLimits(limits_);
  double at = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    at += 10;  // past any grace of the case before
    std::vector<int> all{Proven(kA, "one", At(at))};
    const int talker = Come(kA, At(at));
    all.push_back(talker);
    Talk(talker, "\x16\x03\x01");
    if (c.unwatched) {
      SocketSet set;
      set.AddReadSocket(talker);
      set.Select(TimeInterval::Second());
      ASSERT_TRUE(set.ReadyForRead(talker));
    } else {
      ASSERT_TRUE(PassOverPoll(At(at), [&] { return Talked(talker); }));
    }
    for (Other other : c.others) {
      const int id = Come(other == kSilentParked ? kA : kB, At(at + 0.1));
      all.push_back(id);
      if (other == kRefused) {
        Reader(id).Parameters()->socket.peerJudged = true;
        auto [stage, it] = Find(id);
        admission_.Move(stage, it,
                        admission_.StageAfterPass(stage, (*it)->Parameters()->socket, At(at + 0.2)),
                        At(at + 0.2));
      }
      if (other == kGone) {
        const linger reset{1, 0};
        ::setsockopt(peers_[id], SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(peers_[id]);
        peers_.erase(id);
      }
    }
    admission_.LetThrough(At(at + 0.3), true);
    EXPECT_EQ(In(Stage::kLetThrough) == std::vector<int>{talker}, c.tried);
    if (!c.tried) {
      // Room again: the trial is made.
      End(all.back());
      all.pop_back();
      admission_.LetThrough(At(at + 0.4), true);
      EXPECT_EQ(In(Stage::kLetThrough), std::vector<int>{talker});
    }
    for (int id : all)
      End(id);
  }
}

TEST_F(Admission, AFullPoolGivesUpFirstOneWhosePeerHasLeftAndTrialsGoOnAtOnce) {
  // Over TLS, the address holds its one place; a peer of it waits parked, its whole hello
  // come. Beside it in a full pool of four, two connections of another address in their
  // handshakes and, by case, one whose peer leaves (clients that close as their next
  // connections come, before the pass's watch has seen them go). A newcomer makes the pool
  // give up the one that left, not the peer, and with room again the peer is tried at once:
  // no grace follows the give-up of a connection that was nobody's. One whose peer only shut
  // its sending side on a server without TLS may wait for its answer: it stays, and the peer
  // goes as the first parked one that talked.
  StartCryptoForTests();
  const SharedSslContext tls(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
  // A handshake begun needs the server's certificate.
  const ExampleDeployment& deployment = ExampleDeployment::The();
  ASSERT_EQ(SSL_CTX_use_certificate(tls.get(), deployment.Certificate("operator").Get()), 1);
  ASSERT_EQ(SSL_CTX_use_PrivateKey(tls.get(), deployment.Key("operator").Get()), 1);
  enum Leaves { kClose, kShutSending, kReset };
  // Before it leaves: nothing; its hello, read (its handshake begun); its hello read and
  // more bytes of its handshake come, unread (which may yet finish it).
  enum Before { kNothing, kHelloRead, kMoreUnread };
  struct Case {
    const char* name;
    bool overTLS;
    Before before;
    Leaves how;
    bool leftGoes;  // else the peer goes
  } cases[] = {
      {"closed before its handshake", true, kNothing, kClose, true},
      {"shut its sending side before its handshake", true, kNothing, kShutSending, true},
      {"shut its sending side in its handshake", true, kHelloRead, kShutSending, true},
      {"shut its sending side after more of its handshake", true, kMoreUnread, kShutSending, false},
      {"reset", true, kNothing, kReset, true},
      {"reset, without TLS", false, kNothing, kReset, true},
      {"shut its sending side, without TLS", false, kNothing, kShutSending, false},
  };
  limits_.pool = 4;
  admission_.SetLimits(limits_);
  double at = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    at += 10;  // past any grace of the case before
    std::vector<int> all{Proven(kA, "one", At(at))};
    const int peer = Come(kA, At(at), tls);
    Talk(peer, TLSClientHello());
    ASSERT_TRUE(PassOverPoll(At(at), [&] { return Talked(peer); }));
    const int older = Come(kB, At(at + 0.1), tls);
    const int left = Come(kB, At(at + 0.2), c.overTLS ? tls : nullptr);
    const int newer = Come(kB, At(at + 0.3), tls);
    ASSERT_EQ(In(Stage::kFresh), (std::vector<int>{older, left, newer}));
    if (c.before != kNothing) {
      Talk(left, TLSClientHello());
      SocketSet set;
      set.AddReadSocket(left);
      set.Select(TimeInterval::Second());
      Reader(left).Read(At(at + 0.2));
      ASSERT_FALSE(Reader(left).Parameters()->socket.HandshakeAhead());
      ASSERT_FALSE(Reader(left).Parameters()->socket.HandshakeDone());
    }
    if (c.before == kMoreUnread) {
      Talk(left, "\x14\x03\x03\x00\x01\x01");
      SocketSet set;
      set.AddReadSocket(left);
      set.Select(TimeInterval::Second());
    }
    if (c.how == kShutSending) {
      ::shutdown(peers_[left], SHUT_WR);
    } else {
      if (c.how == kReset) {
        const linger reset{1, 0};
        ::setsockopt(peers_[left], SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
      }
      ::close(peers_[left]);
      peers_.erase(left);
    }
    const int newcomer = Come(kC, At(at + 0.4), tls);
    const int gone = c.leftGoes ? left : peer;
    for (int id : {peer, older, left, newer, newcomer})
      if (id != gone)
        all.push_back(id);
    ExpectHeldThenTried(all, c.leftGoes, newcomer, peer, At(at + 0.5));
  }
}

TEST_F(Admission, AFullPoolLooksAtItsWaitingConnectionsForPeersThatLeftBeforeGivingUpAny) {
  // The address and the certificate hold their one place each; a peer of the address waits
  // parked, having talked, and a connection of the certificate waits for its share beside it
  // and one of another address in its handshake, in a full pool of three. The certificate's
  // peer shuts its sending side, by case with its whole request sent or nothing, just before
  // a newcomer comes (no watch between). With nothing sent, it has left: it goes, the pool has
  // room without giving up another, and the parked peer is tried as soon as the pool has room
  // again. With its request sent, it waits for its answer: the parked peer goes for the
  // newcomer.
  struct Case {
    const char* name;
    bool sentItsRequest;
  } cases[] = {{"nothing sent", false}, {"its whole request sent", true}};
  limits_.pool = 3;
  admission_.SetLimits(limits_);
  double at = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    at += 10;
    std::vector<int> all{Proven(kA, "one", At(at))};
    const int peer = Come(kA, At(at));
    Talk(peer, "\x16\x03\x01");
    ASSERT_TRUE(PassOverPoll(At(at), [&] { return Talked(peer); }));
    const int waiting = Come(kD, At(at + 0.1));
    if (c.sentItsRequest) {
      const std::string head = "GET /f HTTP/1.1\r\nHost: x\r\n\r\n";
      Reader(waiting).Process(reinterpret_cast<const unsigned char*>(head.data()), head.size());
    }
    Prove(waiting, "one", At(at + 0.1));
    const int handshake = Come(kB, At(at + 0.2));
    ASSERT_EQ(In(Stage::kCertificateParked), std::vector<int>{waiting});
    ASSERT_EQ(admission_.Unproven(), 3u);
    ::shutdown(peers_[waiting], SHUT_WR);
    const int newcomer = Come(kC, At(at + 0.3));
    for (int id : {handshake, newcomer})
      all.push_back(id);
    all.push_back(c.sentItsRequest ? waiting : peer);
    ExpectHeldThenTried(all, !c.sentItsRequest, newcomer, peer, At(at + 0.4));
  }
}

TEST_F(Admission, AFullPoolJudgesAParkedConnectionByItsBytesAtTheGiveUpNotAtTheLastWatch) {
  // Over TLS, the address holds its one place; a peer of it is parked, and its whole hello
  // comes before any watch of the parked ones has seen it (a peer that connects just as a
  // flood of its address arrives). Newer beside it in a full pool of four, by case: silent
  // connections of its address, a refused one, some in their handshakes. A newcomer makes
  // the pool give one up: one that has shown nothing or failed, never the peer, which is
  // taken for one that talked; a parked one still silent goes as before. So too when the
  // pool, not full, gives one up by itself (out of descriptors, say), with no watch at all.
  StartCryptoForTests();
  const SharedSslContext tls(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
  enum Other { kHandshake, kSilentParked, kRefused };
  struct Case {
    const char* name;
    bool peerTalks;
    std::vector<Other> others;
    int gone;               // the index among the others of the one given up; -1: the peer
    bool byItself = false;  // else for a newcomer
  } cases[] = {
      {"newer silent ones of its address", true, {kSilentParked, kSilentParked, kHandshake}, 0},
      {"a refused one", true, {kHandshake, kRefused, kHandshake}, 1},
      {"silent itself", false, {kSilentParked, kRefused, kHandshake}, -1},
      {"a newer silent one, given up by itself", true, {kSilentParked, kHandshake}, 0, true},
  };
  limits_.pool = 4;
  admission_.SetLimits(limits_);
  double at = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    at += 10;
    std::vector<int> all{Proven(kA, "one", At(at))};
    const int peer = Come(kA, At(at), tls);
    if (c.peerTalks) {
      Talk(peer, TLSClientHello());
      SocketSet set;
      set.AddReadSocket(peer);
      set.Select(TimeInterval::Second());
      ASSERT_TRUE(set.ReadyForRead(peer));
    }
    std::vector<int> others;
    for (Other other : c.others) {
      others.push_back(Come(other == kSilentParked ? kA : kB, At(at + 0.01), tls));
      if (other == kRefused) {
        Reader(others.back()).Parameters()->socket.peerJudged = true;
        auto [stage, it] = Find(others.back());
        admission_.Move(
            stage, it, admission_.StageAfterPass(stage, (*it)->Parameters()->socket, At(at + 0.02)),
            At(at + 0.02));
      }
    }
    ASSERT_EQ(admission_.Unproven(), c.byItself ? 3u : 4u);
    if (c.byItself)
      ASSERT_TRUE(admission_.GiveWay(At(at + 0.03)));
    else
      all.push_back(Come(kC, At(at + 0.03), tls));
    const int gone = c.gone < 0 ? peer : others[c.gone];
    for (int id : others)
      if (id != gone)
        all.push_back(id);
    if (gone != peer)
      all.push_back(peer);
    std::vector<int> held = Held();
    std::sort(all.begin(), all.end());
    EXPECT_EQ(held, all) << "the peer is " << peer << ", the one to go " << gone;
    if (c.peerTalks && std::count(held.begin(), held.end(), peer) == 1) {
      EXPECT_EQ(Find(peer).first, Stage::kParked);
      EXPECT_TRUE(Talked(peer));
    }
    for (int id : held)
      End(id);
  }
}

TEST_F(Admission, RefusalsAreLoggedOneLineASecondWithTheCountLeftOut) {
  // A full pool of four, and twenty newcomers within a second: each gives an older one up.
  limits_.pool = 4;
  admission_.SetLimits(limits_);
  for (int i = 0; i < 4; ++i)
    Come(kB, At(0));
  for (int i = 0; i < 20; ++i)
    Come(kB, At(0.5 + i * 0.01));
  const auto count = [this](const std::string& part) {
    std::size_t n = 0;
    for (const auto& l : log_.lines)
      n += l.find(part) != std::string::npos;
    return n;
  };
  EXPECT_EQ(count("for a newer one"), 1u) << log_.lines.size() << " lines";
  // A second later: one line, with the count of those left out since.
  Come(kB, At(1.6));
  EXPECT_EQ(count("for a newer one"), 2u);
  EXPECT_TRUE(log_.Has("for a newer one (and 19 more refused since the last such line)"));
}

TEST_F(Admission, WaitingConnectionsTakePlacesInTurnByCertificate) {
  // Two places, both held by certificate "one"; two more of it wait, then one of a newcomer
  // certificate. Each place that comes free goes to the certificate holding the fewest
  // (waiting ones counted): the newcomer's first, though it came last.
  limits_.places = 2;
  limits_.placesPerPeer = 4;
  admission_.SetLimits(limits_);
  const int first = Proven(kA, "one", At(0));
  const int second = Proven(kA, "one", At(0));
  const int olderOne = Proven(kB, "one", At(1));
  const int newerOne = Proven(kB, "one", At(1));
  const int newcomer = Proven(kC, "new", At(2));
  ASSERT_EQ(In(Stage::kWaiting), (std::vector<int>{olderOne, newerOne, newcomer}));
  End(first);
  admission_.AdmitWaiting(At(3));
  EXPECT_EQ(In(Stage::kWaiting), (std::vector<int>{olderOne, newerOne}));
  // Its answer done, the next place goes to the oldest of "one".
  End(newcomer);
  admission_.AdmitWaiting(At(4));
  EXPECT_EQ(In(Stage::kPlaced), (std::vector<int>{second, olderOne}));
}

TEST_F(Admission, AnAddressAtItsShareTriesItsTalkingConnectionsAFewAtATime) {
  // An address holding its share of places (by case: two, or more than kTrialsAtOnce); one
  // silent parked connection of it, and two more talking ones than it tries at once: its
  // share or kTrialsAtOnce, whichever is more. Trials of talkers only, oldest first; trials
  // whose handshakes never end go stale after their grace and the next ones are tried. Over
  // TLS a trial counts from its let-through, before any of its bytes is read.
  StartCryptoForTests();
  const SharedSslContext tls(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
  const std::uint32_t kTrials = ConnectionAdmission::kTrialsAtOnce;
  struct Case {
    std::uint32_t share;
    bool overTLS;
  } cases[] = {{2, false}, {kTrials + 4, false}, {2, true}};
  for (const Case& c : cases) {
    const std::uint32_t share = c.share;
    SCOPED_TRACE(std::to_string(share) + (c.overTLS ? " over TLS" : ""));
    const std::size_t atOnce = std::max(share, kTrials);
    ConnectionAdmission::Limits limits = limits_;
    limits.placesPerPeer = share;
    limits.places = share;
    limits.pool = 64;
    admission_.SetLimits(limits);
    std::vector<int> all;
    for (std::uint32_t i = 0; i < share; ++i)
      all.push_back(Proven(kA, "holder-" + std::to_string(i), At(0)));
    const SharedSslContext context = c.overTLS ? tls : nullptr;
    const int silent = Come(kA, At(1), context);
    all.push_back(silent);
    std::vector<int> talkers;
    for (std::size_t i = 0; i < atOnce + 2; ++i) {
      talkers.push_back(Come(kA, At(1), context));
      Talk(talkers.back(), c.overTLS ? TLSClientHello() : "\x16\x03\x01");
    }
    all.insert(all.end(), talkers.begin(), talkers.end());
    ASSERT_TRUE(PassOverPoll(At(1), [&] {
      for (int t : talkers)
        if (!Talked(t))
          return false;
      return true;
    }));
    EXPECT_FALSE(Talked(silent));
    admission_.LetThrough(At(2), true);
    const std::vector<int> first(talkers.begin(), talkers.begin() + atOnce);
    EXPECT_EQ(In(Stage::kLetThrough), first);
    EXPECT_EQ(In(Stage::kParked), (std::vector<int>{silent, talkers[atOnce], talkers[atOnce + 1]}));
    // None of their handshakes has ended a second on.
    for (int t : first) {
      auto [stage, it] = Find(t);
      admission_.Move(stage, it,
                      admission_.StageAfterPass(stage, (*it)->Parameters()->socket, At(3)), At(3));
    }
    EXPECT_EQ(In(Stage::kStale), first);
    admission_.LetThrough(At(3), true);
    EXPECT_EQ(In(Stage::kLetThrough), (std::vector<int>{talkers[atOnce], talkers[atOnce + 1]}));
    EXPECT_EQ(In(Stage::kParked), std::vector<int>{silent});
    for (int id : all)
      End(id);
  }
}

TEST_F(Admission, AWholeRequestWhosePeerShutItsSendingSideIsKeptForItsAnswer) {
  // In each way of waiting unread, a peer sends its whole request and shuts its sending
  // side; another sends half a head and does the same. The first is kept with its head read,
  // the second dropped. (These connections have no TLS: a parked one could have sent its
  // request before any handshake.)
  const std::string head = "GET /f HTTP/1.1\r\nHost: x\r\n\r\n";
  enum class Wait { kAddress, kCertificate, kPlace };
  for (Wait wait : {Wait::kAddress, Wait::kCertificate, Wait::kPlace}) {
    SCOPED_TRACE(static_cast<int>(wait));
    ConnectionAdmission::Limits limits = limits_;
    limits.places = wait == Wait::kPlace ? 1 : 4;
    limits.placesPerPeer = wait == Wait::kPlace ? 4 : 1;
    admission_.SetLimits(limits);
    const int holder = Come(wait == Wait::kAddress ? kA : kB, At(0));
    Prove(holder, wait == Wait::kPlace ? "other" : "one", At(0));
    std::vector<int> asked;
    for (int i = 0; i < 2; ++i) {
      asked.push_back(Come(kA, At(0)));
      if (wait != Wait::kAddress)
        Prove(asked.back(), "one", At(0));
      Talk(asked.back(), i == 0 ? head : head.substr(0, 10));
      ::shutdown(peers_[asked.back()], SHUT_WR);
    }
    const Stage expected = wait == Wait::kAddress       ? Stage::kParked
                           : wait == Wait::kCertificate ? Stage::kCertificateParked
                                                        : Stage::kWaiting;
    ASSERT_EQ(In(expected), asked);
    EXPECT_TRUE(PassOverPoll(At(1), [&] { return In(expected) == std::vector<int>{asked[0]}; }))
        << In(expected).size() << " left";
    ASSERT_EQ(In(expected), std::vector<int>{asked[0]});
    EXPECT_TRUE(Reader(asked[0]).Complete());
    EXPECT_EQ(Reader(asked[0]).Parameters()->target, "/f");
    End(holder);
    End(asked[0]);
  }
}

}  // namespace

}  // namespace orv::server

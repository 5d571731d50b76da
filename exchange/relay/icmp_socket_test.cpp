// The raw ICMP socket layer: time conversions, families it refuses, and a real echo to the
// loopback address through a raw socket read back by the waiting primitive.
#include "exchange/relay/icmp_socket.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <string>
#include <thread>

#include "net/http/socket_error.h"
#include "exchange/relay/icmp_packets.h"

using namespace orv::http;
using namespace orv::base;

namespace orv::relay {

namespace {

TEST(IcmpSocket, TimeConversions) {
  struct Case {
    std::int64_t microseconds;
    int milliseconds;
    long seconds, rest;
  };
  const Case cases[] = {
      {1999, 1, 0, 1999},
      {-1999, -1, 0, -1999},
      {0, 0, 0, 0},
      {2500000, 2500, 2, 500000},
      {2147483647000LL, INT_MAX, 2147483, 647000},
      {2147483648000LL, INT_MAX, 2147483, 648000},
      {INT64_MAX, INT_MAX, 2147483647, 999999},
      {INT64_MIN, -INT_MAX, -2147483647, -999999},
  };
  for (const Case& c : cases) {
    const TimeInterval t(c.microseconds);
    EXPECT_EQ(AsIntMillisecond(t), c.milliseconds) << c.microseconds;
    const struct timeval v = AsTimeVal(t);
    EXPECT_EQ(v.tv_sec, c.seconds) << c.microseconds;
    EXPECT_EQ(v.tv_usec, c.rest) << c.microseconds;
  }
}

TEST(IcmpSocket, OtherFamiliesAreRefused) {
  EXPECT_THROW(UnixPlatform::OpenICMPSocket(AF_UNIX), SocketError);
  const FamiliedSocket s(AF_UNIX);
  EXPECT_EQ(s.Descriptor(), -1);
  EXPECT_EQ(s.ErrorNumber(), EAFNOSUPPORT);
  EXPECT_EQ(UnixPlatform::ICMPProcessIdentifier(), UnixPlatform::ICMPProcessIdentifier());
}

TEST(IcmpSocket, EchoToLoopbackComesBack) {
  std::vector<SharingPtr<FamiliedSocket>> sockets;
  sockets.push_back(SharingPtr<FamiliedSocket>(new FamiliedSocket(AF_INET)));
  if (sockets[0]->Descriptor() == -1)
    GTEST_SKIP() << "no raw ICMP socket (needs CAP_NET_RAW), error " << sockets[0]->ErrorNumber();
  // Nothing sent yet: a wait below a millisecond polls and leaves the buffer as it was.
  BufferOfSize<1000> in;
  UnifiedSockAddr from{};
  UnixPlatform::GetUsAnAnswer(sockets, in, TimeInterval(500), from);
  EXPECT_EQ(in.UsedLength(), 0u);

  const std::uint16_t id = UnixPlatform::ICMPProcessIdentifier();
  const unsigned char payload[] = {127, 0, 0, 1};
  unsigned char echo[8];
  WriteICMPEcho(ICMPEcho{id, 7 * 256, ConstData(payload, 4)}, Data(echo, sizeof echo));
  unsigned char message[12];
  WriteICMPMessage(ICMPMessage{ICMPType::kEchoRequest, 0, ConstData(echo, 8)},
                   Data(message, sizeof message));
  UnixPlatform::SetOutgoingTimeToLive(sockets[0]->Descriptor(), false, 7);
  UnixPlatform::Send(sockets[0]->Descriptor(), IPAddressUnified(127, 0, 0, 1),
                     ConstData(message, sizeof message));
  // The raw socket sees every ICMP message of the loopback (our request among them); wait,
  // bounded, for the reply to ours.
  bool replied = false;
  for (int i = 0; i < 200 && !replied; ++i) {
    BufferOfSize<1000> answer;
    UnixPlatform::GetUsAnAnswer(sockets, answer, TimeInterval::Millisecond() * 50, from);
    if (answer.UsedLength() == 0)
      continue;
    IP4Packet packet;
    ReadIP4PacketIgnoringLength(answer.Used(), packet);
    ICMPMessage m;
    ReadICMPMessage(packet.payload, m);
    ICMPEcho e;
    ReadICMPEcho(m.body, e);
    replied = m.type == ICMPType::kEchoReply && e.identifier == id && e.sequenceNumber == 7 * 256;
    if (replied) {
      EXPECT_EQ(packet.header.source, IPAddressUnified(127, 0, 0, 1));
      EXPECT_EQ(from.generic.sa_family, AF_INET);
    }
  }
  EXPECT_TRUE(replied);
}

void Ignore(int) {}

TEST(IcmpSocket, SignalsDuringTheWaitDoNotEndIt) {
  std::vector<SharingPtr<FamiliedSocket>> sockets;
  sockets.push_back(SharingPtr<FamiliedSocket>(new FamiliedSocket(AF_INET)));
  if (sockets[0]->Descriptor() == -1)
    GTEST_SKIP() << "no raw ICMP socket (needs CAP_NET_RAW), error " << sockets[0]->ErrorNumber();
  struct sigaction action {};
  action.sa_handler = Ignore;
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);
  std::atomic<bool> done{false};
  std::string failure;
  std::thread waiter([&] {
    try {
      // Another process's traffic may end the wait early; a signal must not.
      BufferOfSize<1000> in;
      UnifiedSockAddr from{};
      UnixPlatform::GetUsAnAnswer(sockets, in, TimeInterval::Millisecond() * 300, from);
    } catch (const std::exception& e) {
      failure = e.what();
    }
    done = true;
  });
  // Signals until the wait is over, each after the previous one was handled.
  for (int i = 0; i < 100000 && !done; ++i) {
    ::pthread_kill(waiter.native_handle(), SIGUSR1);
    std::this_thread::yield();
  }
  waiter.join();
  ::sigaction(SIGUSR1, &previous, nullptr);
  EXPECT_TRUE(done);
  EXPECT_EQ(failure, "");
}

}  // namespace

}  // namespace orv::relay

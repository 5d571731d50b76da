#include "inspectors/system/exec_watch.h"

#include <arpa/inet.h>
#include <linux/cn_proc.h>
#include <linux/connector.h>
#include <linux/filter.h>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <algorithm>
#include <cstring>
#include <random>

namespace orv::system {

namespace {

// Where a notice's kind lies in a datagram: after the netlink header and the connector's.
constexpr uint32_t kWhatOffset = NLMSG_HDRLEN + offsetof(cn_msg, data);
// Collections without the kernel's answer after which the watch gives up.
constexpr unsigned kAnswerPatience = 8;
// Notices gathered by one collection at most; the rest wait for the next.
constexpr unsigned kMostNotices = 100000;

// Keeps execution notices and the kernel's answers (kind 0); drops forks, exits and the
// rest before they are queued.
bool FilterNotices(int fd) {
  sock_filter code[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kWhatOffset),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, htonl(proc_event::PROC_EVENT_EXEC), 1, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, htonl(proc_event::PROC_EVENT_NONE), 0, 1),
      BPF_STMT(BPF_RET | BPF_K, 0xffffffff),
      BPF_STMT(BPF_RET | BPF_K, 0),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
  return ::setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) == 0;
}

bool Subscribe(int fd, uint32_t ack) {
  alignas(nlmsghdr) unsigned char request[NLMSG_SPACE(sizeof(cn_msg) + sizeof(uint32_t))] = {};
  auto* header = reinterpret_cast<nlmsghdr*>(request);
  header->nlmsg_len = NLMSG_LENGTH(sizeof(cn_msg) + sizeof(uint32_t));
  header->nlmsg_type = NLMSG_DONE;
  header->nlmsg_pid = 0;
  cn_msg message{};
  message.id.idx = CN_IDX_PROC;
  message.id.val = CN_VAL_PROC;
  message.ack = ack;
  message.len = sizeof(uint32_t);
  const uint32_t operation = PROC_CN_MCAST_LISTEN;
  std::memcpy(NLMSG_DATA(header), &message, sizeof message);
  std::memcpy(static_cast<unsigned char*>(NLMSG_DATA(header)) + sizeof message, &operation,
              sizeof operation);
  return ::send(fd, request, header->nlmsg_len, 0) == ssize_t(header->nlmsg_len);
}

}  // namespace

NoticeBatch ReadNotices(const unsigned char* data, size_t length, uint32_t answer,
                        std::vector<uint32_t>& executed) {
  NoticeBatch batch;
  // Each part copied out: the datagram need not be aligned for its headers.
  size_t at = 0;
  while (length - at >= sizeof(nlmsghdr)) {
    nlmsghdr header;
    std::memcpy(&header, data + at, sizeof header);
    if (header.nlmsg_len < sizeof header || header.nlmsg_len > length - at)
      break;
    if (header.nlmsg_len >= NLMSG_LENGTH(sizeof(cn_msg) + sizeof(proc_event))) {
      cn_msg message;
      std::memcpy(&message, data + at + NLMSG_HDRLEN, sizeof message);
      if (message.id.idx == CN_IDX_PROC && message.id.val == CN_VAL_PROC) {
        proc_event event;
        std::memcpy(&event, data + at + NLMSG_HDRLEN + sizeof message, sizeof event);
        ++batch.notices;
        if (event.what == proc_event::PROC_EVENT_EXEC) {
          executed.push_back(uint32_t(event.event_data.exec.process_tgid));
        } else if (event.what == proc_event::PROC_EVENT_NONE && message.ack == answer &&
                   !batch.answered) {
          batch.answered = true;
          batch.error = int32_t(event.event_data.ack.err);
        }
      }
    }
    at += std::min<size_t>(length - at, NLMSG_ALIGN(header.nlmsg_len));
  }
  return batch;
}

ExecWatch::ExecWatch() {
  std::random_device random;
  ack_ = uint32_t(random());
  socket_ = ::socket(PF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_CONNECTOR);
  if (socket_ < 0)
    return;
  // Room for the notices of a busy second; the administrator may go past the usual limit.
  int room = 1 << 20;
  if (::setsockopt(socket_, SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room) != 0)
    ::setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
  sockaddr_nl address{};
  address.nl_family = AF_NETLINK;
  address.nl_groups = CN_IDX_PROC;
  if (!FilterNotices(socket_) ||
      ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      !Subscribe(socket_, ack_))
    Close();
}

ExecWatch::~ExecWatch() {
  Close();
}

void ExecWatch::Close() {
  if (socket_ >= 0)
    ::close(socket_);
  socket_ = -1;
  confirmed_ = false;
}

bool ExecWatch::Collect(std::vector<uint32_t>& executed) {
  if (socket_ < 0)
    return false;
  // Trusted only for a span that began after the confirmation: executions before it were
  // never told.
  bool complete = confirmed_;
  alignas(nlmsghdr) unsigned char buffer[8192];
  unsigned notices = 0;
  for (;;) {
    if (notices >= kMostNotices) {  // the rest wait, and this span is not known whole
      complete = false;
      break;
    }
    ssize_t n = ::recv(socket_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      if (errno == ENOBUFS) {  // the queue overflowed: notices were lost
        complete = false;
        continue;
      }
      break;  // nothing more queued (or the socket failed: the answer below stands)
    }
    NoticeBatch batch = ReadNotices(buffer, size_t(n), ack_ + 1, executed);
    notices += batch.notices;
    if (batch.answered && !confirmed_) {
      if (batch.error != 0) {
        Close();  // refused: no privilege
        return false;
      }
      confirmed_ = true;
    }
  }
  if (!confirmed_ && ++unanswered_ >= kAnswerPatience)
    Close();  // a kernel that ignores the request (another process-id namespace)
  return complete;
}

}  // namespace orv::system

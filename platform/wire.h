// what the caller and a decoding helper say to each other: messages on a
// SOCK_SEQPACKET socket, each with at most one descriptor riding along
#pragma once
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace wire {

constexpr int CTL = 3; // the helper's control socket
constexpr int AUX = 4; // its answer file (images) or its samples' socket (music)
constexpr std::size_t MAX = 4096; // the longest message

// a job: kind ('H' hello, 'I' image, 'T' a test of the sandbox, 'M' music),
// how far the address space may grow for it, then n bytes of arguments
struct ask {
  char kind;
  double mb;
  std::uint32_t n;
};
// the answer: the job's value (0: it worked) and the answer's length in the
// answer file; a hello answers with n bytes of text (empty: ready)
struct ans {
  std::int32_t code;
  std::uint64_t len;
  std::uint32_t n;
};

// one message; fd rides along unless -1
inline bool send(int s, const void* p, std::size_t n, int fd = -1) {
  iovec v{const_cast<void*>(p), n};
  msghdr m{};
  m.msg_iov = &v, m.msg_iovlen = 1;
  alignas(cmsghdr) char c[CMSG_SPACE(sizeof(int))] = {};
  if (fd >= 0) {
    m.msg_control = c, m.msg_controllen = sizeof c;
    cmsghdr* h = CMSG_FIRSTHDR(&m);
    h->cmsg_level = SOL_SOCKET, h->cmsg_type = SCM_RIGHTS, h->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(h), &fd, sizeof fd);
  }
  for (;;) {
    const ssize_t k = sendmsg(s, &m, MSG_NOSIGNAL);
    if (k < 0 && errno == EINTR) continue;
    return k == ssize_t(n);
  }
}

// one message into p (at most n bytes): its length, 0 at EOF, -1 on
// failure; a descriptor that came with it in *fd (else -1)
inline ssize_t recv(int s, void* p, std::size_t n, int* fd = nullptr) {
  if (fd) *fd = -1;
  iovec v{p, n};
  msghdr m{};
  m.msg_iov = &v, m.msg_iovlen = 1;
  alignas(cmsghdr) char c[CMSG_SPACE(sizeof(int))] = {};
  m.msg_control = c, m.msg_controllen = sizeof c;
  ssize_t k;
  while ((k = recvmsg(s, &m, MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
  }
  for (cmsghdr* h = CMSG_FIRSTHDR(&m); k >= 0 && h; h = CMSG_NXTHDR(&m, h))
    if (h->cmsg_level == SOL_SOCKET && h->cmsg_type == SCM_RIGHTS && h->cmsg_len >= CMSG_LEN(sizeof(int))) {
      int got;
      std::memcpy(&got, CMSG_DATA(h), sizeof got);
      if (fd && *fd < 0) *fd = got;
      else close(got);
    }
  return k;
}

} // namespace wire

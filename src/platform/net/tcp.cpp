#include "platform/net/tcp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace vantor_desktop::platform {

namespace {

std::string system_error_text(int error) { return std::strerror(error); }

timeval to_timeval(std::chrono::milliseconds ms) {
  timeval tv{};
  // For example, 1500 ms gives tv_sec 1 and tv_usec 500000. Zero gives a zero timeval, which these
  // socket options read as no time-out.
  tv.tv_sec = static_cast<time_t>(ms.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((ms.count() % 1000) * 1000);
  return tv;
}

// Because fd is reset to -1, a second call on the same descriptor is a no-op.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

TcpConnection::~TcpConnection() { close_fd(fd_); }

TcpConnection& TcpConnection::operator=(TcpConnection&& other) noexcept {
  if (this != &other) {
    // This object's own descriptor is closed before it takes the other's, so it is not leaked.
    close_fd(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void TcpConnection::set_timeouts(std::chrono::milliseconds read, std::chrono::milliseconds write) {
  timeval r = to_timeval(read), w = to_timeval(write);
  (void)setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &r, sizeof r);
  (void)setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &w, sizeof w);
}

void TcpConnection::set_blocking() {
  int flags = fcntl(fd_, F_GETFL);
  if (flags >= 0) (void)fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
}

ssize_t TcpConnection::read_some(char* buffer, size_t size) {
  for (;;) {
    ssize_t n = ::recv(fd_, buffer, size, 0);
    if (n >= 0) return n;
    // A time-out sets EAGAIN, which is returned as -1 like any other error.
    if (errno != EINTR) return -1;
  }
}

bool TcpConnection::send_all(std::string_view bytes) {
  while (!bytes.empty()) {
    // send may write only part of the bytes; the loop drops what was sent and sends the rest.
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void TcpConnection::shutdown_write() { (void)::shutdown(fd_, SHUT_WR); }

Result<TcpListener> TcpListener::bind_loopback() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return make_error(system_error_text(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Port 0 lets the kernel choose a free port; getsockname then reads back which one was chosen.
  address.sin_port = 0;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // errno is saved first because close may overwrite it.
    const int error = errno;
    ::close(fd);
    return make_error(system_error_text(error));
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    const int error = errno;
    ::close(fd);
    return make_error(system_error_text(error));
  }
  return TcpListener(fd, ntohs(address.sin_port));
}

TcpListener::~TcpListener() { close_fd(fd_); }

TcpListener& TcpListener::operator=(TcpListener&& other) noexcept {
  if (this != &other) {
    close_fd(fd_);
    fd_ = other.fd_;
    port_ = other.port_;
    other.fd_ = -1;
  }
  return *this;
}

AcceptResult TcpListener::try_accept() {
  // Accepted sockets do not inherit the listener's non-blocking mode on Linux; close-on-exec
  // keeps the connection out of the code runtime's process.
  int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd >= 0) return {AcceptStatus::Accepted, TcpConnection(fd)};
  if (errno == EINTR) return {AcceptStatus::Interrupted, std::nullopt};
  // The listener is non-blocking, so an empty queue reports EAGAIN instead of waiting.
  if (errno == EAGAIN || errno == EWOULDBLOCK) return {AcceptStatus::NothingWaiting, std::nullopt};
  return {AcceptStatus::Failed, std::nullopt};
}

}  // namespace vantor_desktop::platform

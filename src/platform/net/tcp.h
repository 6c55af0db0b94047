// TCP on the loopback interface: a listener bound to 127.0.0.1 only (never to every interface,
// so nothing off this machine can reach it), polled without blocking, and the accepted
// connection with time-outs, sending without a broken-pipe signal and a half close.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/core/result.h"

namespace vantor_desktop::platform {

// One accepted connection; closed when it is destroyed.
class TcpConnection {
 public:
  explicit TcpConnection(int fd) : fd_(fd) {}
  ~TcpConnection();
  TcpConnection(TcpConnection&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  TcpConnection& operator=(TcpConnection&& other) noexcept;
  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;

  // Sets the read and the write time-out; failures are ignored.
  void set_timeouts(std::chrono::milliseconds read, std::chrono::milliseconds write);
  // Puts the connection into blocking mode, which the time-outs then bound.
  void set_blocking();
  // Reads what is there, up to `size` bytes, waiting at most the read time-out: the count,
  // 0 at the end of the stream, -1 on an error or the time-out. Interruptions are retried.
  ssize_t read_some(char* buffer, size_t size);
  // Sends every byte, resending after interruptions, never raising SIGPIPE. False when the
  // peer went away, an error occurred or the write time-out passed.
  bool send_all(std::string_view bytes);
  // Shuts down the writing side, so that the peer sees the end of the stream; failures are
  // ignored.
  void shutdown_write();

 private:
  int fd_;
};

enum class AcceptStatus { Accepted, NothingWaiting, Interrupted, Failed };

struct AcceptResult {
  AcceptStatus status;
  std::optional<TcpConnection> connection;  // with Accepted only
};

// A listener on 127.0.0.1 in non-blocking mode; closed when it is destroyed.
class TcpListener {
 public:
  // Binds 127.0.0.1 on a port that the system picks. The error text is the system's.
  static Result<TcpListener> bind_loopback();

  ~TcpListener();
  TcpListener(TcpListener&& other) noexcept : fd_(other.fd_), port_(other.port_) { other.fd_ = -1; }
  TcpListener& operator=(TcpListener&& other) noexcept;
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  uint16_t port() const { return port_; }
  // One try to accept a connection, without waiting.
  AcceptResult try_accept();

 private:
  TcpListener(int fd, uint16_t port) : fd_(fd), port_(port) {}
  int fd_;
  uint16_t port_;
};

}  // namespace vantor_desktop::platform

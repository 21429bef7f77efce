// A WebSocket client over a plain blocking socket, for tests that must misbehave: it writes
// any frame or header bytes it is given and reads only when asked to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace servicetest {

struct Frame {
  int opcode = 0;  // 1 text, 2 binary, 8 close, 9 ping, 10 pong
  bool fin = true;
  std::string payload;
  // A close frame's status code, 0 when it carries none.
  int closeCode() const;
};

class RawWsClient {
 public:
  // receiveBuffer > 0 fixes the socket's receive buffer (before connecting), so that a
  // client that does not read soon stops taking data.
  explicit RawWsClient(int receiveBuffer = 0);
  ~RawWsClient();
  RawWsClient(const RawWsClient&) = delete;
  RawWsClient& operator=(const RawWsClient&) = delete;

  // Connects to 127.0.0.1:port and makes the opening handshake on path, with the extra
  // header lines given ("Name: value\r\n" each). False on any failure.
  bool connect(std::uint16_t port, const std::string& path = "/",
               const std::string& extraHeaders = "") {
    return handshake(port, HandshakeRequest(path, extraHeaders)).rfind("HTTP/1.1 101", 0) == 0;
  }
  // The opening handshake of the standard protocol on path, with the extra header lines.
  static std::string HandshakeRequest(const std::string& path = "/",
                                      const std::string& extraHeaders = "");
  // Connects and writes request as it stands: the head of the response (status line and
  // headers), empty when none came within the time-out (seconds) or on failure.
  std::string handshake(std::uint16_t port, const std::string& request, int timeoutSeconds = 20);
  // The head of a response still to come after a handshake that timed out.
  std::string readResponseHead(int timeoutSeconds = 20);
  // Writes one masked frame. False when the peer no longer takes data.
  bool sendFrame(int opcode, const std::string& payload, bool fin = true) {
    return sendRaw(EncodeFrame(opcode, payload, fin));
  }
  // The bytes of one masked frame.
  static std::string EncodeFrame(int opcode, const std::string& payload, bool fin = true);
  // Writes raw bytes. False when the peer no longer takes data.
  bool sendRaw(const std::string& bytes);
  // The next frame; nothing on end of stream, error, or after the time-out (seconds).
  std::optional<Frame> readFrame(int timeoutSeconds = 20);
  std::uint16_t localPort() const;
  int fd() const { return fd_; }

 private:
  bool readExactly(std::string& out, std::size_t n, int timeoutSeconds);

  int fd_ = -1;
  int receiveBuffer_;
  std::string pending_;  // bytes read past the handshake
};

}  // namespace servicetest

#include "raw_ws_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace servicetest {

int Frame::closeCode() const {
  if (payload.size() < 2) return 0;
  return (static_cast<unsigned char>(payload[0]) << 8) | static_cast<unsigned char>(payload[1]);
}

RawWsClient::RawWsClient(int receiveBuffer) : receiveBuffer_(receiveBuffer) {}

RawWsClient::~RawWsClient() {
  if (fd_ >= 0) close(fd_);
}

std::string RawWsClient::HandshakeRequest(const std::string& path,
                                          const std::string& extraHeaders) {
  return "GET " + path +
         " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
         "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
         "Sec-WebSocket-Version: 13\r\n" +
         extraHeaders + "\r\n";
}

std::string RawWsClient::handshake(std::uint16_t port, const std::string& request,
                                   int timeoutSeconds) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return "";
  if (receiveBuffer_ > 0)
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer_, sizeof receiveBuffer_);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return "";
  if (!sendRaw(request)) return "";
  return readResponseHead(timeoutSeconds);
}

std::string RawWsClient::readResponseHead(int timeoutSeconds) {
  std::string response;
  while (response.find("\r\n\r\n") == std::string::npos) {
    std::string chunk;
    if (!readExactly(chunk, 1, timeoutSeconds)) return "";
    response += chunk;
  }
  return response;
}

std::string RawWsClient::EncodeFrame(int opcode, const std::string& payload, bool fin) {
  std::string frame;
  frame += static_cast<char>((fin ? 0x80 : 0) | opcode);
  const std::size_t n = payload.size();
  if (n < 126) {
    frame += static_cast<char>(0x80 | n);
  } else if (n < 65536) {
    frame += static_cast<char>(0x80 | 126);
    frame += static_cast<char>(n >> 8);
    frame += static_cast<char>(n & 0xFF);
  } else {
    frame += static_cast<char>(0x80 | 127);
    for (int shift = 56; shift >= 0; shift -= 8) frame += static_cast<char>((n >> shift) & 0xFF);
  }
  const char mask[4] = {0x11, 0x22, 0x33, 0x44};
  frame.append(mask, 4);
  for (std::size_t i = 0; i < n; ++i) frame += static_cast<char>(payload[i] ^ mask[i % 4]);
  return frame;
}

bool RawWsClient::sendRaw(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool RawWsClient::readExactly(std::string& out, std::size_t n, int timeoutSeconds) {
  while (pending_.size() < n) {
    pollfd entry{fd_, POLLIN, 0};
    if (poll(&entry, 1, timeoutSeconds * 1000) != 1) return false;
    char buffer[65536];
    const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
    if (got <= 0) return false;
    pending_.append(buffer, static_cast<std::size_t>(got));
  }
  out = pending_.substr(0, n);
  pending_.erase(0, n);
  return true;
}

std::optional<Frame> RawWsClient::readFrame(int timeoutSeconds) {
  std::string header;
  if (!readExactly(header, 2, timeoutSeconds)) return std::nullopt;
  Frame frame;
  frame.fin = (header[0] & 0x80) != 0;
  frame.opcode = header[0] & 0x0F;
  std::size_t length = static_cast<unsigned char>(header[1]) & 0x7F;
  if (length >= 126) {
    std::string extended;
    if (!readExactly(extended, length == 126 ? 2 : 8, timeoutSeconds)) return std::nullopt;
    length = 0;
    for (char c : extended) length = (length << 8) | static_cast<unsigned char>(c);
  }
  if (!readExactly(frame.payload, length, timeoutSeconds)) return std::nullopt;
  return frame;
}

std::uint16_t RawWsClient::localPort() const {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  if (getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
  return ntohs(address.sin_port);
}

}  // namespace servicetest

/*
 * Serves a fixed map of URL paths to files over HTTP from a loopback address. The constructor
 * binds with port 0 so the kernel picks a free port, reads it back, then starts an acceptor
 * thread; each accepted connection gets its own thread that answers one request and closes. A pipe
 * is the stop signal: the destructor writes to it once and, since it is never read, every poll
 * watching it wakes, so the acceptor and any waiting connection return before being joined. mutex_
 * guards the recorded request lines.
 */
#include "page_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace browsertest {
namespace {

constexpr int kRequestTimeoutMs = 5000;
// Checked before each read, so a header can grow one 4096-byte chunk past this before the
// connection is dropped.
constexpr std::size_t kMaxRequestBytes = 64 * 1024;

// Uses the last dot of the whole path: "/a.b/c" yields ".b/c" and so octet-stream.
std::string ContentType(const std::string& path) {
  const auto dot = path.rfind('.');
  const std::string ext = dot == std::string::npos ? "" : path.substr(dot);
  if (ext == ".html") return "text/html; charset=utf-8";
  if (ext == ".js") return "text/javascript; charset=utf-8";
  if (ext == ".css") return "text/css; charset=utf-8";
  return "application/octet-stream";
}

void SendAll(int fd, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE; a partial send
    // loops on, a failed one just stops.
    const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

std::string Response(int status, const char* reason, const std::string& type,
                     const std::string& body) {
  std::ostringstream out;
  out << "HTTP/1.1 " << status << " " << reason << "\r\n"
      << "Content-Type: " << type << "\r\n"
      << "Content-Length: " << body.size() << "\r\n"
      << "Cache-Control: no-store\r\n"
      << "Connection: close\r\n\r\n"
      << body;
  return out.str();
}

}  // namespace

PageServer::PageServer(const std::string& address, std::map<std::string, std::string> files)
    : files_(std::move(files)), address_(address) {
  if (pipe2(stopPipe_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = 0;
  socklen_t length = sizeof sa;
  if (listener_ < 0 || inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1 ||
      bind(listener_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
      listen(listener_, 16) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&sa), &length) != 0) {
    // A throwing constructor runs no destructor, so the descriptors opened so far are closed here.
    if (listener_ >= 0) close(listener_);
    close(stopPipe_[0]);
    close(stopPipe_[1]);
    throw std::runtime_error("cannot listen on " + address);
  }
  port_ = ntohs(sa.sin_port);
  acceptor_ = std::thread([this] { acceptLoop(); });
}

PageServer::~PageServer() {
  (void)!write(stopPipe_[1], "x", 1);
  // The acceptor goes first, so connections_ no longer grows while its threads are joined.
  acceptor_.join();
  for (auto& t : connections_) t.join();
  close(listener_);
  close(stopPipe_[0]);
  close(stopPipe_[1]);
}

std::string PageServer::origin() const {
  return "http://" + address_ + ":" + std::to_string(port_);
}

std::vector<std::string> PageServer::requests() {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void PageServer::acceptLoop() {
  for (;;) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    // Stop wins over a connection waiting in the same poll.
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    connections_.emplace_back([this, fd] {
      serve(fd);
      close(fd);
    });
  }
}

// One request per connection; a connection that sends no complete request in time, or
// before the server stops, is closed unanswered.
void PageServer::serve(int fd) {
  std::string request;
  // One deadline for the whole header, so a client trickling bytes cannot stretch it.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kRequestTimeoutMs);
  while (request.find("\r\n\r\n") == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0 || request.size() > kMaxRequestBytes) return;
    pollfd fds[2] = {{fd, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (poll(fds, 2, static_cast<int>(left)) <= 0 || fds[1].revents) return;
    char chunk[4096];
    const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return;
    request.append(chunk, static_cast<std::size_t>(n));
  }
  // Recorded before the method and path checks, so requests answered 405 or 404 appear in
  // requests() too.
  const std::string line = request.substr(0, request.find("\r\n"));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(line);
  }
  std::istringstream words(line);
  std::string method, target;
  words >> method >> target;
  if (method != "GET") {
    SendAll(fd, Response(405, "Method Not Allowed", "text/plain", "GET only\n"));
    return;
  }
  // Only the listed paths exist: nothing in the URL reaches the file system.
  const auto found = files_.find(target.substr(0, target.find('?')));
  if (found == files_.end()) {
    SendAll(fd, Response(404, "Not Found", "text/plain", "not found\n"));
    return;
  }
  std::ifstream in(found->second, std::ios::binary);
  if (!in.is_open()) {
    SendAll(fd, Response(500, "Internal Server Error", "text/plain", "cannot read\n"));
    return;
  }
  std::stringstream body;
  body << in.rdbuf();
  // The content type follows the URL path, not the name of the file on disk.
  SendAll(fd, Response(200, "OK", ContentType(found->first), body.str()));
}

}  // namespace browsertest

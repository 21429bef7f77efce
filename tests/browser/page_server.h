// A small HTTP server for a test: serves a fixed set of files from one loopback address on an
// ephemeral port, so that a browser loads a page from an origin the test chooses.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace browsertest {

class PageServer {
 public:
  // Serves each file of `files` (URL path -> file on disk, e.g. "/page.html" -> "/src/page.html")
  // on address:<ephemeral port>; any other path is 404, anything but GET is 405. The query of a
  // URL is ignored. Throws std::runtime_error when it cannot listen.
  PageServer(const std::string& address, std::map<std::string, std::string> files);
  // Stops accepting, ends every open connection and joins its threads.
  ~PageServer();
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  // "http://<address>:<port>"
  std::string origin() const;
  // The request lines received so far.
  std::vector<std::string> requests();

 private:
  void acceptLoop();
  void serve(int fd);

  std::map<std::string, std::string> files_;
  std::string address_;
  std::uint16_t port_ = 0;
  int listener_ = -1;
  int stopPipe_[2] = {-1, -1};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<std::thread> connections_;
  std::vector<std::string> requests_;
};

}  // namespace browsertest

// WsRelay against a bare websocketpp echo server, both driven by the same client in the
// same run: invoke requests per second over 1 and 16 connections (one request outstanding
// per connection), and resident memory per idle connection. Each server runs in a child
// process of its own; both log the same channels, to a stream that discards them.
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>
#include <websocketpp/client.hpp>
#include <websocketpp/config/asio_no_tls_client.hpp>

#include "temp_root.h"
#include "vt_websocket_server.h"

extern char** environ;

namespace {

using Client = websocketpp::client<websocketpp::config::asio_client>;
using namespace std::chrono_literals;

constexpr auto kWarmUp = 300ms;
constexpr auto kWindow = 1500ms;
constexpr int kRounds = 3;
constexpr int kIdleConnections = 1000;

std::ostream& NullStream() {
  static std::ostream null(nullptr);
  return null;
}

// Runs a server in a fresh process (this program again, with "--serve <kind>"), so that
// no heap of the driving client is inherited; the child reports its port through a pipe.
class ChildServer {
 public:
  explicit ChildServer(const char* kind) {
    int fds[2];
    if (pipe(fds) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    // This very program, whatever build directory ZEL_BUILD_DIR names.
    char* argv[] = {const_cast<char*>("bench_wsrelay"), const_cast<char*>("--serve"),
                    const_cast<char*>(kind), nullptr};
    if (posix_spawn(&pid_, "/proc/self/exe", &actions, nullptr, argv, environ) != 0) std::abort();
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::uint16_t port = 0;
    if (read(fds[0], &port, sizeof port) != static_cast<ssize_t>(sizeof port)) std::abort();
    close(fds[0]);
    port_ = port;
  }
  ~ChildServer() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  std::string uri() const { return "ws://127.0.0.1:" + std::to_string(port_) + "/"; }
  long rssKiB() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
  }

 private:
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

void ReportPort(int fd, std::uint16_t port) {
  (void)!write(fd, &port, sizeof port);
  close(fd);
}

void ServeWsRelay(int reportFd) {
  // The idle-connection measure opens more connections than the service's bound allows.
  wsrelay::ServiceLimits limits;
  limits.connections = kIdleConnections * 2;
  wsrelay::VTWebSocketServer server("127.0.0.1", "0", wsrelay::OriginPolicy(), limits);
  server.init();
  server.setLogStreamsForTesting(&NullStream(), &NullStream());
  if (!server.open()) std::abort();
  ReportPort(reportFd, server.localPort());
  server.serve();
}

void ServeEcho(int reportFd) {
  using Server = websocketpp::server<websocketpp::config::asio>;
  Server server;
  server.init_asio();
  server.set_reuse_addr(true);
  server.set_error_channels(websocketpp::log::elevel::all);
  server.clear_access_channels(websocketpp::log::alevel::all);
  server.set_access_channels(websocketpp::log::alevel::access_core);
  server.get_alog().set_ostream(&NullStream());
  server.get_elog().set_ostream(&NullStream());
  server.set_message_handler([&server](websocketpp::connection_hdl hdl, Server::message_ptr m) {
    server.send(hdl, m->get_payload(), websocketpp::frame::opcode::text);
  });
  server.listen("127.0.0.1", "0");
  server.start_accept();
  asio::error_code ec;
  ReportPort(reportFd, server.get_local_endpoint(ec).port());
  server.run();
}

std::string PluginPath() { return testsupport::BuildDir() + "/lib/libbench_trivial_plugin.so"; }

void Quiet(Client& client) {
  client.clear_access_channels(websocketpp::log::alevel::all);
  client.clear_error_channels(websocketpp::log::elevel::all);
}

// Replies per second over `connections`, each sending its next request on each reply.
double RequestsPerSecond(const std::string& uri, int connections) {
  const std::string load = R"({"MsgId":"L","Module":")" + PluginPath() + R"("})";
  const std::string invoke =
      R"({"MsgId":"1","Method":"Zel_Random|{6B2E91D4-58A7-4C1F-9D3B-E47A0C85F261}","Param":"[16]"})";
  Client client;
  Quiet(client);
  client.init_asio();
  asio::steady_timer timer(client.get_io_service());
  int ready = 0;
  bool measuring = false, done = false;
  long replies = 0;
  std::chrono::steady_clock::time_point start, end;
  std::vector<bool> loaded(connections, false);
  for (int c = 0; c < connections; ++c) {
    websocketpp::lib::error_code ec;
    auto con = client.get_connection(uri, ec);
    if (ec) std::abort();
    con->set_open_handler([&](websocketpp::connection_hdl hdl) {
      client.send(hdl, load, websocketpp::frame::opcode::text);
    });
    con->set_message_handler([&, c](websocketpp::connection_hdl hdl, Client::message_ptr) {
      if (done) return;
      if (!loaded[c]) {
        loaded[c] = true;
        if (++ready == connections) {
          timer.expires_after(kWarmUp);
          timer.async_wait([&](const asio::error_code&) {
            measuring = true;
            start = std::chrono::steady_clock::now();
            timer.expires_after(kWindow);
            timer.async_wait([&](const asio::error_code&) {
              end = std::chrono::steady_clock::now();
              done = true;
              client.stop();
            });
          });
        }
      } else if (measuring) {
        ++replies;
      }
      client.send(hdl, invoke, websocketpp::frame::opcode::text);
    });
    client.connect(con);
  }
  client.run();
  return replies / std::chrono::duration<double>(end - start).count();
}

// Opens count idle connections (kept open by client), a few handshakes at a time so that
// the server's transient handshake memory stays small next to what the connections keep.
void OpenIdle(Client& client, const std::string& uri, int count) {
  constexpr int kInFlight = 8;
  int started = 0, open = 0;
  std::function<void()> startOne = [&] {
    websocketpp::lib::error_code ec;
    auto con = client.get_connection(uri, ec);
    if (ec) std::abort();
    con->set_open_handler([&](websocketpp::connection_hdl) {
      if (++open == count) client.get_io_service().stop();
      if (started < count) startOne();
    });
    ++started;
    client.connect(con);
  };
  for (int i = 0; i < std::min(kInFlight, count); ++i) startOne();
  client.get_io_service().restart();
  client.run();
  std::this_thread::sleep_for(200ms);  // let the server settle every handshake
}

// Resident memory that each idle connection adds to the server: the growth between a
// first and a second batch of connections, so start-up effects of the first cancel out.
double KiBPerIdleConnection(const ChildServer& server) {
  Client client;
  Quiet(client);
  client.init_asio();
  OpenIdle(client, server.uri(), 100);
  const long before = server.rssKiB();
  OpenIdle(client, server.uri(), kIdleConnections);
  return static_cast<double>(server.rssKiB() - before) / kIdleConnections;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--serve") {
    constexpr int kReportFd = 3;
    if (std::string(argv[2]) == "echo") ServeEcho(kReportFd);
    if (std::string(argv[2]) == "wsrelay") ServeWsRelay(kReportFd);
    return 0;
  }
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = std::max<rlim_t>(files.rlim_cur, std::min<rlim_t>(files.rlim_max, 4096));
  setrlimit(RLIMIT_NOFILE, &files);

  std::printf(
      "bench_wsrelay: invoke requests per second, one outstanding request per connection\n");
  std::printf("%-12s %14s %14s %8s\n", "connections", "echo req/s", "wsrelay req/s", "ratio");
  bool met = true;
  for (int connections : {1, 16}) {
    double echo = 0, relay = 0;
    for (int round = 0; round < kRounds; ++round) {  // best of several, alternating servers
      {
        ChildServer server("echo");
        echo = std::max(echo, RequestsPerSecond(server.uri(), connections));
      }
      {
        ChildServer server("wsrelay");
        relay = std::max(relay, RequestsPerSecond(server.uri(), connections));
      }
    }
    const double ratio = relay / echo;
    met = met && ratio >= 0.8;
    std::printf("%-12d %14.0f %14.0f %8.2f\n", connections, echo, relay, ratio);
  }
  std::printf("target: ratio >= 0.80 (%s)\n", met ? "met" : "NOT met");

  // Measurements vary from run to run: the least of several, alternating, for each.
  double echoKiB = 1e9, relayKiB = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    {
      ChildServer server("wsrelay");
      relayKiB = std::min(relayKiB, KiBPerIdleConnection(server));
    }
    {
      ChildServer server("echo");
      echoKiB = std::min(echoKiB, KiBPerIdleConnection(server));
    }
  }
  std::printf(
      "memory per idle connection (RSS growth over %d more): wsrelay %.1f KiB, echo %.1f KiB, "
      "ratio %.2f\n",
      kIdleConnections, relayKiB, echoKiB, relayKiB / echoKiB);
  return 0;
}

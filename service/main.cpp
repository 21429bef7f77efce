// WsRelay: one instance per logon serving WebSocket clients on 127.0.0.1:7321.
#include <malloc.h>

#include <iostream>

#include "command_line.h"
#include "unique_handle.h"
#include "vt_websocket_server.h"
#include "winlayer/last_error.h"
#include "winlayer/sync.h"

namespace {
// No namespace prefix: one instance per user logon.
constexpr const wchar_t* kInstanceMutex = L"{72A4E6B1-C93D-4f58-8B07-D1E5A2F4C936}";
}  // namespace

int main(int argc, char** argv) {
  wsrelay::CommandLine commandLine = wsrelay::ParseCommandLine(argc, argv);
  if (commandLine.action == wsrelay::CommandLine::Action::kHelp) {
    std::cout << wsrelay::kUsage;
    return 0;
  }
  if (commandLine.action == wsrelay::CommandLine::Action::kError) {
    std::cerr << "wsrelay: " << commandLine.error << " (see --help)\n";
    return 2;
  }

  wsrelay::UniqueHandle instance(CreateMutexW(nullptr, TRUE, kInstanceMutex));
  if (GetLastError() == ERROR_ALREADY_EXISTS) return 1;

  // Buffers of large messages and replies get pages of their own, given back to the system
  // when freed, instead of a heap that grows to the largest a client ever asked for.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);

  wsrelay::VTWebSocketServer server(wsrelay::kHost, wsrelay::kService,
                                    std::move(commandLine.origins));
  const bool served = server.run();
  instance.reset();
  return served ? 0 : 2;
}

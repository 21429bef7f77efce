// WsRelay: one instance per logon serving WebSocket clients on 127.0.0.1:7321.
#include <langinfo.h>
#include <locale.h>
#include <malloc.h>

#include <iostream>
#include <string>

#include "command_line.h"
#include "unique_handle.h"
#include "vt_websocket_server.h"
#include "winlayer/last_error.h"
#include "winlayer/sync.h"

namespace {
// No namespace prefix: one instance per user logon.
constexpr const wchar_t* kInstanceMutex = L"{72A4E6B1-C93D-4f58-8B07-D1E5A2F4C936}";

// AxCall reads call texts in the character set of the user's locale; under any other than
// UTF-8 every call carrying text beyond ASCII fails with "function faild.". Asked of a
// locale object of its own, so that the process locale stays as it was.
void WarnUnlessUtf8Locale() {
  locale_t user = newlocale(LC_CTYPE_MASK, "", nullptr);
  std::string why;
  if (!user) {
    why = "the locale settings name a locale that is not installed";
  } else {
    const std::string codeset = nl_langinfo_l(CODESET, user);
    freelocale(user);
    if (codeset == "UTF-8") return;
    why = "the locale's character set is " + codeset + ", not UTF-8";
  }
  std::cerr << "wsrelay: warning: " << why
            << ": calls carrying text beyond ASCII will fail (\"function faild.\"); start it "
               "with LC_ALL=C.UTF-8\n";
}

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
  WarnUnlessUtf8Locale();

  // Buffers of large messages and replies get pages of their own, given back to the system
  // when freed, instead of a heap that grows to the largest a client ever asked for.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);

  wsrelay::VTWebSocketServer server(wsrelay::kHost, wsrelay::kService,
                                    std::move(commandLine.origins));
  const bool served = server.run();
  instance.reset();
  return served ? 0 : 2;
}

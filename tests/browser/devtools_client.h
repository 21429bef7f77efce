// A client of the browser's DevTools protocol (JSON commands over a WebSocket), enough to open
// a page and read what its script computed.
#pragma once

#include <rapidjson/document.h>

#include <chrono>
#include <optional>
#include <string>

#include "ws_test_client.h"

namespace browsertest {

class DevToolsClient {
 public:
  // Connects to the browser-wide endpoint (HeadlessChromium::devtoolsUrl); false on failure.
  bool connect(const std::string& browserUrl);

  // Sends one command (params: a JSON object text; sessionId empty for the browser itself) and
  // waits, at most timeout, for its answer, skipping events. The answer's "result" object, or
  // nothing with *error saying why (protocol error, no answer in time).
  std::optional<rapidjson::Document> command(const std::string& method, const std::string& params,
                                             const std::string& sessionId,
                                             std::chrono::milliseconds timeout, std::string* error);

  // Opens a new tab at url and attaches to it, within timeout; the session id for command(),
  // or nothing.
  std::optional<std::string> openPage(const std::string& url, std::chrono::milliseconds timeout,
                                      std::string* error);

  // Waits until the page's global `name` holds a promise, then until it settles, and returns
  // the JSON text of the value it resolved to. Nothing, with *error, when the promise rejected
  // or nothing settled within timeout (the page may still be loading at first: tried again).
  // The text that expression gives in the page now; nothing, with *error, when it gives no
  // text.
  std::optional<std::string> evaluateText(const std::string& sessionId,
                                          const std::string& expression,
                                          std::chrono::milliseconds timeout, std::string* error);

  // Evaluates expression in the page again and again until it gives true (it gives anything
  // else while the page is not ready for it), at most timeout; false, with *error, otherwise.
  bool evaluateUntilTrue(const std::string& sessionId, const std::string& expression,
                         std::chrono::milliseconds timeout, std::string* error);

  std::optional<std::string> awaitPagePromise(const std::string& sessionId, const std::string& name,
                                              std::chrono::milliseconds timeout,
                                              std::string* error);

 private:
  servicetest::WsTestClient socket_;
  int nextId_ = 0;
};

}  // namespace browsertest

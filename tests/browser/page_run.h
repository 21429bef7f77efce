// One run of the sample page in a fresh headless browser, and the helpers around it.
#pragma once

#include <optional>
#include <string>

#include "page_outcome.h"
#include "ws_test_client.h"

namespace browsertest {

// The sample page's files as PageServer serves them (URL path -> file of examples/).
std::map<std::string, std::string> SamplePageFiles();
inline constexpr const char* kSamplePage = "/web_session.html";

// Percent-encodes a text for a URL's query (slashes kept).
std::string UrlEncode(const std::string& text);

// A script for RunPageInBrowser that, once the sample page has loaded, fills the form's
// fields (field id -> value) and presses Run, as a user does.
std::string FillFormAndRun(const std::map<std::string, std::string>& fields);

// Starts chromium (its launcher path), opens url, runs `script` in the page (when not empty;
// tried again until it gives true), waits (35 s at most in all) for the page's
// window.zelSession and returns what it reported, with the text the page then shows;
// nothing, with *why, when the
// browser, the DevTools connection or the page failed. The browser is gone on return.
std::optional<PageOutcome> RunPageInBrowser(const std::string& chromium, const std::string& url,
                                            std::string* why, const std::string& script = "");

// Mean time per call of one request sent `calls` times in a row by the plain WebSocket client
// of the chain tests; nothing when a reply did not come within 5 s or said "Result" false.
std::optional<double> PlainClientMsPerCall(servicetest::WsTestClient& client,
                                           const std::string& request, int calls);

}  // namespace browsertest

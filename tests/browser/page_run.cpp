/*
 * Runs the sample page once in a fresh headless browser through DevTools: open the page,
 * optionally run a script until it yields true, await the page's zelSession promise, parse it as a
 * PageOutcome and add the body's shown text. A single 35 s deadline is shared by every wait, so a
 * hang at any step ends the run. Around it are the file map PageServer serves the page from, a
 * query encoder, a generator of the form-filling script, and a baseline timing taken with the
 * plain WebSocket client.
 */
#include "page_run.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>

#include "devtools_client.h"
#include "headless_chromium.h"
#include "reply_json.h"

namespace browsertest {

using namespace std::chrono_literals;

std::map<std::string, std::string> SamplePageFiles() {
  return {{kSamplePage, std::string(ZEL_EXAMPLES_DIR) + kSamplePage},
          {"/web_session.js", std::string(ZEL_EXAMPLES_DIR) + "/web_session.js"}};
}

// Bytes outside letters, digits and -_.~/ become uppercase %XX, one per byte: "a b&c" gives
// "a%20b%26c".
std::string UrlEncode(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
      out.push_back(static_cast<char>(c));
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      out += escaped;
    }
  }
  return out;
}

// Values go into the script as a JSON object written by rapidjson, so quotes or backslashes in
// them are escaped rather than spliced into the code.
std::string FillFormAndRun(const std::map<std::string, std::string>& fields) {
  rapidjson::StringBuffer values;
  rapidjson::Writer<rapidjson::StringBuffer> writer(values);
  writer.StartObject();
  for (const auto& [id, value] : fields) {
    writer.Key(id.c_str());
    writer.String(value.c_str());
  }
  writer.EndObject();
  // Not before the page's script has run: it is the last element of the page.
  return std::string(
             "(() => {\n"
             "  const form = document.getElementById('settings');\n"
             "  if (document.readyState !== 'complete' || !form) return false;\n"
             "  for (const [id, value] of Object.entries(") +
         values.GetString() +
         "))\n"
         "    form.elements[id].value = value;\n"
         "  form.querySelector('button').click();\n"
         "  return true;\n"
         "})()";
}

std::optional<PageOutcome> RunPageInBrowser(const std::string& chromium, const std::string& url,
                                            std::string* why, const std::string& script) {
  // One budget for the whole run, so that a browser that hangs anywhere fails the test soon.
  const auto deadline = std::chrono::steady_clock::now() + 35s;
  // Clamped at zero, so a step reached after the deadline is given 0 ms rather than a negative
  // wait.
  const auto left = [deadline] {
    return std::max(0ms, std::chrono::duration_cast<std::chrono::milliseconds>(
                             deadline - std::chrono::steady_clock::now()));
  };
  try {
    HeadlessChromium browser(chromium, 15s);
    DevToolsClient devtools;
    if (!devtools.connect(browser.devtoolsUrl())) {
      *why = "no DevTools connection to " + browser.devtoolsUrl();
      return std::nullopt;
    }
    // Each wait gets only what is left of the budget: if opening took 5 s, the promise wait has at
    // most 30 s.
    const auto session = devtools.openPage(url, left(), why);
    if (!session) return std::nullopt;
    if (!script.empty() && !devtools.evaluateUntilTrue(*session, script, left(), why))
      return std::nullopt;
    const auto json = devtools.awaitPagePromise(*session, "zelSession", left(), why);
    if (!json) {
      *why += "\nbrowser output:\n" + browser.output();
      return std::nullopt;
    }
    auto outcome = ParsePageOutcome(*json, why);
    if (!outcome) return std::nullopt;
    const auto shown = devtools.evaluateText(*session, "document.body.innerText", left(), why);
    if (!shown) return std::nullopt;
    outcome->shownText = *shown;
    return outcome;
  } catch (const std::exception& e) {
    *why = e.what();
    return std::nullopt;
  }
}

// The mean is total time over calls: 100 calls in 250 ms give 2.5; with calls 0 nothing is sent
// and 0/0 gives NaN.
std::optional<double> PlainClientMsPerCall(servicetest::WsTestClient& client,
                                           const std::string& request, int calls) {
  const auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < calls; ++i) {
    client.sendText(request);
    const auto reply = client.receive(5s);
    if (!reply || !servicetest::ParseReply(*reply).result) return std::nullopt;
  }
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
             .count() /
         calls;
}

}  // namespace browsertest

// What the sample page reports in window.zelSession, read back from its JSON text.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "reply_json.h"

namespace browsertest {

struct PageStep {
  std::string name;
  std::string param;                        // the "Param" text sent (empty for a load)
  std::optional<servicetest::Reply> reply;  // nothing when the exchange failed
  std::string error;
  std::string failure;    // why the page counts the step as failed; empty when it passed
  bool expected = false;  // a step meant to fail
  bool reopened = false;  // met a channel the key no longer knew: run again after a reopen
  double ms = 0;
};

struct PageTiming {
  std::string name;
  std::string method;  // the call text "Method|{CLSID}"
  std::string param;   // the "Param" text sent
  int calls = 0;
  double msPerCall = 0;
  int failed = 0;  // replies with "Result" false
  servicetest::Reply first;
};

struct PageOutcome {
  bool connected = false;
  std::string error;   // empty when the session ran to its end with no unexpected failure
  std::string status;  // the line the page shows
  std::vector<PageStep> steps;
  std::vector<PageTiming> timings;
  std::string shownText;  // what the page shows once the session ended (its body's text)

  const PageStep* step(const std::string& name) const;
  const PageTiming* timing(const std::string& name) const;
};

// Nothing, with *why, when the text is not the page's outcome object.
std::optional<PageOutcome> ParsePageOutcome(const std::string& json, std::string* why);

}  // namespace browsertest

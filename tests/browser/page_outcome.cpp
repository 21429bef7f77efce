/*
 * Turns the JSON text of the sample page's session report into a PageOutcome, checking only that
 * the top level is an object with a boolean "connected" and arrays "steps" and "timings". Every
 * other field is optional: the helpers below give an empty string, false or -1 for a member that
 * is missing or of another type, so a sparse report still parses. Nested replies are written back
 * to text and read with servicetest::ParseReply. The step and timing lookups search the parsed
 * vectors by name, and shownText is left for RunPageInBrowser to fill.
 */
#include "page_outcome.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace browsertest {
namespace {

// Uses the stored length, so text with an embedded NUL is kept whole.
std::string String(const rapidjson::Value& object, const char* name) {
  const auto it = object.FindMember(name);
  return it != object.MemberEnd() && it->value.IsString()
             ? std::string(it->value.GetString(), it->value.GetStringLength())
             : std::string();
}

// Absent, non-boolean and false all read as false, so the three cannot be told apart.
bool Bool(const rapidjson::Value& object, const char* name) {
  const auto it = object.FindMember(name);
  return it != object.MemberEnd() && it->value.IsBool() && it->value.GetBool();
}

// -1 marks a missing or non-numeric member, so a step without "ms" reads -1 rather than PageStep's
// default 0.
double Number(const rapidjson::Value& object, const char* name) {
  const auto it = object.FindMember(name);
  return it != object.MemberEnd() && it->value.IsNumber() ? it->value.GetDouble() : -1;
}

// A reply object as the page received it, checked as strictly as the chain tests check one.
std::optional<servicetest::Reply> Reply(const rapidjson::Value& object, const char* name) {
  const auto it = object.FindMember(name);
  if (it == object.MemberEnd() || !it->value.IsObject()) return std::nullopt;
  // ParseReply takes text, so the member object is serialized back to compact JSON first.
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  it->value.Accept(writer);
  return servicetest::ParseReply(buffer.GetString());
}

}  // namespace

// The first match wins when names repeat; the pointer lasts only while steps is unchanged.
const PageStep* PageOutcome::step(const std::string& name) const {
  for (const auto& s : steps)
    if (s.name == name) return &s;
  return nullptr;
}

const PageTiming* PageOutcome::timing(const std::string& name) const {
  for (const auto& t : timings)
    if (t.name == name) return &t;
  return nullptr;
}

std::optional<PageOutcome> ParsePageOutcome(const std::string& json, std::string* why) {
  rapidjson::Document d;
  d.Parse(json.c_str(), json.size());
  if (d.HasParseError() || !d.IsObject() || !d.HasMember("connected") || !d["connected"].IsBool() ||
      !d.HasMember("steps") || !d["steps"].IsArray() || !d.HasMember("timings") ||
      !d["timings"].IsArray()) {
    *why = "not the page's outcome: " + json.substr(0, 500);
    return std::nullopt;
  }
  PageOutcome outcome;
  outcome.connected = d["connected"].GetBool();
  outcome.error = String(d, "error");
  outcome.status = String(d, "status");
  for (const auto& s : d["steps"].GetArray()) {
    // Non-object entries are skipped, so steps may end up shorter than the array.
    if (!s.IsObject()) continue;
    const auto request = s.FindMember("request");
    const std::string param = request != s.MemberEnd() && request->value.IsObject()
                                  ? String(request->value, "Param")
                                  : std::string();
    outcome.steps.push_back({String(s, "name"), param, Reply(s, "reply"), String(s, "error"),
                             String(s, "failure"), Bool(s, "expected"), Bool(s, "reopened"),
                             Number(s, "ms")});
  }
  for (const auto& t : d["timings"].GetArray()) {
    if (!t.IsObject()) continue;
    PageTiming timing;
    timing.name = String(t, "name");
    timing.method = String(t, "method");
    timing.param = String(t, "param");
    // A missing count reads -1; a fractional one is truncated, 2.9 giving 2.
    timing.calls = static_cast<int>(Number(t, "calls"));
    timing.msPerCall = Number(t, "msPerCall");
    timing.failed = static_cast<int>(Number(t, "failed"));
    timing.first = Reply(t, "first").value_or(servicetest::Reply{"<none>", false, ""});
    outcome.timings.push_back(timing);
  }
  return outcome;
}

}  // namespace browsertest

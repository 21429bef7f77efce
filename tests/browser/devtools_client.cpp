/*
 * Drives the browser's DevTools protocol over one WebSocket: each command gets a fresh id, is
 * sent, and the socket is read until an answer with that id arrives, so events and stale answers
 * are skipped. openPage chains Target.createTarget and Target.attachToTarget to get a session id.
 * The evaluate helpers send Runtime.evaluate on that session and read the returned value. connect
 * must succeed before any command. The polling helpers retry every 50 ms, and all their commands
 * share a single deadline.
 */
#include "devtools_client.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <thread>

namespace browsertest {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Writes any JSON value back out as compact text, so protocol errors and exceptionDetails can be
// copied into error messages.
std::string Text(const rapidjson::Value& value) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  value.Accept(writer);
  return buffer.GetString();
}

// The time left until deadline, clamped at zero: a deadline 30 ms in the past gives 0ms, never a
// negative wait.
std::chrono::milliseconds Left(Clock::time_point deadline) {
  return std::max(0ms,
                  std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
}

// Runtime.evaluate's parameters: the value comes back as JSON, a promise's once it settles.
std::string EvaluateParams(const std::string& expression, bool awaitPromise) {
  // The writer escapes expression as a JSON string, so quotes or backslashes in it stay inside the
  // string.
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.StartObject();
  writer.Key("expression");
  writer.String(expression.c_str());
  writer.Key("awaitPromise");
  writer.Bool(awaitPromise);
  writer.Key("returnByValue");
  // With returnByValue, the result's "value" holds the JSON value itself rather than a remote
  // object reference, and the callers read only that field.
  writer.Bool(true);
  writer.EndObject();
  return buffer.GetString();
}

}  // namespace

bool DevToolsClient::connect(const std::string& browserUrl) { return socket_.connect(browserUrl); }

std::optional<rapidjson::Document> DevToolsClient::command(const std::string& method,
                                                           const std::string& params,
                                                           const std::string& sessionId,
                                                           std::chrono::milliseconds timeout,
                                                           std::string* error) {
  // Ids start at 1 and are never reused by this client, so a late answer to a command that timed
  // out fails the id match below.
  const int id = ++nextId_;
  rapidjson::Document paramsDoc;
  // params is parsed and re-emitted so that it is embedded as a JSON object, not as a quoted
  // string.
  paramsDoc.Parse(params.c_str());
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.StartObject();
  writer.Key("id");
  writer.Int(id);
  writer.Key("method");
  writer.String(method.c_str());
  // An empty sessionId addresses the browser itself; a page session id routes the command to that
  // tab over this same socket.
  if (!sessionId.empty()) {
    writer.Key("sessionId");
    writer.String(sessionId.c_str());
  }
  writer.Key("params");
  if (paramsDoc.HasParseError() || !paramsDoc.IsObject()) {
    *error = "bad params for " + method + ": " + params;
    return std::nullopt;
  }
  paramsDoc.Accept(writer);
  writer.EndObject();
  try {
    socket_.sendText(buffer.GetString());
  } catch (const std::exception& e) {
    *error = method + ": " + e.what();
    return std::nullopt;
  }

  // The deadline starts after the send, so timeout covers only the wait for the answer.
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // Each receive gets only the remaining time, so skipped events never stretch the total wait
    // past timeout.
    const auto message = socket_.receive(Left(deadline));
    if (!message) {
      *error = method + ": no answer in time";
      return std::nullopt;
    }
    rapidjson::Document answer;
    answer.Parse(message->c_str(), message->size());
    if (answer.HasParseError() || !answer.IsObject()) continue;
    const auto idMember = answer.FindMember("id");
    if (idMember == answer.MemberEnd() || !idMember->value.IsInt() ||
        idMember->value.GetInt() != id)
      continue;  // an event, or the late answer of an earlier command
    if (answer.HasMember("error")) {
      *error = method + ": " + Text(answer["error"]);
      return std::nullopt;
    }
    if (!answer.HasMember("result") || !answer["result"].IsObject()) {
      *error = method + ": answer without result: " + *message;
      return std::nullopt;
    }
    rapidjson::Document result;
    // The result is copied into a document with its own allocator because the member lives in
    // answer, which is destroyed on return.
    result.CopyFrom(answer["result"], result.GetAllocator());
    return result;
  }
}

std::optional<std::string> DevToolsClient::openPage(const std::string& url,
                                                    std::chrono::milliseconds timeout,
                                                    std::string* error) {
  // One deadline covers both commands: with a 5 s timeout and 1 s spent creating the tab,
  // attaching gets at most 4 s.
  const auto deadline = Clock::now() + timeout;
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.StartObject();
  writer.Key("url");
  writer.String(url.c_str());
  writer.EndObject();
  const auto created =
      command("Target.createTarget", buffer.GetString(), "", Left(deadline), error);
  if (!created) return std::nullopt;
  if (!created->HasMember("targetId") || !(*created)["targetId"].IsString()) {
    *error = "Target.createTarget: no targetId";
    return std::nullopt;
  }
  const std::string target = (*created)["targetId"].GetString();
  // flatten:true makes the session's messages travel on this socket, tagged with sessionId, which
  // command() relies on.
  const auto attached =
      command("Target.attachToTarget", R"({"targetId":")" + target + R"(","flatten":true})", "",
              Left(deadline), error);
  if (!attached) return std::nullopt;
  if (!attached->HasMember("sessionId") || !(*attached)["sessionId"].IsString()) {
    *error = "Target.attachToTarget: no sessionId";
    return std::nullopt;
  }
  return std::string((*attached)["sessionId"].GetString());
}

std::optional<std::string> DevToolsClient::evaluateText(const std::string& sessionId,
                                                        const std::string& expression,
                                                        std::chrono::milliseconds timeout,
                                                        std::string* error) {
  // awaitPromise is false, so only a value that is already a string counts; numbers, null or
  // objects give the error below.
  const auto result =
      command("Runtime.evaluate", EvaluateParams(expression, false), sessionId, timeout, error);
  if (!result) return std::nullopt;
  if (result->HasMember("result") && (*result)["result"].IsObject()) {
    const auto& value = (*result)["result"];
    if (value.HasMember("value") && value["value"].IsString())
      return std::string(value["value"].GetString(), value["value"].GetStringLength());
  }
  *error = "no text from: " + expression + ": " + Text(*result);
  return std::nullopt;
}

bool DevToolsClient::evaluateUntilTrue(const std::string& sessionId, const std::string& expression,
                                       std::chrono::milliseconds timeout, std::string* error) {
  // The parameters are built once and reused for every poll.
  const std::string params = EvaluateParams(expression, false);

  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // why is reset on each pass and overwritten by command() when it fails, so at the deadline the
    // error reports the last failure or this default.
    std::string why = "the page never got ready for: " + expression;
    const auto result = command("Runtime.evaluate", params, sessionId, Left(deadline), &why);
    // exceptionDetails means the expression threw, which is final and not retried.
    if (result && result->HasMember("exceptionDetails")) {
      *error = "the script failed in the page: " + Text((*result)["exceptionDetails"]);
      return false;
    }
    if (result && result->HasMember("result") && (*result)["result"].IsObject()) {
      const auto& value = (*result)["result"];
      if (value.HasMember("value") && value["value"].IsBool() && value["value"].GetBool())
        return true;
    }
    // Checked after the evaluation, so even a zero timeout makes one attempt.
    if (Left(deadline) <= 0ms) {
      *error = why;
      return false;
    }
    // Never sleeps past the deadline: with 20 ms left it sleeps 20 ms, not 50.
    std::this_thread::sleep_for(std::min(50ms, Left(deadline)));
  }
}

std::optional<std::string> DevToolsClient::awaitPagePromise(const std::string& sessionId,
                                                            const std::string& name,
                                                            std::chrono::milliseconds timeout,
                                                            std::string* error) {
  // null while the page has not defined it yet (the tab may still show about:blank).
  const std::string expression = "(window." + name + " instanceof Promise) ? window." + name +
                                 ".then(v => JSON.stringify(v)) : null";
  // With awaitPromise, the evaluation waits on the .then promise; when the global is not a
  // promise, the value is null and the loop polls again.
  const std::string params = EvaluateParams(expression, true);

  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // Stays empty unless command() fails, for example when a navigation destroys the context the
    // evaluation ran in.
    std::string why;
    const auto result = command("Runtime.evaluate", params, sessionId, Left(deadline), &why);
    if (result && result->HasMember("exceptionDetails")) {
      why = "the page's promise rejected: " + Text((*result)["exceptionDetails"]);
      // A rejection is final; only a missing promise is waited for.
      *error = why;
      return std::nullopt;
    }
    if (result && result->HasMember("result") && (*result)["result"].IsObject()) {
      const auto& value = (*result)["result"];
      if (value.HasMember("value") && value["value"].IsString())
        return std::string(value["value"].GetString(), value["value"].GetStringLength());
      // A result whose value is not a string, here null, means the global does not hold a promise
      // yet.
      why = "window." + name + " is not defined yet";
    }
    // A navigation may destroy the context the evaluation ran in: try again.
    if (Left(deadline) <= 0ms) {
      *error = why;
      return std::nullopt;
    }
    // Bounded by the time left, so the final attempt happens at the deadline rather than after it.
    std::this_thread::sleep_for(std::min(50ms, Left(deadline)));
  }
}

}  // namespace browsertest

// A real WebSocket client against the server on an ephemeral loopback port.
#include <gtest/gtest.h>

#include "reply_json.h"
#include "server_fixture.h"
#include "ws_test_client.h"

namespace {

using servicetest::InvokeRequest;
using servicetest::LoadRequest;
using servicetest::ParseReply;
using servicetest::PluginPath;
using servicetest::Reply;
using servicetest::RunningServer;
using servicetest::WsTestClient;

const Reply kLoaded{"LoadModule", true, "Load module success"};
const Reply kNotLoaded{"5", false, "Module have not been loaded"};

Reply Ask(WsTestClient& client, const std::string& payload) {
  const auto text = client.request(payload);
  EXPECT_TRUE(text.has_value()) << "no reply to " << payload.substr(0, 80);
  return text ? ParseReply(*text) : Reply{"<none>", false, ""};
}

int CountLines(const std::string& log, const std::string& text) {
  int count = 0;
  for (std::size_t pos = 0; (pos = log.find(text, pos)) != std::string::npos; ++pos) ++count;
  return count;
}

TEST(Server, TextAndBinaryRequestsGetTextReplies) {
  RunningServer server;
  WsTestClient client;
  ASSERT_TRUE(client.connect(server.uri("/any/path?q=1")));
  client.sendBinary(LoadRequest(PluginPath("zel_plugin_alpha")));
  EXPECT_EQ(ParseReply(client.receive().value_or("")), kLoaded);
  client.sendBinary(InvokeRequest("ok-text", "[1]"));
  EXPECT_EQ(ParseReply(client.receive().value_or("")), (Reply{"5", true, "zel_plugin_alpha:[1]"}));
  client.sendBinary("");
  EXPECT_EQ(ParseReply(client.receive().value_or("")),
            (Reply{"InvalidSyntax", false, "Invalid syntax, reason: Bad request"}));
  client.sendText("");
  EXPECT_EQ(ParseReply(client.receive().value_or("")),
            (Reply{"InvalidSyntax", false, "Invalid syntax, reason: Bad request"}));
  // A MsgId that is not UTF-8 can arrive only in a binary frame; its reply still arrives.
  client.sendBinary("{\"MsgId\":\"id\xFF\",\"Method\":\"ok-none\"}");
  EXPECT_EQ(ParseReply(client.receive().value_or("")),
            (Reply{"id\xEF\xBF\xBD", true, "[ ok-none ] function success."}));
  EXPECT_EQ(client.binaryMessages(), 0);
}

TEST(Server, OriginsOnTheListAndProgramsWithoutOriginAreAccepted) {
  wsrelay::OriginPolicy origins;
  ASSERT_TRUE(origins.allow("https://app.example"));
  RunningServer server(origins);
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {"http://localhost:5173", true},
      {"https://app.example", true},
      {"https://evil.example", false},
      {"null", false},
  };
  for (const auto& [origin, accepted] : cases) {
    WsTestClient client;
    int status = 0;
    EXPECT_EQ(client.connect(server.uri(), origin, &status), accepted) << origin;
    if (!accepted) {
      EXPECT_EQ(status, 403) << origin;
    }
  }
  server.stop();
  const std::string errors = server.errorLog();
  EXPECT_EQ(CountLines(errors, "refused a connection from origin https://evil.example\n"), 1)
      << errors;
  EXPECT_EQ(CountLines(errors, "refused a connection from origin null\n"), 1) << errors;
  EXPECT_EQ(CountLines(errors, "[error] refused"), 2) << errors;
}

TEST(Server, ConnectionsAreIsolatedAndShareLoadedModules) {
  RunningServer server;
  WsTestClient a, b, c;
  ASSERT_TRUE(a.connect(server.uri()));
  ASSERT_TRUE(b.connect(server.uri()));
  ASSERT_TRUE(c.connect(server.uri()));
  EXPECT_EQ(Ask(a, LoadRequest(PluginPath("zel_plugin_alpha"))), kLoaded);
  EXPECT_EQ(Ask(b, LoadRequest(PluginPath("zel_plugin_beta"))), kLoaded);
  EXPECT_EQ(Ask(a, InvokeRequest("ok-text")).response, "zel_plugin_alpha:{}");
  EXPECT_EQ(Ask(b, InvokeRequest("ok-text")).response, "zel_plugin_beta:{}");
  EXPECT_EQ(Ask(c, InvokeRequest("ok-text")), kNotLoaded);

  // One module in the process for every connection that loads the file.
  EXPECT_EQ(Ask(c, LoadRequest(PluginPath("zel_plugin_alpha"))), kLoaded);
  EXPECT_EQ(Ask(a, InvokeRequest("count")).response, "2");
  EXPECT_EQ(Ask(c, InvokeRequest("count")).response, "3");
  ASSERT_TRUE(a.close());
  ASSERT_TRUE(server.waitForHosted(2));
  EXPECT_EQ(Ask(c, InvokeRequest("count")).response, "4") << "c still holds its reference";
  ASSERT_TRUE(c.close());
  ASSERT_TRUE(server.waitForHosted(1));

  // The last reference went with c: a new load starts the library afresh.
  WsTestClient d;
  ASSERT_TRUE(d.connect(server.uri()));
  EXPECT_EQ(Ask(d, InvokeRequest("count")), kNotLoaded) << "a new connection starts unbound";
  EXPECT_EQ(Ask(d, LoadRequest(PluginPath("zel_plugin_alpha"))), kLoaded);
  EXPECT_EQ(Ask(d, InvokeRequest("count")).response, "1");
}

TEST(Server, KeepsListeningAfterTheLastClientLeaves) {
  RunningServer server;
  for (int round = 0; round < 3; ++round) {
    WsTestClient client;
    ASSERT_TRUE(client.connect(server.uri())) << round;
    EXPECT_EQ(Ask(client, InvokeRequest("ok-text")), kNotLoaded);
    EXPECT_EQ(Ask(client, LoadRequest(PluginPath("zel_plugin_alpha"))), kLoaded);
    EXPECT_EQ(Ask(client, InvokeRequest("count")).response, "1");
    ASSERT_TRUE(client.close());
    ASSERT_TRUE(server.waitForHosted(0));
  }
}

TEST(Server, RepliesFollowTheOrderOfRequests) {
  RunningServer server;
  WsTestClient client;
  ASSERT_TRUE(client.connect(server.uri()));
  client.sendText(LoadRequest(PluginPath("zel_plugin_alpha")));
  for (int i = 1; i <= 50; ++i)
    client.sendText(InvokeRequest("count", "", "id" + std::to_string(i)));
  EXPECT_EQ(ParseReply(client.receive().value_or("")), kLoaded);
  for (int i = 1; i <= 50; ++i)
    EXPECT_EQ(ParseReply(client.receive().value_or("")),
              (Reply{"id" + std::to_string(i), true, std::to_string(i)}));
}

TEST(Server, AClientLeavingDuringASlowCallLeavesTheServiceServing) {
  RunningServer server;
  WsTestClient other;
  ASSERT_TRUE(other.connect(server.uri()));
  {
    WsTestClient leaving;
    ASSERT_TRUE(leaving.connect(server.uri()));
    EXPECT_EQ(Ask(leaving, LoadRequest(PluginPath("zel_plugin_alpha"))), kLoaded);
    leaving.sendText(InvokeRequest("sleep", "400"));
    leaving.sendText(InvokeRequest("sleep", "10"));
  }  // gone before the reply is written
  other.sendText(InvokeRequest("ok-text"));
  EXPECT_EQ(ParseReply(other.receive().value_or("")), kNotLoaded) << "served after the slow call";
  ASSERT_TRUE(server.waitForHosted(1));
  WsTestClient next;
  ASSERT_TRUE(next.connect(server.uri()));
  EXPECT_EQ(Ask(next, InvokeRequest("ok-text")), kNotLoaded);
}

TEST(Server, AnExceptionInAHandlerIsLoggedAndServingGoesOn) {
  RunningServer server;
  WsTestClient client;
  ASSERT_TRUE(client.connect(server.uri()));
  EXPECT_EQ(Ask(client, LoadRequest(PluginPath("zel_plugin_alpha"))), kLoaded);
  EXPECT_EQ(Ask(client, InvokeRequest("throw")), (Reply{"5", false, "[ throw ] function faild."}));
  EXPECT_EQ(Ask(client, InvokeRequest("ok-none", "", "after")),
            (Reply{"after", true, "[ ok-none ] function success."}));
  server.stop();
  EXPECT_EQ(CountLines(server.errorLog(), "[error] message handler failed: plug-in threw\n"), 1)
      << server.errorLog();
}

TEST(Server, MalformedRequestsAreAnsweredWithoutHarm) {
  RunningServer server;
  WsTestClient client;
  ASSERT_TRUE(client.connect(server.uri()));
  const std::string format = "Invalid syntax, reason: Invalid message format";
  const std::pair<std::string, Reply> cases[] = {
      {"{\"MsgId\":", {"InvalidSyntax", false, format}},
      {std::string(200000, '['), {"InvalidSyntax", false, format}},
      {std::string(100000, '{'), {"InvalidSyntax", false, format}},
      {"{\"MsgId\":\"" + std::string(900 << 10, 'x') + "\"}",
       {"InvalidSyntax", false, "Invalid syntax, reason: not find operation(Module or Method)"}},
      {"{\"MsgId\":\"m\",\"Method\":\"ok-none\",\"Param\":\"" + std::string(900 << 10, 'p') + "\"}",
       {"m", false, "Module have not been loaded"}},
      {"{\"MsgId\":\"\\ud800\",\"Method\":\"x\"}", {"InvalidSyntax", false, format}},
      // A lone low surrogate decodes to bytes that are not UTF-8; the reply repairs them.
      {"{\"MsgId\":\"\\udc00\",\"Method\":\"x\"}",
       {"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", false, "Module have not been loaded"}},
  };
  for (const auto& [payload, reply] : cases)
    EXPECT_EQ(Ask(client, payload), reply) << payload.substr(0, 40);
  client.sendBinary("\xFF\xFE{\"MsgId\"");
  EXPECT_EQ(ParseReply(client.receive().value_or("")), (Reply{"InvalidSyntax", false, format}));
  EXPECT_EQ(Ask(client, InvokeRequest("x", "", "still")).msgId, "still");
}

}  // namespace

namespace {

using namespace std::chrono_literals;

TEST(Server, StopsCleanlyWithConnectionsStillOpen) {
  auto server = std::make_unique<RunningServer>();
  std::vector<std::unique_ptr<WsTestClient>> clients;
  for (int i = 0; i < 3; ++i) {
    clients.push_back(std::make_unique<WsTestClient>());
    ASSERT_TRUE(clients.back()->connect(server->uri()));
    EXPECT_EQ(Ask(*clients.back(), LoadRequest(PluginPath("zel_plugin_alpha"))), kLoaded);
  }
  ASSERT_TRUE(server->waitForHosted(3));
  server.reset();  // the hosts and their connections go before the event loop's objects
  for (auto& client : clients) EXPECT_FALSE(client->receive(100ms).has_value());
}

}  // namespace

#include "plugin/native_plugin.h"

#include <elf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "reply_json.h"
#include "temp_root.h"
#include "winlayer/debug_output.h"

namespace {

using servicetest::InvokeRequest;
using servicetest::LoadRequest;
using servicetest::PluginPath;
using servicetest::Reply;

const Reply kLoaded{"LoadModule", true, "Load module success"};
const Reply kInvalidPlugin{"LoadModule", false, "Invalid plugin format"};
const Reply kNotLoaded{"5", false, "Module have not been loaded"};

// One plug-in host without a socket: its replies are collected.
class NativePluginTest : public ::testing::Test {
 protected:
  NativePluginTest() : host(nullptr) {
    host.registerObservers();
    host.setReplySinkForTesting([this](const std::string& reply) { replies.push_back(reply); });
    winlayer::SetDebugOutputSinkForTesting(
        [this](const std::string& text) { debugOutput.push_back(text); });
  }
  ~NativePluginTest() override { winlayer::SetDebugOutputSinkForTesting(nullptr); }

  Reply Send(const std::string& payload) {
    replies.clear();
    auto message = std::make_shared<wsrelay::MessagePtr::element_type>(
        nullptr, websocketpp::frame::opcode::text);
    message->set_payload(payload);
    host.postMessage(std::make_shared<notification::MsgNotification>(message));
    EXPECT_EQ(replies.size(), 1u) << "one reply per request: " << payload;
    return replies.empty() ? Reply{} : servicetest::ParseReply(replies.back());
  }
  Reply Load(const std::string& plugin) { return Send(LoadRequest(PluginPath(plugin))); }
  Reply Call(const std::string& method, const std::string& param = "") {
    return Send(InvokeRequest(method, param));
  }

  plugin::NativePlugin host;
  std::vector<std::string> replies;
  std::vector<std::string> debugOutput;
};

TEST_F(NativePluginTest, InvokeBeforeAnyLoad) { EXPECT_EQ(Call("ok-text"), kNotLoaded); }

TEST_F(NativePluginTest, ReplyFormsOfACall) {
  ASSERT_EQ(Load("zel_plugin_alpha"), kLoaded);
  struct Case {
    std::string method, param;
    Reply reply;
  };
  const Case cases[] = {
      {"ok-text", "[1,\\\"a\\\"]", {"5", true, "zel_plugin_alpha:[1,\"a\"]"}},
      {"ok-text", "", {"5", true, "zel_plugin_alpha:{}"}},
      {"ok-none", "", {"5", true, "[ ok-none ] function success."}},
      {"fail-text", "", {"5", false, "failed in zel_plugin_alpha"}},
      {"fail-none", "", {"5", false, "[ fail-none ] function faild."}},
      {"Zel_Open|{6B2E91D4-58A7-4C1F-9D3B-E47A0C85F261}",
       "[0]",
       {"5", false, "[ Zel_Open|{6B2E91D4-58A7-4C1F-9D3B-E47A0C85F261} ] function faild."}},
      // Escaped on the wire, the same bytes after decoding, cut at the NUL.
      {"special", "", {"5", true, "q\"b\\n\nr\rt\t/\x01z"}},
      {"bad-utf8",
       "",
       {"5", true,
        "a\xEF\xBF\xBD"
        "b\xEF\xBF\xBD"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Call(c.method, c.param), c.reply) << c.method;
}

TEST_F(NativePluginTest, MyfreeFollowsEveryCallAlsoWithoutText) {
  ASSERT_EQ(Load("zel_plugin_alpha"), kLoaded);
  Call("ok-none");
  Call("fail-none");
  Call("ok-text");
  EXPECT_EQ(Call("frees").response, "3 2");
}

// The reply is handed to the connection before the plug-in may free its text: the reply sink
// and the plug-in's Myfree write to one event file, in the order they run; Myfree also
// overwrites the text, so a reply made from it afterwards would not match.
TEST_F(NativePluginTest, TheReplyIsSentBeforeMyfreeReleasesTheText) {
  testsupport::TempDir dir;
  const std::string events = dir.path() + "/events";
  testsupport::ScopedEnv record("ZEL_TEST_PLUGIN_EVENTS", events.c_str());
  host.setReplySinkForTesting([&](const std::string& reply) {
    replies.push_back(reply);
    std::ofstream(events, std::ios::app) << "reply " << reply << "\n";
  });
  ASSERT_EQ(Load("zel_plugin_alpha"), kLoaded);
  const struct {
    std::string method;
    std::string events;
  } cases[] = {
      {"ok-text",
       "reply {\"MsgId\":\"5\",\"Result\":true,\"Response\":\"zel_plugin_alpha:{}\"}\n"
       "Myfree zel_plugin_alpha:{}\n"},
      {"fail-text",
       "reply {\"MsgId\":\"5\",\"Result\":false,\"Response\":\"failed in zel_plugin_alpha\"}\n"
       "Myfree failed in zel_plugin_alpha\n"},
      {"ok-none",
       "reply {\"MsgId\":\"5\",\"Result\":true,\"Response\":\"[ ok-none ] function success.\"}\n"
       "Myfree (none)\n"},
  };
  for (const auto& c : cases) {
    std::remove(events.c_str());
    Call(c.method);
    EXPECT_EQ(testsupport::ReadWholeFile(events), c.events) << c.method;
  }
}

// An exception out of the plug-in is its own fault, but the client must not wait for ever:
// the host answers with its failure text, releases the text, and lets the fault go on.
TEST_F(NativePluginTest, AThrowingPluginStillGetsItsCallAnsweredOnce) {
  ASSERT_EQ(Load("zel_plugin_alpha"), kLoaded);
  const struct {
    std::string method;
    Reply reply;
    std::string thrown;
  } cases[] = {
      {"throw", {"5", false, "[ throw ] function faild."}, "plug-in threw"},
      {"myfree-throws", {"5", true, "kept"}, "Myfree threw"},
  };
  for (const auto& c : cases) {
    replies.clear();
    auto message = std::make_shared<wsrelay::MessagePtr::element_type>(
        nullptr, websocketpp::frame::opcode::text);
    message->set_payload(InvokeRequest(c.method, ""));
    try {
      host.postMessage(std::make_shared<notification::MsgNotification>(message));
      ADD_FAILURE() << c.method << ": the fault did not reach the server";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), c.thrown);
    }
    ASSERT_EQ(replies.size(), 1u) << c.method;
    EXPECT_EQ(servicetest::ParseReply(replies[0]), c.reply) << c.method;
  }
  EXPECT_EQ(debugOutput,
            std::vector<std::string>{
                "WsRelay: call \"throw\" (MsgId 5) failed: Invoke threw plug-in threw\n"});
  // Myfree ran after both calls, the text set before the throw included.
  EXPECT_EQ(Call("frees").response, "2 0");
  EXPECT_EQ(Call("ok-none"), (Reply{"5", true, "[ ok-none ] function success."}));
}

// Each refusal of the host and each failed call writes one line on the debug output saying
// why; the replies keep their fixed texts, and a call that succeeds writes nothing.
TEST_F(NativePluginTest, RefusalsAndFailedCallsSayWhyOnTheDebugOutput) {
  const std::string loadError = "Load Module error, can't find module.Error code: ";
  const std::string noInvoke = PluginPath("zel_plugin_no_invoke");
  const std::string noMyfree = PluginPath("zel_plugin_no_myfree");
  const struct {
    std::string request;
    Reply reply;
    std::string why;  // empty: no line
  } cases[] = {
      {InvokeRequest("ok-text"), kNotLoaded,
       "call \"ok-text\" (MsgId 5) refused: no plug-in library is loaded on this connection"},
      {LoadRequest("/nonexistent/lib\\u001b[2J.so"),
       {"LoadModule", false, loadError + "126"},
       "cannot load \"/nonexistent/lib\\x1b[2J.so\": no such file, or a library it needs is "
       "missing (error 126)"},
      {LoadRequest(testsupport::BuildDir()),
       {"LoadModule", false, loadError + "5"},
       "cannot load \"" + testsupport::BuildDir() +
           "\": it cannot be read, or it is a directory (error 5)"},
      {LoadRequest("/dev/null"),
       {"LoadModule", false, loadError + "193"},
       "cannot load \"/dev/null\": not a regular file (a FIFO, a device or a socket), refused "
       "unopened (error 193)"},
      {"{\"MsgId\":\"L\",\"Module\":\"lib\xFF.so\"}",
       {"LoadModule", false, loadError + "1113"},
       "cannot load \"lib\\xff.so\": the path is not well-formed UTF-8 (error 1113)"},
      {LoadRequest(noInvoke), kInvalidPlugin,
       "\"" + noInvoke + "\" is not a plug-in: it does not export Invoke"},
      {LoadRequest(noMyfree), kInvalidPlugin,
       "\"" + noMyfree + "\" is not a plug-in: it does not export Myfree"},
      {LoadRequest(PluginPath("zel_plugin_alpha")), kLoaded, ""},
      {InvokeRequest("ok-none", "", "6"), {"6", true, "[ ok-none ] function success."}, ""},
      {InvokeRequest("fail-none", "", "7"),
       {"7", false, "[ fail-none ] function faild."},
       "call \"fail-none\" (MsgId 7) failed: Invoke returned 3"},
      {InvokeRequest("fail-text", "", "8"),
       {"8", false, "failed in zel_plugin_alpha"},
       "call \"fail-text\" (MsgId 8) failed: Invoke returned 3"},
  };
  for (const auto& c : cases) {
    debugOutput.clear();
    EXPECT_EQ(Send(c.request), c.reply) << c.request;
    const std::vector<std::string> expected =
        c.why.empty() ? std::vector<std::string>{}
                      : std::vector<std::string>{"WsRelay: " + c.why + "\n"};
    EXPECT_EQ(debugOutput, expected) << c.request;
  }
}

TEST_F(NativePluginTest, LibrariesWithoutBothExportsAreRefusedAndNeverCalled) {
  for (const char* plugin : {"zel_plugin_no_myfree", "zel_plugin_no_invoke"}) {
    EXPECT_EQ(Load(plugin), kInvalidPlugin) << plugin;
    EXPECT_EQ(Call("ok-text"), kNotLoaded) << plugin;
  }
  // Such a load replaces the binding, as one that found no entry points: the library bound
  // before is called no more, and is freed.
  ASSERT_EQ(Load("zel_plugin_alpha"), kLoaded);
  EXPECT_EQ(Call("count").response, "1");
  EXPECT_EQ(Load("zel_plugin_no_myfree"), kInvalidPlugin);
  EXPECT_EQ(Call("ok-text"), kNotLoaded);
  ASSERT_EQ(Load("zel_plugin_alpha"), kLoaded);
  EXPECT_EQ(Call("count").response, "1") << "alpha was freed when the refused load replaced it";
}

// A copy of a file of the build, with the mode given.
std::string CopyOf(const std::string& from, const std::string& to, mode_t mode) {
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  EXPECT_EQ(chmod(to.c_str(), mode), 0) << to;
  return to;
}

std::string WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

std::string MakeDirectory(const std::string& path, mode_t mode) {
  EXPECT_EQ(mkdir(path.c_str(), 0700), 0) << path;
  EXPECT_EQ(chmod(path.c_str(), mode), 0) << path;
  return path;
}

// Each refusal of a file that is not a plug-in the relay may load, with its code and the
// reason on the debug output. The test plug-ins of these cases run code the moment they are
// loaded (they append to a marker file, or end the process): no such code runs.
class PluginFileTest : public NativePluginTest {
 protected:
  PluginFileTest()
      : marker(dir.path() + "/marker"), markerEnv("ZEL_TEST_PLUGIN_MARKER", marker.c_str()) {}

  // code 0: a library of this machine that is no plug-in ("Invalid plugin format").
  struct Case {
    std::string module;
    unsigned long code;
    std::string reason;
  };
  void ExpectRefused(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      debugOutput.clear();
      const Reply reply =
          c.code == 0
              ? kInvalidPlugin
              : Reply{"LoadModule", false,
                      "Load Module error, can't find module.Error code: " + std::to_string(c.code)};
      const std::string why = c.code == 0 ? "\"" + c.module + "\" is not a plug-in: " + c.reason
                                          : "cannot load \"" + c.module + "\": " + c.reason +
                                                " (error " + std::to_string(c.code) + ")";
      EXPECT_EQ(Send(LoadRequest(c.module)), reply) << c.module;
      EXPECT_EQ(debugOutput, std::vector<std::string>{"WsRelay: " + why + "\n"}) << c.module;
    }
    EXPECT_EQ(testsupport::ReadWholeFile(marker), "") << "a refused library's code ran";
  }

  testsupport::TempDir dir;
  std::string marker;
  testsupport::ScopedEnv markerEnv;
};

TEST_F(PluginFileTest, FilesThatAreNotPluginsOfThisMachineAreRefusedBeforeAnyCodeRuns) {
  const std::string constructor = PluginPath("zel_plugin_constructor");
  std::string foreign = testsupport::ReadWholeFile(constructor);
  const std::uint16_t arm64 = EM_AARCH64;
  foreign.replace(offsetof(Elf64_Ehdr, e_machine), 2, reinterpret_cast<const char*>(&arm64), 2);
  std::string elf32(52, '\0');  // the header of a 32-bit x86 library
  elf32.replace(0, 7,
                "\x7f"
                "ELF\x01\x01\x01");
  elf32[16] = ET_DYN;
  elf32[18] = EM_386;
  const std::string notOurs = "not an ELF shared object of this machine: ";
  std::vector<Case> cases = {
      {WriteFile(dir.path() + "/text.so", "#!/bin/sh\nexit 0\n"), 193, notOurs + "not an ELF file"},
      {WriteFile(dir.path() + "/elf32.so", elf32), 193,
       notOurs + "an ELF file of another word size"},
      {WriteFile(dir.path() + "/arm64.so", foreign), 193,
       notOurs + "an ELF file for another machine (183)"},
      {PluginPath("zel_plugin_constructor_no_myfree"), 0, "it does not export Myfree"},
      {"libc.so.6", 126,
       "a bare name, not a path (the loader's search is not used: give the full path)"},
  };
  // A system library whose constructor ends a process that it did not start itself.
  for (const char* sanitizer :
       {"/usr/lib/x86_64-linux-gnu/libasan.so.8", "/usr/lib/aarch64-linux-gnu/libasan.so.8"})
    if (access(sanitizer, R_OK) == 0) cases.push_back({sanitizer, 0, "it does not export Invoke"});
  // Regular by its type, but a read waits for the kernel's next message: never read.
  struct stat kmsg {};
  // Only root may open it; anyone else is refused at the open, before any read.
  if (stat("/proc/kmsg", &kmsg) == 0 && S_ISREG(kmsg.st_mode))
    cases.push_back(geteuid() == 0
                        ? Case{"/proc/kmsg", 193, notOurs + "not an ELF file"}
                        : Case{"/proc/kmsg", 5, "it cannot be read, or it is a directory"});
  else
    std::printf("note: no /proc/kmsg here; the file that would block is left out\n");
  ExpectRefused(cases);
  EXPECT_EQ(Call("ok-text"), kNotLoaded);
}

TEST_F(PluginFileTest, ALibraryAnotherUserCouldHaveWrittenIsRefusedWithCode5) {
  const std::string constructor = PluginPath("zel_plugin_constructor");
  const std::string open = MakeDirectory(dir.path() + "/open", 0777);
  const std::string trusted = MakeDirectory(dir.path() + "/trusted", 0755);
  const std::string replace = "another user could have written or replaced it: ";
  std::vector<Case> cases = {
      {CopyOf(constructor, open + "/lib.so", 0755), 5,
       replace + open + " is writable by its group or by others"},
      {CopyOf(constructor, trusted + "/group.so", 0775), 5,
       replace + "the file is writable by its group or by others"},
  };
  if (geteuid() == 0) {
    const std::string theirs = MakeDirectory(dir.path() + "/theirs", 0755);
    EXPECT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
    const std::string owned = CopyOf(constructor, trusted + "/owned.so", 0555);
    EXPECT_EQ(chown(owned.c_str(), 65534, 65534), 0);
    cases.push_back({CopyOf(constructor, theirs + "/lib.so", 0755), 5,
                     replace + theirs + " is owned by uid 65534"});
    cases.push_back({owned, 5, replace + "the file is owned by uid 65534"});
  } else {
    std::printf("note: not root, so files of another owner are left out\n");
  }
  ExpectRefused(cases);

  // A sticky directory that others may write, as /tmp is: they cannot replace what they do
  // not own. The library's code runs once it is loaded (the marker shows it).
  const std::string sticky = MakeDirectory(dir.path() + "/sticky", 01777);
  EXPECT_EQ(Send(LoadRequest(CopyOf(constructor, sticky + "/lib.so", 0755))), kLoaded);
  EXPECT_EQ(testsupport::ReadWholeFile(marker), "zel_plugin_constructor\n");
  EXPECT_EQ(Call("ok-text"), (Reply{"5", true, "zel_plugin_constructor:{}"}));
}

TEST_F(NativePluginTest, AFailedLoadKeepsTheEarlierLibraryBound) {
  EXPECT_EQ(Send(LoadRequest("/nonexistent/libnothing.so")),
            (Reply{"LoadModule", false, "Load Module error, can't find module.Error code: 126"}));
  ASSERT_EQ(Load("zel_plugin_alpha"), kLoaded);
  EXPECT_EQ(Send(LoadRequest(testsupport::BuildDir())),
            (Reply{"LoadModule", false, "Load Module error, can't find module.Error code: 5"}));
  // A module path that is not UTF-8 cannot name a file.
  EXPECT_EQ(Send("{\"MsgId\":\"L\",\"Module\":\"lib\xFF.so\"}"),
            (Reply{"LoadModule", false, "Load Module error, can't find module.Error code: 1113"}));
  EXPECT_EQ(Call("ok-text"), (Reply{"5", true, "zel_plugin_alpha:{}"}));
}

TEST_F(NativePluginTest, ALaterLoadReplacesAndFreesTheLibrary) {
  ASSERT_EQ(Load("zel_plugin_alpha"), kLoaded);
  EXPECT_EQ(Call("count").response, "1");
  EXPECT_EQ(Call("count").response, "2");
  ASSERT_EQ(Load("zel_plugin_beta"), kLoaded);
  EXPECT_EQ(Call("ok-text"), (Reply{"5", true, "zel_plugin_beta:{}"}));
  ASSERT_EQ(Load("zel_plugin_alpha"), kLoaded);
  EXPECT_EQ(Call("count").response, "1") << "alpha was freed when beta replaced it";
  // Loading the bound library again keeps one reference, not two.
  ASSERT_EQ(Load("zel_plugin_alpha"), kLoaded);
  EXPECT_EQ(Call("count").response, "2");
}

TEST_F(NativePluginTest, UnloadFreesTheLibraryAndWritesTheCloseReply) {
  ASSERT_EQ(Load("zel_plugin_alpha"), kLoaded);
  EXPECT_EQ(Call("count").response, "1");
  replies.clear();
  host.unload();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0], R"({"MsgId":"","Result":true,"Response":"Response of :success"})");
  EXPECT_EQ(Call("count"), kNotLoaded);
  ASSERT_EQ(Load("zel_plugin_alpha"), kLoaded);
  EXPECT_EQ(Call("count").response, "1") << "the library left the process at unload";
}

TEST_F(NativePluginTest, SyntaxRepliesAndLoadIdsAreFixed) {
  EXPECT_EQ(Send(""), (Reply{"InvalidSyntax", false, "Invalid syntax, reason: Bad request"}));
  EXPECT_EQ(Send("[]"),
            (Reply{"InvalidSyntax", false, "Invalid syntax, reason: Invalid message format"}));
  EXPECT_EQ(Send(R"({"Method":"m"})"),
            (Reply{"InvalidSyntax", false, "Invalid syntax, reason: message not have MsgId"}));
  EXPECT_EQ(Send(R"({"MsgId":"x"})"),
            (Reply{"InvalidSyntax", false,
                   "Invalid syntax, reason: not find operation(Module or Method)"}));
  EXPECT_EQ(Send(R"({"MsgId":"mine","Module":"/nonexistent.so","Method":"m"})").msgId,
            "LoadModule");
}

}  // namespace

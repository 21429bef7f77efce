#include "plugin/native_plugin.h"

#include <exception>

#include "connection_limits.h"
#include "log_text.h"
#include "plugin/protocol.h"
#include "plugin/reply_writer.h"
#include "plugin/request_parser.h"
#include "winlayer/debug_output.h"

namespace plugin {
namespace p = protocol;
using notification::Observer;

namespace {

// Why a load was refused or a call failed, on the debug output (silent unless switched on):
// the reply keeps its fixed text, and whoever looks into a failure reads the cause here.
void TellWhy(const std::string& what) {
  OutputDebugStringA(("WsRelay: " + wsrelay::EscapeForLog(what) + "\n").c_str());
}

std::string CallOf(const notification::InvokePluginFunctionNotification& q) {
  return std::string("call \"") + q.getFunction() + "\" (MsgId " + q.getMsgId() + ")";
}

std::string WhatOf(const std::exception_ptr& fault) {
  try {
    std::rethrow_exception(fault);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "an exception of unknown type";
  }
}

}  // namespace

NativePlugin::NativePlugin(wsrelay::ConnectionPtr connection) : connection(std::move(connection)) {}

NativePlugin::~NativePlugin() = default;

void NativePlugin::registerObservers() {
  using namespace notification;
  messageCenter.addObserver(
      Observer<NativePlugin, MsgNotification>(this, &NativePlugin::onMessage));
  requestCenter.addObserver(
      Observer<NativePlugin, LoadPluginNotification>(this, &NativePlugin::onLoadPlugin));
  requestCenter.addObserver(
      Observer<NativePlugin, UnLoadPluginNotification>(this, &NativePlugin::onUnLoadPlugin));
  requestCenter.addObserver(Observer<NativePlugin, InvokePluginFunctionNotification>(
      this, &NativePlugin::onInvokePluginFunction));
  responseCenter.addObserver(
      Observer<NativePlugin, ResponseNotification>(this, &NativePlugin::onResponse));
}

void NativePlugin::postMessage(std::shared_ptr<notification::MsgNotification> message) {
  messageCenter.postNotification(std::move(message));
}

void NativePlugin::unload() {
  requestCenter.postNotification(std::make_shared<notification::UnLoadPluginNotification>());
}

void NativePlugin::onMessage(std::shared_ptr<notification::MsgNotification> m) {
  static const std::string kEmpty;
  const wsrelay::MessagePtr message = m->getMessage();
  const ParsedRequest request = ParseRequest(message ? message->get_payload() : kEmpty);
  switch (request.kind) {
    case ParsedRequest::Kind::kInvalidSyntax:
      responseCenter.postNotification(
          std::make_shared<notification::InvalidSyntaxResponse>(request.reason));
      return;
    case ParsedRequest::Kind::kLoad: {
      auto load = std::make_shared<notification::LoadPluginNotification>(request.module.c_str());
      load->setMsgId(request.msgId);
      requestCenter.postNotification(load);
      return;
    }
    case ParsedRequest::Kind::kInvoke: {
      auto invoke = std::make_shared<notification::InvokePluginFunctionNotification>(
          request.method.c_str(), request.param.c_str());
      invoke->setMsgId(request.msgId);
      requestCenter.postNotification(invoke);
      return;
    }
  }
}

void NativePlugin::onLoadPlugin(std::shared_ptr<notification::LoadPluginNotification> q) {
  LoadRefusal refusal;
  LoadedLibrary loaded = LoadLibraryUtf8(q->getModule(), refusal);
  std::shared_ptr<notification::LoadModuleResponse> response;
  if (refusal.lacksExports) {
    // A library of this machine without both entry points is no plug-in: it is refused before
    // any of its code runs, and, as a load that found no entry points, it leaves nothing bound.
    TellWhy(std::string("\"") + q->getModule() + "\" is not a plug-in: " + refusal.reason);
    invokeProc = nullptr;
    myfreeProc = nullptr;
    moduleHandle.reset();
    response = std::make_shared<notification::LoadModuleResponse>(false, p::kInvalidPlugin);
  } else if (!loaded) {
    TellWhy(std::string("cannot load \"") + q->getModule() + "\": " + refusal.reason + " (error " +
            std::to_string(refusal.error) + ")");
    // The library bound before stays bound and callable, and is freed at close.
    response = std::make_shared<notification::LoadModuleResponse>(
        false, std::string(p::kLoadError) + p::kErrorCode + std::to_string(refusal.error));
  } else {
    const auto invoke =
        reinterpret_cast<InvokeProc>(GetProcAddress(loaded.get(), p::kInvokeExport));
    const auto myfree =
        reinterpret_cast<MyfreeProc>(GetProcAddress(loaded.get(), p::kMyfreeExport));
    // The new library replaces the one held, which is freed: no entry point into it stays.
    const bool complete = invoke != nullptr && myfree != nullptr;
    if (!complete)
      TellWhy(std::string("\"") + q->getModule() + "\" is not a plug-in: it does not export " +
              (invoke == nullptr ? p::kInvokeExport : p::kMyfreeExport));
    invokeProc = complete ? invoke : nullptr;
    myfreeProc = complete ? myfree : nullptr;
    moduleHandle = std::move(loaded);
    response = std::make_shared<notification::LoadModuleResponse>(
        complete, complete ? p::kLoadSuccess : p::kInvalidPlugin);
  }
  response->setMsgId(p::kLoadModule);
  responseCenter.postNotification(response);
}

void NativePlugin::onUnLoadPlugin(std::shared_ptr<notification::UnLoadPluginNotification>) {
  invokeProc = nullptr;
  myfreeProc = nullptr;
  moduleHandle.reset();
  // Written for a connection that is already closed, so it is never delivered.
  responseCenter.postNotification(std::make_shared<notification::ResponseNotification>(true));
}

void NativePlugin::onInvokePluginFunction(
    std::shared_ptr<notification::InvokePluginFunctionNotification> q) {
  if (invokeProc == nullptr) {
    TellWhy(CallOf(*q) + " refused: no plug-in library is loaded on this connection");
    auto response = std::make_shared<notification::InvokeFunctionResponse>(false, p::kNotLoaded);
    response->setMsgId(q->getMsgId());
    responseCenter.postNotification(response);
    return;
  }
  // The plug-in interface is C: an exception out of Invoke or Myfree is the plug-in's fault.
  // The client still gets its one reply (the host's failure text); the fault then goes on
  // to the server, which logs it and keeps serving.
  std::exception_ptr fault;
  {
    char* result = nullptr;
    // The plug-in owns its text: Myfree runs after every call, once the reply has been
    // handed over, and also when the call or making the reply fails.
    struct FreeResult {
      MyfreeProc myfree;
      char** result;
      std::exception_ptr& fault;
      ~FreeResult() {
        try {
          myfree(result);
        } catch (...) {
          if (!fault) fault = std::current_exception();
        }
      }
    } freeResult{myfreeProc, &result, fault};

    int rc = 0;
    try {
      rc = invokeProc(q->getFunction(), q->getParam(), &result);
    } catch (...) {
      fault = std::current_exception();
    }
    const bool succeeded = !fault && rc == 0;
    if (fault) {
      TellWhy(CallOf(*q) + " failed: Invoke threw " + WhatOf(fault));
    } else if (rc != 0) {
      TellWhy(CallOf(*q) + " failed: Invoke returned " + std::to_string(rc));
    }
    std::string text = !fault && result != nullptr
                           ? std::string(result)
                           : std::string(p::kCallOpen) + q->getFunction() + p::kCallClose +
                                 (succeeded ? p::kCallSuccess : p::kCallFailed);
    auto response =
        std::make_shared<notification::InvokeFunctionResponse>(succeeded, std::move(text));
    response->setMsgId(q->getMsgId());
    responseCenter.postNotification(response);
  }
  if (fault) std::rethrow_exception(fault);
}

void NativePlugin::onResponse(std::shared_ptr<notification::ResponseNotification> r) {
  send(WriteReply(r->getMsgId(), r->getResult(), r->responseText()));
}

void NativePlugin::setReplySinkForTesting(std::function<void(const std::string&)> sink) {
  replySink = std::move(sink);
}

void NativePlugin::send(const std::string& reply) {
  if (replySink) {
    replySink(reply);
    return;
  }
  // A closed connection refuses the send; there is nobody left to tell. A connection whose
  // unsent replies are at their bound is closed instead.
  if (connection) wsrelay::SendWithinBound(*connection, reply, websocketpp::frame::opcode::text);
}

}  // namespace plugin

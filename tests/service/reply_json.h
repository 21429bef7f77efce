// Reading a reply of the service back in tests.
#pragma once

#include <rapidjson/document.h>

#include <ostream>
#include <string>
#include <tuple>

#include "temp_root.h"

namespace servicetest {

struct Reply {
  std::string msgId;
  bool result = false;
  std::string response;
  bool operator==(const Reply& o) const {
    return std::tie(msgId, result, response) == std::tie(o.msgId, o.result, o.response);
  }
};

inline std::ostream& operator<<(std::ostream& os, const Reply& r) {
  return os << "{" << r.msgId << ", " << (r.result ? "true" : "false") << ", " << r.response << "}";
}

// A reply must be exactly one object with the three members in order, in valid UTF-8.
inline Reply ParseReply(const std::string& text) {
  rapidjson::Document d;
  d.Parse<rapidjson::kParseValidateEncodingFlag>(text.data(), text.size());
  Reply r;
  if (d.HasParseError() || !d.IsObject() || d.MemberCount() != 3)
    return {"<malformed>", false, text};
  auto it = d.MemberBegin();
  if (std::string(it->name.GetString()) != "MsgId" || !it->value.IsString())
    return {"<bad MsgId>", false, text};
  r.msgId.assign(it->value.GetString(), it->value.GetStringLength());
  ++it;
  if (std::string(it->name.GetString()) != "Result" || !it->value.IsBool())
    return {"<bad Result>", false, text};
  r.result = it->value.GetBool();
  ++it;
  if (std::string(it->name.GetString()) != "Response" || !it->value.IsString())
    return {"<bad Response>", false, text};
  r.response.assign(it->value.GetString(), it->value.GetStringLength());
  return r;
}

// Path of a test plug-in library of the build.
inline std::string PluginPath(const std::string& name) {
  return testsupport::BuildDir() + "/lib/lib" + name + ".so";
}

inline std::string LoadRequest(const std::string& module, const std::string& msgId = "L") {
  return R"({"MsgId":")" + msgId + R"(","Module":")" + module + R"("})";
}

inline std::string InvokeRequest(const std::string& method, const std::string& param = "",
                                 const std::string& msgId = "5") {
  return R"({"MsgId":")" + msgId + R"(","Method":")" + method + R"(","Param":")" + param + R"("})";
}

}  // namespace servicetest

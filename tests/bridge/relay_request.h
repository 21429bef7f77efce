// Requests of the WebSocket protocol for the end-to-end tests, written with rapidjson so
// parameter texts holding quotes are escaped as a client would.
#pragma once

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <optional>
#include <string>

namespace axcall::testkit {

inline std::string LoadModuleRequest(const std::string& module) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.StartObject();
  writer.Key("MsgId");
  writer.String("L");
  writer.Key("Module");
  writer.String(module.c_str());
  writer.EndObject();
  return buffer.GetString();
}

// Without a param the request carries no "Param" at all.
inline std::string InvokeRequest(const std::string& msgId, const std::string& method,
                                 const std::optional<std::string>& param) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.StartObject();
  writer.Key("MsgId");
  writer.String(msgId.c_str());
  writer.Key("Method");
  writer.String(method.c_str());
  if (param) {
    writer.Key("Param");
    writer.String(param->c_str(), static_cast<rapidjson::SizeType>(param->size()));
  }
  writer.EndObject();
  return buffer.GetString();
}

}  // namespace axcall::testkit

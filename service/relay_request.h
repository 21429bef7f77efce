// The opening handshake's request as the service reads it: the library's own parser, except
// that a handshake without Sec-WebSocket-Version reads as one of an unknown version. The
// library would otherwise take it for the pre-standard draft 00, wait for that draft's eight
// extra bytes and answer 500 when they are missing, with no error line; as an unknown version
// it is refused with 400 before anything of it is used, and the fail handler says why.
#pragma once

#include <strings.h>

#include <string>
#include <websocketpp/http/request.hpp>

namespace wsrelay {

inline constexpr const char* kVersionHeader = "Sec-WebSocket-Version";

class RelayRequest : public websocketpp::http::parser::request {
 public:
  // Hides the library's look-up, which the library's templates call on this type.
  const std::string& get_header(const std::string& key) const {
    const std::string& value = request::get_header(key);
    if (value.empty() && strcasecmp(key.c_str(), kVersionHeader) == 0) {
      static const std::string kNoVersion = "none";
      return kNoVersion;
    }
    return value;
  }
  // Whether the request carried the header at all.
  bool hasVersion() const { return !request::get_header(kVersionHeader).empty(); }
};

}  // namespace wsrelay

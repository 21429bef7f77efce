// Any hive file text either parses or is refused; what parses writes back to a text that
// parses to the same hive.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>

#include "registry/hive_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace winlayer::registry;
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto parsed = ParseHive(text);
  if (std::holds_alternative<HiveParseError>(parsed)) return 0;
  const std::string written = SerializeHive(std::get<Hive>(parsed));
  auto again = ParseHive(written);
  if (std::holds_alternative<HiveParseError>(again)) std::abort();
  if (SerializeHive(std::get<Hive>(again)) != written) std::abort();
  return 0;
}

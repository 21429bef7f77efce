#include "tcp_table.h"

#include <cstring>
#include <vector>

namespace wsrelay {
namespace {

constexpr std::uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    const std::size_t start = at;
    while (at < line.size() && line[at] != ' ' && line[at] != '\t') ++at;
    if (at > start) fields.push_back(line.substr(start, at - start));
  }
  return fields;
}

bool Hex(std::string_view text, std::uint32_t& value) {
  if (text.empty() || text.size() > 8) return false;
  value = 0;
  for (char c : text) {
    unsigned digit;
    if (c >= '0' && c <= '9')
      digit = static_cast<unsigned>(c - '0');
    else if (c >= 'A' && c <= 'F')
      digit = static_cast<unsigned>(c - 'A' + 10);
    else if (c >= 'a' && c <= 'f')
      digit = static_cast<unsigned>(c - 'a' + 10);
    else
      return false;
    value = value << 4 | digit;
  }
  return true;
}

bool Decimal(std::string_view text, std::uint32_t& value) {
  if (text.empty() || text.size() > 10) return false;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  if (v > UINT32_MAX) return false;
  value = static_cast<std::uint32_t>(v);
  return true;
}

// "0100007F:1C91": the address as 32-bit words the kernel printed from memory, then the port.
bool ParseEnd(std::string_view text, SocketEnd& end) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view address = text.substr(0, colon);
  std::uint32_t port = 0;
  if (text.size() - colon - 1 != 4 || !Hex(text.substr(colon + 1), port)) return false;
  if (address.size() != 8 && address.size() != 32) return false;
  end.v6 = address.size() == 32;
  for (std::size_t word = 0; word * 8 < address.size(); ++word) {
    std::uint32_t value = 0;
    if (!Hex(address.substr(word * 8, 8), value)) return false;
    std::memcpy(end.address.data() + word * 4, &value, 4);
  }
  end.port = static_cast<std::uint16_t>(port);
  return true;
}

}  // namespace

SocketEnd SocketEnd::normalized() const {
  if (!v6 || std::memcmp(address.data(), kMappedPrefix, sizeof kMappedPrefix) != 0) return *this;
  SocketEnd plain;
  std::memcpy(plain.address.data(), address.data() + 12, 4);
  plain.port = port;
  return plain;
}

SocketEnd SocketEnd::asIpv6() const {
  if (v6) return *this;
  SocketEnd mapped;
  mapped.v6 = true;
  std::memcpy(mapped.address.data(), kMappedPrefix, sizeof kMappedPrefix);
  std::memcpy(mapped.address.data() + 12, address.data(), 4);
  mapped.port = port;
  return mapped;
}

bool SocketEnd::operator==(const SocketEnd& other) const {
  const SocketEnd a = normalized(), b = other.normalized();
  return a.v6 == b.v6 && a.port == b.port &&
         std::memcmp(a.address.data(), b.address.data(), a.v6 ? 16 : 4) == 0;
}

std::optional<TcpTableEntry> ParseTcpTableLine(std::string_view line) {
  // sl local remote st tx:rx tr:when retrnsmt uid timeout inode ...
  const std::vector<std::string_view> fields = Fields(line);
  if (fields.size() < 10 || fields[0].empty() || fields[0].back() != ':') return std::nullopt;
  TcpTableEntry entry;
  if (!ParseEnd(fields[1], entry.local) || !ParseEnd(fields[2], entry.remote) ||
      entry.local.v6 != entry.remote.v6 || !Decimal(fields[7], entry.uid))
    return std::nullopt;
  return entry;
}

std::optional<std::uint32_t> FindTcpSocketOwner(std::string_view table, const SocketEnd& local,
                                                const SocketEnd& remote) {
  while (!table.empty()) {
    const std::size_t end = table.find('\n');
    const std::string_view line = table.substr(0, end);
    table = end == std::string_view::npos ? std::string_view() : table.substr(end + 1);
    const auto entry = ParseTcpTableLine(line);
    if (entry && entry->local == local && entry->remote == remote) return entry->uid;
  }
  return std::nullopt;
}

}  // namespace wsrelay

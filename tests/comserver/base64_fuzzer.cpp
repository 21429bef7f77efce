// Any text through both base64 decoders and the executable-list reading: decoded or refused,
// never a crash; what the group decoder accepts encodes and decodes back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base64_text.h"
#include "exe_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::uint8_t> bytes = zelctl::Base64_Decode(text.c_str());
  if (bytes.size() > 3 * text.size() / 4) std::abort();
  const std::string again = zelctl::Base64_Encode(bytes.data(), long(bytes.size()));
  if (zelctl::Base64_Decode(again.c_str()) != bytes) std::abort();

  // The counted decoder writes within its capacity whatever the count.
  std::vector<std::uint8_t> buffer(16, 0xA5);
  for (std::size_t chars : {std::size_t(0), size / 2, size, size + 10}) {
    const std::size_t written = zelctl::DecodeCountedBase64(text, chars, buffer.data(), 12);
    if (written > 12 || buffer[12] != 0xA5) std::abort();
  }

  // A decoded list resolves against an empty store only as the empty list.
  zelctl::ImageStore store;
  zelctl::ResolvedExeList resolved;
  const std::size_t entries = bytes.size() / zelctl::kExeListEntrySize;
  if (zelctl::ResolveExeList(bytes, entries, store, resolved) != (entries == 0)) std::abort();
  return 0;
}

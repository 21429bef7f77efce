// What every method of the class shares: turning an exhausted heap into E_OUTOFMEMORY,
// handing out text results, and narrow texts that hold secrets.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "base64_text.h"
#include "device_records.h"
#include "text_forms.h"
#include "winlayer/oleauto.h"
#include "wipe.h"

namespace zelctl {

// Runs a method body; std::bad_alloc from it becomes E_OUTOFMEMORY.
template <typename Body>
HRESULT Guarded(Body body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

// The text as a new BSTR in *result; E_POINTER for a null result, E_OUTOFMEMORY when the
// BSTR cannot be made (*result untouched then).
inline HRESULT ReturnText(const std::string& text, BSTR* result) {
  if (!result) return E_POINTER;
  return ToBstr(text, result);
}

// A decoded input's length as the entries take it; one no entry accepts when it does not fit.
inline std::int32_t EntryLength(std::size_t count) {
  return count > std::size_t(INT_MAX) ? -1 : std::int32_t(count);
}

// The same for entries that take an unsigned length.
inline std::uint32_t EntryCount(std::size_t count) {
  return count > std::size_t(UINT_MAX) ? UINT_MAX : std::uint32_t(count);
}

// A status result: the entry's status in *result; E_POINTER for a null result.
inline HRESULT ReturnStatus(std::uint32_t status, UINT* result) {
  if (!result) return E_POINTER;
  *result = status;
  return S_OK;
}

// The text that data() makes when status is DEV_OK, else the status text in its place.
template <typename Data>
HRESULT ReturnTextOrStatus(std::uint32_t status, Data data, BSTR* result) {
  return ReturnText(status == kStatusOk ? std::string(data()) : StatusText(status), result);
}

// Bytes a method hands to an entry point, wiped when they go (they may be key material). The
// address is never null, also for no bytes, so that a count of 0 reaches the entry as a given
// buffer of that length and the entry's own rule answers.
class EntryBytes {
 public:
  explicit EntryBytes(std::size_t size = 0) : bytes_(size, 0) {}
  explicit EntryBytes(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  ~EntryBytes() { WipeBytes(bytes_.data(), bytes_.size()); }
  EntryBytes(const EntryBytes&) = delete;
  EntryBytes& operator=(const EntryBytes&) = delete;

  std::uint8_t* data() { return bytes_.empty() ? &none_ : bytes_.data(); }
  const std::uint8_t* data() const { return bytes_.empty() ? &none_ : bytes_.data(); }
  std::size_t size() const { return bytes_.size(); }
  std::int32_t length() const { return EntryLength(size()); }
  std::uint32_t count() const { return EntryCount(size()); }
  const std::vector<std::uint8_t>& vector() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::uint8_t none_ = 0;
};

// The decoded bytes of a base64 argument; a text that does not decode gives none.
class DecodedBytes : public EntryBytes {
 public:
  explicit DecodedBytes(BSTR text) : EntryBytes(Decode(text)) {}

 private:
  static std::vector<std::uint8_t> Decode(BSTR text) {
    std::string narrow = NarrowText(text);
    std::vector<std::uint8_t> bytes = Base64_Decode(narrow.c_str());
    WipeBytes(narrow.data(), narrow.size());
    return bytes;
  }
};

// A BSTR argument as narrow text that is wiped when the method lets go of it (PINs).
class SecretText {
 public:
  explicit SecretText(BSTR text) : text_(NarrowText(text)) {}
  // At most maxBytes bytes of whole characters.
  SecretText(BSTR text, std::size_t maxBytes) : text_(NarrowTextWithin(text, maxBytes)) {}
  ~SecretText() { WipeBytes(text_.data(), text_.size()); }
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  const char* c_str() const { return text_.c_str(); }

 private:
  std::string text_;
};

}  // namespace zelctl

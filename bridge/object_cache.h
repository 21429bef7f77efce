// The objects created so far, one per CLSID text exactly as it came.
#pragma once

#include <cstddef>
#include <map>
#include <string>

#include "dispatch_object.h"

namespace axcall {

// Keys compare code unit by code unit, so two spellings of one CLSID (case, braces) are two
// entries and two objects. An entry is never removed or retried: a failed creation stays
// cached as an object without dispatch pointer. Holds no lock: calls come on one thread.
class ObjectCache {
 public:
  // Far more classes than any page uses; it keeps spellings of CLSIDs from growing the
  // cache without end.
  static constexpr std::size_t kDefaultCapacity = 64;

  enum class Lookup {
    kFound,      // the cached or new object (its creation may have failed)
    kEmptyText,  // nothing to look up; nothing cached
    kNotAClsid,  // neither a CLSID nor a known ProgID; nothing cached
    kFull,       // a new text while every entry is taken; nothing cached
  };
  struct Result {
    Lookup lookup;
    DispatchObject* object;  // kFound only
  };

  explicit ObjectCache(std::size_t capacity = kDefaultCapacity) : capacity_(capacity) {}

  // The cached object of `clsidText`, or a new one created from the text parsed with
  // CLSIDFromString. A text that does not parse is refused without an entry, so that
  // arbitrary texts cannot fill the cache; one that parses is cached even when its
  // creation fails.
  Result GetOrCreate(const std::wstring& clsidText);

  // Puts an object under a text; for tests that bring their own object.
  DispatchObject* InsertForTesting(const std::wstring& clsidText, IDispatch* dispatch);

  std::size_t size() const { return entries_.size(); }

 private:
  std::size_t capacity_;
  // Node-based, so an object never moves; dropped with the library, its objects' references
  // deliberately never released.
  std::map<std::wstring, DispatchObject> entries_;
};

// The one cache of this loaded copy of the library.
ObjectCache& TheObjectCache();

}  // namespace axcall

// The objects created so far, one per CLSID text exactly as it came.
#pragma once

#include <cstddef>
#include <cstring>
#include <map>
#include <string>

#include "dispatch_object.h"

namespace axcall {

// Keys compare code unit by code unit, so two spellings of one CLSID (case, ProgID) are two
// entries and two objects, up to kSpellingsPerClass of them per class; a later spelling
// shares the object of the class's first one. Only objects that were made take an entry:
// a text that names no class, or a class that cannot be created, is tried again on its next
// call. So the cache holds at most kSpellingsPerClass objects per registered class, and no
// text can keep another from being served. An entry is never removed or replaced while the
// cache lives; its object is released when the cache is destroyed (unless abandoned). Holds
// no lock: calls come on one thread.
class ObjectCache {
 public:
  static constexpr std::size_t kSpellingsPerClass = 4;

  enum class Lookup {
    kFound,           // the cached or new object
    kEmptyText,       // nothing to look up
    kNotAClsid,       // neither a CLSID in braces nor a registered ProgID
    kComUnavailable,  // COM could not be initialised (hr)
    kNotCreated,      // CoCreateInstance failed (hr)
  };
  struct Result {
    Lookup lookup;
    DispatchObject* object;  // kFound only
    HRESULT hr;              // kComUnavailable, kNotCreated
  };

  ObjectCache() = default;
  ObjectCache(ObjectCache&&) = default;
  ObjectCache& operator=(ObjectCache&&) = default;

  // The cached object of `clsidText`, or a new one created from the text parsed with
  // CLSIDFromString. Nothing that failed leaves an entry.
  Result GetOrCreate(const std::wstring& clsidText);

  // Puts an object under a text (taking over the reference); for tests that bring their own.
  DispatchObject* InsertForTesting(const std::wstring& clsidText, IDispatch* dispatch);

  // Lets every object outlive the cache: for a process that is ending, whose servers may be
  // gone already.
  void Abandon();

  // Texts that have an object of their own.
  std::size_t size() const { return objects_.size(); }

 private:
  struct GuidLess {
    bool operator()(const GUID& a, const GUID& b) const {
      return std::memcmp(&a, &b, sizeof a) < 0;
    }
  };
  struct ClassSpellings {
    DispatchObject* first = nullptr;
    std::size_t count = 0;
  };

  // Node-based, so an object never moves.
  std::map<std::wstring, DispatchObject> objects_;
  std::map<CLSID, ClassSpellings, GuidLess> classes_;
};

// The one cache of this loaded copy of the library. Unloading the library releases its
// objects; the process ending does not.
ObjectCache& TheObjectCache();

}  // namespace axcall

#include "object_cache.h"

#include <tuple>

namespace axcall {

ObjectCache::Result ObjectCache::GetOrCreate(const std::wstring& clsidText) {
  if (clsidText.empty()) return {Lookup::kEmptyText, nullptr, S_OK};
  const auto found = objects_.find(clsidText);
  if (found != objects_.end()) return {Lookup::kFound, &found->second, S_OK};
  CLSID clsid = GUID_NULL;
  if (FAILED(CLSIDFromString(clsidText.c_str(), &clsid))) {
    return {Lookup::kNotAClsid, nullptr, CO_E_CLASSSTRING};
  }
  ClassSpellings& spellings = classes_[clsid];
  if (spellings.count >= kSpellingsPerClass) return {Lookup::kFound, spellings.first, S_OK};
  const Creation made = CreateDispatch(clsid);
  if (!made.dispatch) {
    if (spellings.count == 0) classes_.erase(clsid);
    return {made.comReady ? Lookup::kNotCreated : Lookup::kComUnavailable, nullptr, made.hr};
  }
  DispatchObject* object = &objects_
                                .emplace(std::piecewise_construct, std::forward_as_tuple(clsidText),
                                         std::forward_as_tuple(made.dispatch))
                                .first->second;
  if (spellings.count++ == 0) spellings.first = object;
  return {Lookup::kFound, object, S_OK};
}

DispatchObject* ObjectCache::InsertForTesting(const std::wstring& clsidText, IDispatch* dispatch) {
  auto inserted = objects_.emplace(std::piecewise_construct, std::forward_as_tuple(clsidText),
                                   std::forward_as_tuple(dispatch));
  return &inserted.first->second;
}

void ObjectCache::Abandon() {
  for (auto& entry : objects_) entry.second.Abandon();
  objects_.clear();
  classes_.clear();
}

namespace {

// Set when this copy of the library is unloaded: its finalisers run before its static
// objects are destroyed. When the process ends instead, static objects are destroyed first,
// while this is still false.
bool g_unloading = false;
__attribute__((destructor)) void MarkUnloading() { g_unloading = true; }

class LoadedCache {
 public:
  LoadedCache() = default;
  // Unloading hands the objects back; at process end their servers' own state may be torn
  // down already, and the system takes back everything anyway.
  ~LoadedCache() {
    if (!g_unloading) cache_.Abandon();
  }
  LoadedCache(const LoadedCache&) = delete;
  LoadedCache& operator=(const LoadedCache&) = delete;
  ObjectCache& get() { return cache_; }

 private:
  ObjectCache cache_;
};

}  // namespace

ObjectCache& TheObjectCache() {
  static LoadedCache cache;
  return cache.get();
}

}  // namespace axcall

#include "object_cache.h"

#include <tuple>

namespace axcall {

ObjectCache::Result ObjectCache::GetOrCreate(const std::wstring& clsidText) {
  if (clsidText.empty()) return {Lookup::kEmptyText, nullptr};
  auto found = entries_.find(clsidText);
  if (found != entries_.end()) return {Lookup::kFound, &found->second};
  CLSID clsid = GUID_NULL;
  if (FAILED(CLSIDFromString(clsidText.c_str(), &clsid))) return {Lookup::kNotAClsid, nullptr};
  if (entries_.size() >= capacity_) return {Lookup::kFull, nullptr};
  auto inserted = entries_.emplace(std::piecewise_construct, std::forward_as_tuple(clsidText),
                                   std::forward_as_tuple(clsid));
  return {Lookup::kFound, &inserted.first->second};
}

DispatchObject* ObjectCache::InsertForTesting(const std::wstring& clsidText, IDispatch* dispatch) {
  auto inserted = entries_.emplace(std::piecewise_construct, std::forward_as_tuple(clsidText),
                                   std::forward_as_tuple(dispatch));
  return &inserted.first->second;
}

ObjectCache& TheObjectCache() {
  static ObjectCache cache;
  return cache;
}

}  // namespace axcall

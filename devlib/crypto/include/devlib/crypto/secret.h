// Secrets in memory: the one way the device library and ZelCtl clear key material, PINs, seeds
// and channel keys before the memory is let go.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

namespace devlib {

// Overwrites length bytes with zeros in a way the compiler may not leave out. Nothing for a null
// pointer or a length of 0.
void WipeSecret(void* bytes, std::size_t length);

namespace secret_detail {

template <typename T, typename = void>
struct IsContiguous : std::false_type {};
template <typename T>
struct IsContiguous<
    T, std::void_t<decltype(std::declval<T&>().data()), decltype(std::declval<T&>().size())>>
    : std::true_type {};

}  // namespace secret_detail

// A value that holds a secret and is wiped when it goes: a plain value (an array, a record) as
// a whole, a container (std::vector, std::string) over its elements. Not copyable: a copy would
// be a secret nobody wipes.
template <typename T>
class Secret {
  static_assert(std::is_trivially_copyable<T>::value || secret_detail::IsContiguous<T>::value,
                "a secret is a plain value or a contiguous container");

 public:
  Secret() : value_() {}
  template <typename... Args>
  explicit Secret(Args&&... args) : value_(std::forward<Args>(args)...) {}
  ~Secret() {
    if constexpr (secret_detail::IsContiguous<T>::value) {
      WipeSecret(value_.data(), value_.size() * sizeof *value_.data());
    } else {
      WipeSecret(&value_, sizeof value_);
    }
  }
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;

  T& get() { return value_; }
  const T& get() const { return value_; }
  T* operator->() { return &value_; }
  const T* operator->() const { return &value_; }

 private:
  T value_;
};

}  // namespace devlib

// The image store: copies of executable images that clients name by reference in their
// executable lists, so that no list text ever carries a memory address.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace zelctl {

using ImageBytes = std::vector<std::uint8_t>;

// Bounded, so that callers cannot grow the process without end: at most kMaxImages images
// and kMaxBytes bytes of images at a time. A page's download list holds at most 64 images of
// at most 64 KiB each, far below both.
class ImageStore {
 public:
  static constexpr std::size_t kMaxImages = 1024;
  static constexpr std::size_t kMaxBytes = 32u << 20;

  // The one store of the process, shared by all objects; it ends (releasing every image
  // left) when ZelCtl is unloaded.
  static ImageStore& Process();

  ImageStore() = default;
  ImageStore(const ImageStore&) = delete;
  ImageStore& operator=(const ImageStore&) = delete;

  // Stores the image and returns its reference: nonzero, counted up from 1, never one that
  // is still held. 0 when the store is full (nothing stored). Throws std::bad_alloc.
  std::uint32_t Put(ImageBytes image);
  // Releases the image; false when the reference names none (0, unknown or released).
  bool Release(std::uint32_t reference);
  // The image, kept alive for the holder even if it is released meanwhile; null when the
  // reference names none.
  std::shared_ptr<const ImageBytes> Find(std::uint32_t reference) const;

  std::size_t ImageCount() const;
  std::size_t ByteCount() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::uint32_t, std::shared_ptr<const ImageBytes>> images_;
  std::size_t bytes_ = 0;
  std::uint32_t last_ = 0;
};

}  // namespace zelctl

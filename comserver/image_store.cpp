/*
 * Keeps a process-wide, mutex-guarded map from nonzero references to shared copies of images,
 * together with running totals of images and bytes. Put assigns the next free reference after the
 * last one handed out. Release drops the map's hold on an image. Find hands out a shared owner, so
 * an image outlives its release for whoever still holds it.
 */
#include "image_store.h"

namespace zelctl {

ImageStore& ImageStore::Process() {
  static ImageStore store;
  return store;
}

std::uint32_t ImageStore::Put(ImageBytes image) {
  auto held = std::make_shared<const ImageBytes>(std::move(image));
  std::lock_guard<std::mutex> lock(mutex_);
  // Comparing against kMaxBytes minus bytes_ cannot underflow, since bytes_ never exceeds
  // kMaxBytes, and it avoids overflowing bytes_ plus the new size.
  if (images_.size() >= kMaxImages || held->size() > kMaxBytes - bytes_) return 0;
  std::uint32_t reference = last_;
  do {
    ++reference;  // wraps past 0xFFFFFFFF, and skips 0 and references still held
  } while (reference == 0 || images_.count(reference) != 0);
  images_.emplace(reference, held);
  bytes_ += held->size();
  last_ = reference;
  return reference;
}

bool ImageStore::Release(std::uint32_t reference) {
  std::shared_ptr<const ImageBytes> released;  // freed after the lock is let go
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = images_.find(reference);
  if (it == images_.end()) return false;
  released = std::move(it->second);
  bytes_ -= released->size();
  images_.erase(it);
  return true;
}

std::shared_ptr<const ImageBytes> ImageStore::Find(std::uint32_t reference) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = images_.find(reference);
  return it == images_.end() ? nullptr : it->second;
}

std::size_t ImageStore::ImageCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return images_.size();
}

std::size_t ImageStore::ByteCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bytes_;
}

}  // namespace zelctl

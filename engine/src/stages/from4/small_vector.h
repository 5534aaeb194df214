// Morvane engine: a vector of at most N elements held in place, for the
// values and curves of one key (a timeline has at most 7 channels), so that
// the millions of keys of a large file take no allocation each.
#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <new>
#include <stdexcept>
#include <type_traits>

namespace morvane {

template <class T, std::size_t N>
class SmallVector {
  // Held as bytes and copied whole: a key's vectors are made by the million,
  // and only the elements in use are ever given a value.
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  SmallVector() noexcept {}  // NOLINT: leaves the room unset, as meant
  explicit SmallVector(std::size_t n) { resize(n); }
  SmallVector(std::size_t n, const T& value) { resize(n, value); }
  SmallVector(std::initializer_list<T> values) {
    Check(values.size());
    for (const T& value : values) push_back(value);
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](std::size_t i) { return data()[i]; }
  const T& operator[](std::size_t i) const { return data()[i]; }
  T* data() { return std::launder(reinterpret_cast<T*>(storage_)); }
  const T* data() const { return std::launder(reinterpret_cast<const T*>(storage_)); }
  T* begin() { return data(); }
  T* end() { return data() + size_; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size_; }
  T& front() { return data()[0]; }
  const T& front() const { return data()[0]; }
  T& back() { return data()[size_ - 1]; }
  const T& back() const { return data()[size_ - 1]; }

  void resize(std::size_t n, const T& value = T()) {
    Check(n);
    for (std::size_t i = size_; i < n; ++i) new (storage_ + i * sizeof(T)) T(value);
    size_ = n;
  }
  void push_back(const T& value) {
    Check(size_ + 1);
    new (storage_ + size_ * sizeof(T)) T(value);
    ++size_;
  }
  void clear() { size_ = 0; }

  friend bool operator==(const SmallVector& a, const SmallVector& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  static void Check(std::size_t n) {
    if (n > N) throw std::length_error("more values than a key holds");
  }

  alignas(T) std::byte storage_[N * sizeof(T)];
  std::size_t size_ = 0;
};

}  // namespace morvane

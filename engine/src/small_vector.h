// Morvane engine: a vector of at most N elements held in place, for the
// values and curves of one key (a timeline has at most 7 channels), so that
// the millions of keys of a large file take no allocation each.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>
#include <stdexcept>

namespace morvane {

template <class T, std::size_t N>
class SmallVector {
 public:
  SmallVector() = default;
  explicit SmallVector(std::size_t n) { resize(n); }
  SmallVector(std::size_t n, const T& value) { resize(n, value); }
  SmallVector(std::initializer_list<T> values) {
    Check(values.size());
    std::copy(values.begin(), values.end(), items_.begin());
    size_ = values.size();
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](std::size_t i) { return items_[i]; }
  const T& operator[](std::size_t i) const { return items_[i]; }
  T* data() { return items_.data(); }
  const T* data() const { return items_.data(); }
  T* begin() { return items_.data(); }
  T* end() { return items_.data() + size_; }
  const T* begin() const { return items_.data(); }
  const T* end() const { return items_.data() + size_; }
  T& front() { return items_[0]; }
  const T& front() const { return items_[0]; }
  T& back() { return items_[size_ - 1]; }
  const T& back() const { return items_[size_ - 1]; }

  void resize(std::size_t n, const T& value = T()) {
    Check(n);
    for (std::size_t i = size_; i < n; ++i) items_[i] = value;
    size_ = n;
  }
  void push_back(const T& value) {
    Check(size_ + 1);
    items_[size_++] = value;
  }
  void clear() { size_ = 0; }

  friend bool operator==(const SmallVector& a, const SmallVector& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  static void Check(std::size_t n) {
    if (n > N) throw std::length_error("more values than a key holds");
  }

  std::array<T, N> items_{};
  std::size_t size_ = 0;
};

}  // namespace morvane

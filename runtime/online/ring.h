// A bounded ring, oldest first, whose slots are reused once it is full so that a steady
// stream of samples allocates nothing.
#pragma once
#include <cstddef>
#include <vector>

namespace ks::mp {
template <typename T, size_t N>
class Ring {
 public:
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  static constexpr size_t capacity() { return N; }
  // i = 0 is the oldest.
  const T& operator[](size_t i) const { return items_[(head_ + i) % N]; }
  const T& back() const { return (*this)[count_ - 1]; }
  // The slot for a new newest sample: a fresh one while there is room, else the oldest's,
  // whose contents the caller overwrites.
  T& push_slot() {
    if (count_ < N) {
      if (items_.size() == count_) items_.emplace_back();
      return items_[(head_ + count_++) % N];
    }
    T& slot = items_[head_];
    head_ = (head_ + 1) % N;
    return slot;
  }
  void clear() {
    items_.clear();
    head_ = 0;
    count_ = 0;
  }

 private:
  std::vector<T> items_;
  size_t head_ = 0;
  size_t count_ = 0;
};
}  // namespace ks::mp

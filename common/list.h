// A growable array for the stub's tables, without the C++ library's
// containers and their exceptions: push_back says when memory is short.
#pragma once
#include <new>
#include <stddef.h>
#include <stdlib.h>

template <typename T>
class List {
 public:
  List() {}
  List(const List &) = delete;
  List &operator=(const List &) = delete;
  ~List() {
    clear();
    free(items_);
  }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T &operator[](size_t i) { return items_[i]; }
  const T &operator[](size_t i) const { return items_[i]; }
  T *begin() { return items_; }
  T *end() { return items_ + size_; }
  const T *begin() const { return items_; }
  const T *end() const { return items_ + size_; }

  // False, with the list unchanged, when memory is short.
  bool push_back(const T &item) {
    if (size_ == capacity_ && !Grow()) return false;
    new (items_ + size_) T(item);
    ++size_;
    return true;
  }
  void clear() {
    for (size_t i = 0; i < size_; ++i) items_[i].~T();
    size_ = 0;
  }
  void shrink_to_fit() {
    if (size_ == 0) {
      free(items_);
      items_ = nullptr;
      capacity_ = 0;
    }
  }

 private:
  bool Grow() {
    size_t capacity = capacity_ ? 2 * capacity_ : 8;
    if (capacity > size_t(-1) / sizeof(T)) return false;
    T *grown = static_cast<T *>(malloc(capacity * sizeof(T)));
    if (!grown) return false;
    for (size_t i = 0; i < size_; ++i) {
      new (grown + i) T(static_cast<T &&>(items_[i]));
      items_[i].~T();
    }
    free(items_);
    items_ = grown;
    capacity_ = capacity;
    return true;
  }

  T *items_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

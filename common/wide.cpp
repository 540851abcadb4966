/*
 * The growable UTF-16 string. Every edit funnels into append, which alone grows the heap buffer,
 * keeps a zero after the last character, and aborts on overflow or a failed malloc. A string that
 * has never had a buffer reads as the shared zero kEmpty through c_str. replace and operator+
 * build a fresh string and move it into place, while find and compare work on raw code-unit
 * values.
 */
#include "common/wide.h"

#include <stdlib.h>
#include <string.h>

size_t WideLength(const WChar *s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

const WChar WString::kEmpty = 0;

WString::~WString() { free(data_); }

WString &WString::operator=(const WString &other) {
  // Without this check, clear would empty the source before append reads it.
  if (this != &other) {
    clear();
    append(other.data_, other.size_);
  }
  return *this;
}

WString &WString::operator=(WString &&other) noexcept {
  if (this != &other) {
    free(data_);
    data_ = other.data_;
    size_ = other.size_;
    capacity_ = other.capacity_;
    other.data_ = nullptr;
    other.size_ = other.capacity_ = 0;
  }
  return *this;
}

void WString::clear() {
  size_ = 0;
  if (data_) data_[0] = 0;
}

void WString::shrink_to_fit() {
  if (size_ == 0) {
    free(data_);
    data_ = nullptr;
    capacity_ = 0;
  }
}

WString &WString::append(const WChar *s, size_t n) {
  // capacity_ never falls below size_, so this subtraction cannot wrap. The new capacity is at
  // least 15 and at least double the old: for example, one character onto a full capacity of 15
  // gives 30.
  if (n > capacity_ - size_) {
    if (n > (size_t(-1) / sizeof(WChar)) / 2 - size_ - 1) abort();
    size_t capacity = size_ + n < 15 ? 15 : size_ + n;
    if (capacity < 2 * capacity_) capacity = 2 * capacity_;
    WChar *grown = static_cast<WChar *>(malloc((capacity + 1) * sizeof(WChar)));
    if (!grown) abort();
    if (size_) memcpy(grown, data_, size_ * sizeof(WChar));
    // Copied before the old buffer goes: s may lie inside it.
    if (n) memcpy(grown + size_, s, n * sizeof(WChar));
    free(data_);
    data_ = grown;
    capacity_ = capacity;
  } else if (n) {
    memmove(data_ + size_, s, n * sizeof(WChar));
  }
  size_ += n;
  // A string that was never given a buffer keeps none, and c_str covers that case.
  if (data_) data_[size_] = 0;
  return *this;
}

WString &WString::replace(size_t pos, size_t n, const WString &with) {
  if (pos > size_) pos = size_;
  if (n > size_ - pos) n = size_ - pos;
  // The result is built apart from *this so that with may be this very string. For example,
  // "abcdef".replace(2, 10, "X") clamps n to 4 and gives "abX".
  WString out(c_str(), pos);
  out.append(with);
  out.append(c_str() + pos + n, size_ - pos - n);
  return *this = static_cast<WString &&>(out);
}

size_t WString::find(const WChar *s, size_t pos, size_t n) const {
  // An empty pattern is found at pos itself.
  if (pos > size_ || n > size_ - pos) return npos;
  const WChar *text = c_str();
  for (size_t at = pos; at + n <= size_; ++at)
    if (memcmp(text + at, s, n * sizeof(WChar)) == 0) return at;
  return npos;
}

size_t WString::rfind(WChar c, size_t pos) const {
  // Any pos past the end, npos by default, scans the whole string. For example, "a/b/c" gives 3,
  // or 1 when scanning from pos 2.
  for (size_t at = pos < size_ ? pos + 1 : size_; at > 0; --at)
    if (data_[at - 1] == c) return at - 1;
  return npos;
}

WString WString::substr(size_t pos, size_t n) const {
  if (pos > size_) abort();  // std::basic_string throws out_of_range here
  if (n > size_ - pos) n = size_ - pos;
  return WString(c_str() + pos, n);
}

int WString::Compare(size_t pos, size_t n, const WChar *s, size_t length) const {
  if (pos > size_) abort();
  if (n > size_ - pos) n = size_ - pos;
  const WChar *text = c_str() + pos;
  // Order is by code-unit value, then by length, so "ab" against "abc" gives -1.
  for (size_t i = 0; i < n && i < length; ++i)
    if (text[i] != s[i]) return text[i] < s[i] ? -1 : 1;
  return n < length ? -1 : n > length ? 1 : 0;
}

int WString::compare(size_t pos, size_t n, const WString &s, size_t pos2, size_t n2) const {
  if (pos2 > s.size_) abort();
  if (n2 > s.size_ - pos2) n2 = s.size_ - pos2;
  return Compare(pos, n, s.c_str() + pos2, n2);
}

WString operator+(const WString &a, const WString &b) {
  WString out(a);
  // The cast moves the result out, because append returns a reference, which would otherwise be
  // copied.
  return static_cast<WString &&>(out.append(b));
}

WString operator+(const WString &a, const WChar *b) {
  WString out(a);
  return static_cast<WString &&>(out += b);
}

WString operator+(const WChar *a, const WString &b) {
  WString out(a);
  return static_cast<WString &&>(out.append(b));
}

WString operator+(const WString &a, WChar b) {
  WString out(a);
  return static_cast<WString &&>(out += b);
}

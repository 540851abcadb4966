// UTF-16 text for paths and the archive's strings. On Windows this is the
// native wchar_t; the host build uses char16_t so that the same code and the
// same bytes serve both.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <initializer_list>

#ifdef _WIN32
typedef wchar_t WChar;
#define W16(s) L##s
#else
typedef char16_t WChar;
#define W16(s) u##s
#endif

// Length of a zero-terminated UTF-16 string.
size_t WideLength(const WChar *s);

// A growable, always zero-terminated UTF-16 string with the members of
// std::basic_string that this code uses, so that the stub needs neither the
// C++ library's strings nor its exceptions. Running out of memory ends the
// process, as an exception nothing catches did before.
class WString {
 public:
  typedef WChar value_type;
  typedef WChar *iterator;
  typedef const WChar *const_iterator;
  static constexpr size_t npos = size_t(-1);

  WString() {}
  WString(const WChar *s) { append(s, WideLength(s)); }
  WString(const WChar *s, size_t n) { append(s, n); }
  WString(size_t count, WChar c) {
    while (count-- > 0) push_back(c);
  }
  WString(std::initializer_list<WChar> chars) { append(chars.begin(), chars.size()); }
  template <typename It>
  WString(It first, It last) {
    for (; first != last; ++first) push_back(WChar(*first));
  }
  // From another string type of the same characters (std::basic_string in
  // host code and tests).
  template <typename S, typename = decltype(static_cast<const WChar *>(static_cast<const S *>(nullptr)->c_str()))>
  WString(const S &other) {
    append(other.c_str(), other.size());
  }
  WString(const WString &other) { append(other.data_, other.size_); }
  WString(WString &&other) noexcept : data_(other.data_), size_(other.size_), capacity_(other.capacity_) {
    other.data_ = nullptr;
    other.size_ = other.capacity_ = 0;
  }
  ~WString();
  WString &operator=(const WString &other);
  WString &operator=(WString &&other) noexcept;
  WString &operator=(const WChar *s) { return *this = WString(s); }

  const WChar *c_str() const { return data_ ? data_ : &kEmpty; }
  const WChar *data() const { return c_str(); }
  size_t size() const { return size_; }
  size_t length() const { return size_; }
  bool empty() const { return size_ == 0; }
  WChar &operator[](size_t i) { return data_[i]; }
  WChar operator[](size_t i) const { return c_str()[i]; }
  WChar back() const { return data_[size_ - 1]; }
  iterator begin() { return data_; }
  iterator end() { return data_ + size_; }
  const_iterator begin() const { return c_str(); }
  const_iterator end() const { return c_str() + size_; }

  void clear();
  // Gives the buffer back when the string is empty.
  void shrink_to_fit();
  void pop_back() { data_[--size_] = 0; }
  void push_back(WChar c) { append(&c, 1); }
  // s may point into this string.
  WString &append(const WChar *s, size_t n);
  WString &append(const WString &s) { return append(s.data_, s.size_); }
  WString &operator+=(const WString &s) { return append(s.data_, s.size_); }
  WString &operator+=(const WChar *s) { return append(s, WideLength(s)); }
  WString &operator+=(WChar c) { return append(&c, 1); }
  WString &replace(size_t pos, size_t n, const WString &with);

  size_t find(const WChar *s, size_t pos, size_t n) const;
  size_t find(const WString &s, size_t pos = 0) const { return find(s.c_str(), pos, s.size_); }
  size_t find(const WChar *s, size_t pos = 0) const { return find(s, pos, WideLength(s)); }
  size_t find(WChar c, size_t pos = 0) const { return find(&c, pos, 1); }
  size_t rfind(WChar c, size_t pos = npos) const;
  size_t find_last_of(WChar c) const { return rfind(c); }
  WString substr(size_t pos, size_t n = npos) const;
  // Compares at most n characters from pos with the whole of s, as
  // std::basic_string::compare does: <0, 0 or >0.
  int compare(size_t pos, size_t n, const WChar *s) const { return Compare(pos, n, s, WideLength(s)); }
  int compare(size_t pos, size_t n, const WString &s) const { return Compare(pos, n, s.c_str(), s.size_); }
  int compare(size_t pos, size_t n, const WString &s, size_t pos2, size_t n2) const;
  int compare(const WString &other) const { return Compare(0, npos, other.c_str(), other.size_); }

 private:
  static const WChar kEmpty;
  int Compare(size_t pos, size_t n, const WChar *s, size_t length) const;
  WChar *data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;  // characters, without the terminator
};

WString operator+(const WString &a, const WString &b);
WString operator+(const WString &a, const WChar *b);
WString operator+(const WChar *a, const WString &b);
WString operator+(const WString &a, WChar b);
inline bool operator==(const WString &a, const WString &b) { return a.compare(b) == 0; }
inline bool operator!=(const WString &a, const WString &b) { return !(a == b); }
inline bool operator==(const WString &a, const WChar *b) { return a.compare(0, WString::npos, b) == 0; }
inline bool operator==(const WChar *a, const WString &b) { return b == a; }
inline bool operator!=(const WString &a, const WChar *b) { return !(a == b); }
inline bool operator<(const WString &a, const WString &b) { return a.compare(b) < 0; }

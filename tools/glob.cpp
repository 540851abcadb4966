/*
 * Matches file names against shell-style patterns. Match walks the pattern and the name together
 * and recurses at each "*" to try every split. SetMatches reads one bracket set, both to match a
 * character and to tell PatternProblem whether the set is closed. GlobMatch adds the rule that a
 * leading dot must be written in the pattern.
 */
#include "tools/glob.h"

namespace {

// The set at pattern[p] ('[' ... ']'), matched against c; *end gets the
// index after it, or npos when it is not closed.
bool SetMatches(const std::string &pattern, size_t p, char c, size_t *end) {
  size_t i = p + 1;
  bool negate = i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
  if (negate) ++i;
  bool matched = false;
  // The first character after "[" or "!" is taken as a member even when it is "]", so "[]a]"
  // matches "]" or "a".
  for (bool first = true; i < pattern.size() && (first || pattern[i] != ']'); first = false) {
    unsigned char lo = pattern[i], hi = lo;
    // A range needs something other than "]" after the "-", so in "[a-]" both "a" and "-" are
    // single members.
    if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
      hi = pattern[i + 2];
      i += 3;
    } else {
      ++i;
    }
    if ((unsigned char)c >= lo && (unsigned char)c <= hi) matched = true;
  }
  *end = i < pattern.size() ? i + 1 : std::string::npos;
  return matched != negate;
}

bool Match(const std::string &pattern, size_t p, const std::string &name, size_t n) {
  while (p < pattern.size()) {
    char c = pattern[p];
    if (c == '*') {
      while (p < pattern.size() && pattern[p] == '*') ++p;
      // k runs up to name.size(), so "*" may take an empty run. For "a*" against "abc", n is 1 and
      // k = 3 succeeds because the pattern is used up exactly at the name's end.
      for (size_t k = n; k <= name.size(); ++k)
        if (Match(pattern, p, name, k)) return true;
      return false;
    }
    if (n >= name.size()) return false;
    if (c == '?') {
      ++p;
    } else if (c == '[') {
      size_t end;
      // An unclosed "[" fails the match rather than being matched literally.
      if (!SetMatches(pattern, p, name[n], &end) || end == std::string::npos) return false;
      p = end;
    } else {
      if (c != name[n]) return false;
      ++p;
    }
    ++n;
  }
  return n == name.size();
}

}  // namespace

bool IsPattern(const std::string &text) { return text.find_first_of("*?[") != std::string::npos; }

std::string PatternProblem(const std::string &pattern) {
  if (pattern.find("**") != std::string::npos)
    return "\"**\" is not needed: the stub's workspace is flat, so a pattern names files in one folder";
  for (size_t p = 0; p < pattern.size(); ++p) {
    if (pattern[p] == '/' || pattern[p] == '\\') return "a pattern names files in one folder (no separators)";
    if (pattern[p] != '[') continue;
    size_t end;
    // Only end matters here, so any character will do for the match.
    SetMatches(pattern, p, 'a', &end);
    if (end == std::string::npos) return "an unclosed \"[\"";
    // This is end - 1 because the loop's ++p then lands just past the "]".
    p = end - 1;
  }
  return std::string();
}

bool GlobMatch(const std::string &pattern, const std::string &name) {
  if (!name.empty() && name[0] == '.' && (pattern.empty() || pattern[0] != '.')) return false;
  return Match(pattern, 0, name, 0);
}

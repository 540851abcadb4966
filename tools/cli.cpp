/*
 * Parses a command's words into Args against a table of OptionSpec, answers lookups on the parsed
 * options, suggests the nearest option for a typo, and prints the tool's messages. ParseArgs fills
 * Args once; Has, Value and Values then scan its options in command-line order. An unknown option
 * is reported with a Closest suggestion. Report, Fail and UsageError all pass their text through
 * ShownText before it reaches the terminal.
 */
#include "tools/cli.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "tools/textescape.h"

bool Args::Has(const char *name) const {
  for (const auto &option : options)
    if (option.first == name) return true;
  return false;
}

// Keeps scanning past the first match, so the last occurrence wins: "--key a --key b" gives "b".
std::string Args::Value(const char *name, const std::string &fallback) const {
  std::string value = fallback;
  for (const auto &option : options)
    if (option.first == name) value = option.second;
  return value;
}

std::vector<std::string> Args::Values(const char *name) const {
  std::vector<std::string> values;
  for (const auto &option : options)
    if (option.first == name) values.push_back(option.second);
  return values;
}

std::string Closest(const std::string &word, const std::vector<std::string> &candidates) {
  // Edit distance (insert, delete, replace, swap of neighbours); a typo is at
  // most two edits and fewer than half the word.
  auto distance = [](const std::string &a, const std::string &b) {
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
      for (size_t j = 1; j <= b.size(); ++j) {
        size_t best = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
        // A swap of two neighbours counts as one edit, so "ab" against "ba" scores 1 rather than
        // 2.
        if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) best = std::min(best, d[i - 2][j - 2] + 1);
        d[i][j] = best;
      }
    return d[a.size()][b.size()];
  };
  std::string closest;
  // Only a distance strictly below this bound is accepted, and ties keep the earlier candidate.
  // For "--kye" (5 letters) the bound is min(3, 3) = 3, and "--key" scores 1 by the swap.
  size_t best = std::min<size_t>(3, (word.size() + 1) / 2);
  for (const std::string &candidate : candidates) {
    size_t d = distance(word, candidate);
    if (d < best) {
      best = d;
      closest = candidate;
    }
  }
  return closest;
}

namespace {

const OptionSpec *FindSpec(const std::vector<OptionSpec> &specs, const std::string &word) {
  for (const OptionSpec &optionSpec : specs)
    if (word == optionSpec.name || (optionSpec.alias && word == optionSpec.alias)) return &optionSpec;
  return nullptr;
}

}  // namespace

bool ParseArgs(int argc, char **argv, const std::vector<OptionSpec> &specs, Args *args, std::string *error) {
  bool optionsEnded = false;
  for (int i = 0; i < argc; ++i) {
    std::string word = argv[i];
    // A lone "-", any word not starting with '-', and every word after "--" are positionals.
    if (optionsEnded || word.size() < 2 || word[0] != '-') {
      args->positionals.push_back(word);
      continue;
    }
    if (word == "--") {
      optionsEnded = true;
      continue;
    }
    if (word == "-h" || word == "--help") {
      args->help = true;
      continue;
    }
    if (word == "-q" || word == "--quiet") {
      args->quiet = true;
      continue;
    }
    std::string value;
    bool inlineValue = false;
    size_t equals = word.find('=');
    // Only long options split at '='. "-k=x" stays whole and then fails the lookup as unknown.
    if (word.compare(0, 2, "--") == 0 && equals != std::string::npos) {
      value = word.substr(equals + 1);
      word.resize(equals);
      inlineValue = true;
    }
    const OptionSpec *optionSpec = FindSpec(specs, word);
    if (!optionSpec) {
      // Offers the long names of the specs plus help and quiet as suggestions; aliases are never
      // suggested.
      std::vector<std::string> known = {"--help", "--quiet"};
      for (const OptionSpec &option : specs) known.push_back(option.name);
      *error = "unknown option " + word;
      std::string closest = Closest(word, known);
      if (!closest.empty()) *error += " (did you mean " + closest + "?)";
      return false;
    }
    if (optionSpec->takesValue && !inlineValue) {
      if (i + 1 >= argc) {
        *error = "option " + word + " needs a value";
        return false;
      }
      // The next word is taken as the value even when it starts with '-'.
      value = argv[++i];
    } else if (!optionSpec->takesValue && inlineValue) {
      *error = "option " + word + " takes no value";
      return false;
    }
    // Stored under the spec's long name, so "-k" and "--key" are the same key for Has, Value and
    // Values.
    args->options.emplace_back(optionSpec->name, value);
  }
  return true;
}

// Lines name files as the user gave them, and a name need not be UTF-8:
// what reaches the terminal is (tools/textescape.h).
void Report(const Args &args, const char *format, ...) {
  if (args.quiet) return;
  va_list list;
  va_start(list, format);
  va_list again;
  // The first vsnprintf only measures and consumes its list, so a copy is needed for the second
  // pass. The extra byte lets it write its terminator.
  va_copy(again, list);
  int n = vsnprintf(nullptr, 0, format, list);
  va_end(list);
  std::string line(n > 0 ? size_t(n) : 0, '\0');
  if (n > 0) vsnprintf(&line[0], line.size() + 1, format, again);
  va_end(again);
  fputs(ShownText(line).c_str(), stdout);
}

int Fail(const char *command, const std::string &message) {
  fprintf(stderr, "sfxtool %s: %s\n", command, ShownText(message).c_str());
  return kExitFailure;
}

int UsageError(const char *command, const std::string &message) {
  fprintf(stderr, "sfxtool %s: %s\nTry 'sfxtool %s --help'.\n", command, ShownText(message).c_str(), command);
  return kExitUsage;
}

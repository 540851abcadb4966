#include "tools/cli.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

bool Args::Has(const char *name) const {
  for (const auto &option : options)
    if (option.first == name) return true;
  return false;
}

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
    if (word.compare(0, 2, "--") == 0 && equals != std::string::npos) {
      value = word.substr(equals + 1);
      word.resize(equals);
      inlineValue = true;
    }
    const OptionSpec *optionSpec = FindSpec(specs, word);
    if (!optionSpec) {
      *error = "unknown option " + word;
      return false;
    }
    if (optionSpec->takesValue && !inlineValue) {
      if (i + 1 >= argc) {
        *error = "option " + word + " needs a value";
        return false;
      }
      value = argv[++i];
    } else if (!optionSpec->takesValue && inlineValue) {
      *error = "option " + word + " takes no value";
      return false;
    }
    args->options.emplace_back(optionSpec->name, value);
  }
  return true;
}

void Report(const Args &args, const char *format, ...) {
  if (args.quiet) return;
  va_list list;
  va_start(list, format);
  vprintf(format, list);
  va_end(list);
}

int Fail(const char *command, const std::string &message) {
  fprintf(stderr, "sfxtool %s: %s\n", command, message.c_str());
  return kExitFailure;
}

int UsageError(const char *command, const std::string &message) {
  fprintf(stderr, "sfxtool %s: %s\nTry 'sfxtool %s --help'.\n", command, message.c_str(), command);
  return kExitUsage;
}

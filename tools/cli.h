// Command-line plumbing shared by the commands: options, messages, exits.
#pragma once
#include <string>
#include <vector>

enum ExitCode { kExitOk = 0, kExitFailure = 1, kExitUsage = 2 };

struct OptionSpec {
  const char *name;   // "--key"
  const char *alias;  // "-k", or nullptr
  bool takesValue;
};

struct Args {
  std::vector<std::pair<std::string, std::string>> options;  // in command-line order
  std::vector<std::string> positionals;
  bool help = false;
  bool quiet = false;  // -q, --quiet: no progress, no success lines

  bool Has(const char *name) const;
  std::string Value(const char *name, const std::string &fallback = std::string()) const;  // the last one
  std::vector<std::string> Values(const char *name) const;
};

// Parses argv[0..argc) (the words after the command). "--name=value" and
// "--name value" both work; "--" ends the options; "-h"/"--help" sets help,
// "-q"/"--quiet" quiet.
bool ParseArgs(int argc, char **argv, const std::vector<OptionSpec> &specs, Args *args, std::string *error);

// "sfxtool COMMAND: message" on stderr. UsageError adds the hint to --help.
// A line on stdout that only reports success, left out under -q.
void Report(const Args &args, const char *format, ...) __attribute__((format(printf, 2, 3)));

// The candidate a mistyped word most likely meant, or "" when none is close.
std::string Closest(const std::string &word, const std::vector<std::string> &candidates);

int Fail(const char *command, const std::string &message);
int UsageError(const char *command, const std::string &message);

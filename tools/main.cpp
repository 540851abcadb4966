// sfxtool: makes, signs and inspects installers for the self-extracting stub.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "tools/cli.h"
#include "tools/commands.h"
#include "tools/version.h"

namespace {

// One subcommand: the word typed after sfxtool, its entry point, which gets only the arguments
// after that word, and its one-line summary for the usage text.
struct Command {
  const char *name;
  int (*run)(int argc, char **argv);
  const char *summary;
};

// This order is the order of the usage listing and of the names offered to Closest.
const Command kCommands[] = {
    {"keygen", RunKeygen, "make a DSA key pair for signing installers"},
    {"pack", RunPack, "make a signed installer from a stub, an engine and files"},
    {"init", RunInit, "write a starting project file for pack --config"},
    {"verify", RunVerify, "check a file's signature and open it as the stub would"},
    {"list", RunList, "show an installer's directory (table or --json)"},
    {"inspect", RunInspect, "show what a stub trusts and is: keys, options, build date, branding"},
    {"extract", RunExtract, "write what the stub would write, without running it"},
    {"sign", RunSign, "append a signature trailer to a file"},
    {"msi", RunMsi, "wrap an installer in a Windows Installer package"},
};

// Run by the build rather than by installer makers: listed apart.
const Command kBuildCommands[] = {
    {"keytable", RunKeytable, "write the key table of a stub build"},
    {"versioninfo", RunVersioninfo, "write the blank version resource of a stub build"},
};

void PrintUsage(FILE *out) {
  fputs("usage: sfxtool COMMAND [options] ...\n\ncommands:\n", out);
  // "%-11s" pads each name to eleven columns so the summaries line up; a longer name pushes its
  // summary right.
  for (const Command &command : kCommands) fprintf(out, "  %-11s %s\n", command.name, command.summary);
  fputs("\ncommands the build runs:\n", out);
  for (const Command &command : kBuildCommands) fprintf(out, "  %-11s %s\n", command.name, command.summary);
  fputs("\nEvery command takes -q (--quiet): no progress and no success lines; errors\n"
        "and what a command is asked to show (list's table) still appear.\n"
        "\n'sfxtool COMMAND --help' describes a command; 'sfxtool --version' shows the\n"
        "version, the keys this build's stub trusts and the libraries' versions.\n", out);
}

}  // namespace

// Returns kExitUsage for a missing or unknown command, kExitOk for --version and help, and
// otherwise whatever the chosen command returns.
int ToolMain(int argc, char **argv) {
  if (argc < 2) {
    PrintUsage(stderr);
    return kExitUsage;
  }
  // Only argv[1] is checked here, so "sfxtool pack --help" reaches pack's own handling.
  if (strcmp(argv[1], "--version") == 0) {
    PrintVersion(stdout);
    return kExitOk;
  }
  if (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "help") == 0) {
    PrintUsage(stdout);
    return kExitOk;
  }
  for (const Command &command : kCommands)
    if (strcmp(argv[1], command.name) == 0) return command.run(argc - 2, argv + 2);
  for (const Command &command : kBuildCommands)
    if (strcmp(argv[1], command.name) == 0) return command.run(argc - 2, argv + 2);
  std::vector<std::string> names;
  for (const Command &command : kCommands) names.push_back(command.name);
  for (const Command &command : kBuildCommands) names.push_back(command.name);
  // An empty result from Closest leaves out the "did you mean" hint.
  std::string closest = Closest(argv[1], names);
  if (closest.empty())
    fprintf(stderr, "sfxtool: unknown command '%s'\n", argv[1]);
  else
    fprintf(stderr, "sfxtool: unknown command '%s' (did you mean '%s'?)\n", argv[1], closest.c_str());
  // On an error the usage goes to stderr; when help is asked for, it goes to stdout.
  PrintUsage(stderr);
  return kExitUsage;
}

#ifndef _WIN32
// Outside Windows, main hands its arguments straight to ToolMain.
int main(int argc, char **argv) { return ToolMain(argc, argv); }
#endif

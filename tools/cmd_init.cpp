/*
 * Writes a starting project file for the pack command. It takes at most one FILE and falls back to
 * installer.toml. It refuses any path that already exists unless --force is given. Otherwise it
 * writes the text from StartingProjectFile with an atomic write and reports the path.
 */
#include <stdio.h>

#include "tools/cli.h"
#include "tools/commands.h"
#include "tools/fileio.h"
#include "tools/projectfile.h"

static const char kUsage[] =
    "usage: sfxtool init [--force] [FILE]\n"
    "\n"
    "Writes a commented starting project file for 'sfxtool pack --config FILE'\n"
    "(default: installer.toml); an existing FILE is kept unless --force.\n"
    "\n"
    "  --force              replace an existing FILE\n";

int RunInit(int argc, char **argv) {
  const char *kCommand = "init";
  Args args;
  std::string error;
  if (!ParseArgs(argc, argv, {{"--force", nullptr, false}}, &args, &error)) return UsageError(kCommand, error);
  if (args.help) {
    fputs(kUsage, stdout);
    return kExitOk;
  }
  // Two or more positionals are refused before anything on disk is looked at. Zero positionals
  // selects the default name on the next line.
  if (args.positionals.size() > 1) return UsageError(kCommand, "give at most one FILE");
  std::string path = args.positionals.empty() ? "installer.toml" : args.positionals[0];
  FileFacts facts;
  if (!StatPath(path, false, &facts, &error)) return Fail(kCommand, error);
  // Anything StatPath finds at the path, of any kind, blocks the write unless --force is given.
  if (facts.kind != kFileMissing && !args.Has("--force")) return Fail(kCommand, path + " exists (use --force to replace it)");
  std::string text = StartingProjectFile();
  if (!WriteFileAtomically(path, std::vector<uint8_t>(text.begin(), text.end()), DefaultFileMode(), &error))
    return Fail(kCommand, error);
  Report(args, "%s: written; edit it, then run sfxtool pack --config %s\n", path.c_str(), path.c_str());
  return kExitOk;
}

/*
 * Turns pack's positional arguments and per-file options into the list of inputs and the packer
 * each uses. Expand splits each argument at its last separator. A pattern in the last part is
 * matched in that one folder by Matches, a folder stands for all its files, and a file is taken as
 * named. Matches applies --exclude and refuses sub-folders, non-regular files and, without
 * --follow-symlinks, links that lead out of the folder. CollectInputs then applies --zlib, --lzma
 * and --text in command-line order.
 */
#include "tools/packinputs.h"

#include <algorithm>

#include "archive/unpack.h"
#include "tools/fileio.h"
#include "tools/glob.h"
#include "writer/installerwriter.h"

namespace {

// The separator check keeps a sibling with a longer name out: "/a/bc" is not in "/a/b", but
// "/a/b/c" is.
bool InFolder(const std::string &real, const std::string &folderReal) {
  return real.size() > folderReal.size() && real.compare(0, folderReal.size(), folderReal) == 0 &&
         IsPathSeparator(real[folderReal.size()]);
}

bool Excluded(const Args &args, const std::string &name) {
  for (const std::string &pattern : args.Values("--exclude"))
    if (GlobMatch(pattern, name)) return true;
  return false;
}

// The files whose names match pattern in the folder that prefix ("" or
// "FOLDER/") names, in name order.
bool Matches(const Args &args, const std::string &prefix, const std::string &pattern, std::vector<std::string> *files,
             std::string *error) {
  // "" becomes ".", a bare "/" stays the root, and "dir/" loses its trailing separator to give
  // "dir".
  std::string folder = prefix.empty() ? "." : prefix.size() == 1 ? prefix : prefix.substr(0, prefix.size() - 1);
  std::vector<std::string> names;
  std::string problem;
  if (!ListFolder(folder, &names, &problem)) {
    *error = folder + ": cannot read the folder (" + problem + ")";
    return false;
  }
  std::string folderReal = RealPath(folder);
  for (const std::string &name : names) {
    if (!GlobMatch(pattern, name) || Excluded(args, name)) continue;
    std::string path = prefix + name;
    FileFacts link, facts;
    // link describes the name itself and facts what it leads to; both are needed to tell a link
    // from its target.
    if (!StatPath(path, false, &link, &problem) || !StatPath(path, true, &facts, &problem)) {
      *error = path + ": " + problem;
      return false;
    }
    if (facts.kind == kFileFolder) {
      *error = path + ": is a folder; the stub's workspace is flat (no sub-folders): give its files by name, or "
                      "leave it out with --exclude";
      return false;
    }
    if (facts.kind != kFileRegular) {
      *error = path + (facts.kind == kFileMissing ? ": a symbolic link that leads nowhere" : ": not a regular file");
      return false;
    }
    // A link whose target resolves inside the listed folder goes in without the option.
    if (link.kind == kFileLink && !args.Has("--follow-symlinks") && !InFolder(RealPath(path), folderReal)) {
      *error = path + ": a symbolic link to " + RealPath(path) + ", outside " + folder +
               "; name the file itself, or give --follow-symlinks";
      return false;
    }
    files->push_back(path);
  }
  return true;
}

bool Expand(const Args &args, const std::string &argument, std::vector<std::string> *files, std::string *error) {
  size_t cut = argument.size();
  while (cut > 0 && !IsPathSeparator(argument[cut - 1])) --cut;
  std::string prefix = argument.substr(0, cut), name = argument.substr(cut);
  if (IsPattern(prefix)) {
    *error = argument + ": a pattern names files in one folder: the stub's workspace is flat";
    return false;
  }
  if (IsPattern(name)) {
    std::string problem = PatternProblem(name);
    if (!problem.empty()) {
      *error = argument + ": " + problem;
      return false;
    }
    size_t before = files->size();
    if (!Matches(args, prefix, name, files, error)) return false;
    // Matches can succeed with nothing added, when every name fails the pattern or is excluded.
    if (files->size() == before) {
      *error = argument + ": matches no file";
      return false;
    }
    return true;
  }
  FileFacts facts;
  std::string problem;
  if (!StatPath(argument, true, &facts, &problem) || facts.kind == kFileMissing) {
    *error = argument + ": no such file or folder";
    return false;
  }
  // "dir/" is listed as given and "dir" with a separator added, so paths come out as "dir/NAME"
  // either way.
  if (facts.kind == kFileFolder) return Matches(args, name.empty() ? argument : argument + "/", "*", files, error);
  files->push_back(argument);
  return true;
}

}  // namespace

bool CollectInputs(const Args &args, int defaultPacker, std::vector<Input> *inputs, std::string *error) {
  // Every --exclude pattern is checked before any folder is listed, so a malformed one is reported
  // even where it would match nothing.
  for (const std::string &pattern : args.Values("--exclude")) {
    std::string problem = PatternProblem(pattern);
    if (!problem.empty()) {
      *error = "--exclude " + pattern + ": " + problem;
      return false;
    }
  }
  for (const std::string &argument : args.positionals) {
    std::vector<std::string> files;
    if (!Expand(args, argument, &files, error)) return false;
    for (const std::string &file : files) inputs->push_back({file, RealPath(file), defaultPacker});
  }
  // Per-file choices, in command-line order: the last one for a file wins. A
  // pattern changes the files given so far whose names match it.
  for (const auto &option : args.options) {
    int store;
    if (option.first == "--zlib") store = kPackerZlib;
    else if (option.first == "--lzma") store = kPackerLzma;
    else if (option.first == "--text") store = kStoreText;
    else continue;
    // A pattern option sees only the inputs present when its turn comes: all positionals, and
    // files added by earlier options.
    if (IsPattern(option.second)) {
      std::string problem = PatternProblem(option.second);
      bool any = false;
      // Matching is by base name, so --lzma '*.dat' sets every given file ending in .dat, whatever
      // its folder; a malformed pattern matches nothing and its problem goes into the error.
      for (Input &input : *inputs)
        if (problem.empty() && GlobMatch(option.second, PathBaseName(input.path))) input.store = store, any = true;
      if (!any) {
        *error = option.first + " " + option.second + ": " + (problem.empty() ? "matches no file given" : problem);
        return false;
      }
      continue;
    }
    // Files are compared by resolved path, so "./a.txt" and "a.txt" are one input; a file not
    // given yet is added with this packer.
    std::string real = RealPath(option.second);
    auto same = std::find_if(inputs->begin(), inputs->end(), [&](const Input &in) { return in.real == real; });
    if (same != inputs->end()) same->store = store;
    else inputs->push_back({option.second, real, store});
  }
  return true;
}

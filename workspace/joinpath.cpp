/*
 * Joins folder and name with one backslash, dropping a trailing quote; a folder that opens with a
 * quote gets one after the name.
 */
#include "workspace/joinpath.h"

WString JoinPath(const WString &folder, const WChar *name) {
  if (folder.empty()) return name ? WString(name) : WString();
  if (!name || !name[0]) return folder;
  WString out = folder;
  if (out.back() == W16('"')) out.pop_back();
  // Colon-led names attach directly.
  if (name[0] == W16(':')) {
    if (!out.empty() && out.back() == W16('\\')) out.pop_back();
  } else if ((out.empty() || out.back() != W16('\\')) && name[0] != W16('\\')) {
    out += W16('\\');
  }
  out += name;
  if (out[0] == W16('"')) out += W16('"');
  return out;
}

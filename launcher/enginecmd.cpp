#include "launcher/engine.h"

namespace {

const WChar kSuffix[] = W16(" /srcpath \"%SRCPATH%\" /sfxname \"%SFXNAME%\"");

}  // namespace

// The user's command line goes in last, so placeholders typed by the user
// reach the engine literally.
WString BuildEngineCommand(const WString &commandTemplate, const WString &sfxName,
                           const WString &sourceFolder, const WString &workspaceFolder,
                           const WString &commandLine) {
  WString text = commandTemplate + kSuffix;
  ExpandPlaceholder(text, W16("%SFXNAME%"), sfxName.c_str());
  ExpandPlaceholder(text, W16("%SRCPATH%"), sourceFolder.c_str());
  ExpandPlaceholder(text, W16("%TMPPATH%"), workspaceFolder.c_str());
  ExpandPlaceholder(text, W16("%CMDLINE%"), commandLine.c_str());
  return text;
}

// An empty placeholder counts as absent: it would match between every
// two characters.
void ExpandPlaceholder(WString &text, const WChar *placeholder, const WChar *value) {
  if (!placeholder || !value || !placeholder[0]) return;
  const WString from = placeholder, to = value;
  if (from == to) return;
  // Text that already holds a value containing its own placeholder is put
  // back first, so it is not expanded a second time.
  if (to.find(from) != WString::npos && text.find(to) != WString::npos) {
    ExpandPlaceholder(text, value, placeholder);
  }
  for (size_t at = text.find(from); at != WString::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

/*
 * Fetches a key's passphrase by the source's prefix. With no source it prompts on the terminal;
 * env: reads a variable and file: the file's first line. pass: and anything else are refused.
 */
#include "tools/passphrase.h"

#include <stdlib.h>

#include "tools/fileio.h"
#include "tools/terminal.h"

namespace {

// "secret\r\n..." gives "secret": the line stops at the first newline and one carriage return
// before it is dropped; an empty file gives an empty passphrase.
std::string FirstLine(const std::vector<uint8_t> &bytes) {
  std::string text(bytes.begin(), bytes.end());
  size_t end = text.find('\n');
  if (end != std::string::npos) text.resize(end);
  if (!text.empty() && text.back() == '\r') text.pop_back();
  return text;
}

}  // namespace

bool ObtainPassphrase(const std::string &source, const std::string &keyPath, std::string *passphrase,
                      std::string *error) {
  if (source.empty()) {
    if (ReadHiddenLine("Passphrase for " + keyPath + ": ", passphrase)) return true;
    *error = keyPath + ": the key is encrypted and there is no terminal to ask on; give --pass env:NAME or --pass file:PATH";
    return false;
  }
  if (source.compare(0, 4, "env:") == 0) {
    const char *value = getenv(source.c_str() + 4);
    // A variable that is set but empty gives an empty passphrase, not an error.
    if (value) {
      *passphrase = value;
      return true;
    }
    *error = "--pass: the environment variable " + source.substr(4) + " is not set";
    return false;
  }
  if (source.compare(0, 5, "file:") == 0) {
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(source.substr(5), &bytes, error)) {
      *error = "--pass: " + *error;
      return false;
    }
    *passphrase = FirstLine(bytes);
    return true;
  }
  if (source.compare(0, 5, "pass:") == 0) {
    *error = "--pass: a passphrase on the command line is visible to every user of this machine; "
             "use env:NAME or file:PATH, or leave --pass out to be asked";
    return false;
  }
  *error = "--pass: expected env:NAME or file:PATH";
  return false;
}

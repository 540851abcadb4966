// Where a key's passphrase comes from, in the forms OpenSSL's -passin takes:
// "env:NAME" (an environment variable) or "file:PATH" (the file's first
// line); without a source, a prompt on the terminal. "pass:TEXT" is refused:
// a command line is visible to every user of the machine.
#pragma once
#include <string>

// keyPath names the key in the prompt. False with *error naming the cause.
bool ObtainPassphrase(const std::string &source, const std::string &keyPath, std::string *passphrase,
                      std::string *error);

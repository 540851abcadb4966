// Running the built sfxtool, and the scratch folders and inputs its tests use.
#pragma once
#include <string>
#include <vector>

#include "tests/layout/installers.h"

struct ToolResult {
  int exit = -1;
  std::string out, err;
};

// Runs sfxtool with args; env entries ("NAME=value") are added for it.
ToolResult RunTool(const std::vector<std::string> &args, const std::vector<std::string> &env = {});
// Runs any program; its output is discarded. Returns the exit code.
int RunProgram(const std::vector<std::string> &argv);

// Whether text contains part; a followed by b.
bool Has(const std::string &text, const std::string &part);
std::vector<std::string> Plus(std::vector<std::string> a, const std::vector<std::string> &b);

// A fresh, empty folder for the running test.
std::string Scratch();
// s as one word for /bin/sh, whatever it holds (paths with spaces).
std::string ShellQuoted(const std::string &s);
void WriteBytes(const std::string &path, const Bytes &bytes);
Bytes ReadBytes(const std::string &path);

// Key pairs made once per run: by sfxtool keygen ("tool") and by openssl
// ("openssl"). Paths of the PEM files.
std::string PrivateKey(const std::string &maker);
std::string PublicKey(const std::string &maker);
SigningKey LoadedKey(const std::string &pem);
// A public key's fingerprint as OpenSSL computes it from the PEM file,
// independently of the tool's own DER encoding; dir holds a scratch file.
std::string OpensslFingerprint(const std::string &publicPem, const std::string &dir);

// A stub, an engine and a folder of product files in dir; returns the pack
// arguments without --output.
std::vector<std::string> SampleInputs(const std::string &dir);

/*
 * Reads the switches by substring search over the command line and, under "/Autorun", cuts out the
 * arguments the copy is given.
 */
#include "launcher/switches.h"

namespace {

const size_t kAutorunLength = 8;  // "/Autorun"

WString AutorunArguments(const WChar *commandLine) {
  const WChar *p = commandLine;
  // Skips eight characters, fewer if the line ends first; e.g. "/Autorun /x" gives " /x".
  for (size_t i = 0; i < kAutorunLength && *p; ++i) ++p;
  while (*p && *p != W16(' ')) ++p;
  return WString(p);
}

}  // namespace

StubOptions ParseSwitches(const WChar *commandLine) {
  const WString line(commandLine);
  auto has = [&line](const WChar *name) { return line.find(name) != WString::npos; };
  StubOptions options;
  options.silent = has(W16("/silent")) || has(W16("/verysilent"));
  options.oem = has(W16("/oem"));
  options.msi = has(W16("/msi"));
  options.autorun = has(W16("/Autorun"));
  if (options.autorun) options.autorunArguments = AutorunArguments(commandLine);
  return options;
}

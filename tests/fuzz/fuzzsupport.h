// What the fuzz targets share: inputs that the code under test reads by path
// go through a scratch file, and one fixed test key signs inputs for the
// targets that must get past the signature check.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <memory>

#include "archive/keytable.h"
#include "common/wide.h"
#include "writer/signingkey.h"

// Writes the bytes to this process's scratch file and returns its path.
WString ScratchFile(const uint8_t *data, size_t size);

// The test-only key (tests/fuzz/fuzzkey.pem), loaded on first use, and a key
// table with it in slot 0 and the other slots empty.
const SigningKey &FuzzKey();
const KeyRecord *FuzzKeyTable();

// A copy of the input in a block of exactly its size, so that AddressSanitizer
// sees any read past its end (libFuzzer's own buffer may be larger).
std::unique_ptr<uint8_t[]> ExactCopy(const uint8_t *data, size_t size);

// Stops the run as a finding when an outcome breaks what callers rely on.
#define FUZZ_REQUIRE(condition) \
  do {                          \
    if (!(condition)) __builtin_trap(); \
  } while (0)

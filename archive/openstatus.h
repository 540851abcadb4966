// What opening an installer found: the check that refused it (one status
// for every refusal, so that a caller explains it without running the
// checks again) and the facts the checks found on the way.
#pragma once
#include <stdint.h>

#include "archive/countersign.h"

enum OpenStatus {
  kOpened = 0,
  kOpenCannotOpen,             // the file did not open (osError)
  kOpenKeyTableUnreadable,     // the stub's own key table does not read (keyTable, archive/keysection.h)
  kOpenNoTrailer,              // no signature trailer closes the file
  kOpenClosingRefused,         // closed by a kind of trailer this build does not run (kind)
  kOpenBadSignature,           // no trusted key verifies the signature, or the digest does not match
  kOpenReadFailed,             // the check could not read the file, or had no memory for it (osError)
  kOpenBadCountersignature,    // the countersignature it requires did not verify (countersign)
  kOpenNoSelfExtractTrailer,   // the signed data does not end with a self-extract trailer (end)
  kOpenDirectoryDamaged,       // the directory's offset or package is bad, or an entry pointer is malformed
  kOpenEnginePointerBad,       // the engine pointer (CMDP) is not 8 bytes
  kOpenModeNotExtract,         // the last MODE chunk is not "extract"
  kOpenUnsafeName,             // an entry name could leave the destination folder
  kOpenOutOfMemory,            // no memory for the directory's texts or entries
};

// Set as the checks go: each stays at its initial value until its check ran.
struct OpenFacts {
  int kind = -1;                                  // the closing trailer's kind (archive/trailersearch.h)
  uint32_t dataEnd = 0;                           // where the data it signs ends
  int64_t end = -1;                               // where the self-extract trailer ends
  int keySlot = -1;                               // the DSA key slot that verified; -1 for a digest
  CountersignResult countersign = kCountersignMissing;
  int countersignSlot = -1;                       // the P-256 key that verified it
  int osError = 0;                                // the Win32 code of a failed open or read
  int keyTable = 0;                               // the key table's status when it did not read
};

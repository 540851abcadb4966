// What a stub accepts, fixed when it is compiled, never read from its file:
// which closing trailers run, and which key slots each signed kind tries,
// in order. The stub and the tool both compile this description.
#pragma once
#include "archive/format.h"
#include "archive/trailersearch.h"

enum ClosingBits : unsigned { kRunsBinary = 1, kRunsDigest = 2, kRequiresCountersignature = 4 };
// A release stub runs signed archives only; a development one (built with
// SFX_ALLOW_DIGEST_TRAILER) also those closed by an unsigned digest.
inline constexpr unsigned kReleaseClosings = kRunsBinary;
inline constexpr unsigned kDevelopmentClosings = kRunsBinary | kRunsDigest;
// A stub requires a binary closing to carry a countersignature by one of
// its P-256 keys (archive/countersign.h), unless it was built with
// SFX_COUNTERSIGN=OFF (for archives of other writers). The unsigned digest
// closing of development stubs carries none.
#ifdef SFX_ALLOW_DIGEST_TRAILER
inline constexpr unsigned kBuildRuns = kDevelopmentClosings;
#else
inline constexpr unsigned kBuildRuns = kReleaseClosings;
#endif
#ifdef SFX_COUNTERSIGN_OPTIONAL
inline constexpr unsigned kBuildClosings = kBuildRuns;
#else
inline constexpr unsigned kBuildClosings = kBuildRuns | kRequiresCountersignature;
#endif

inline constexpr int kBinaryKindSlots[] = {1, 0, 2};
inline constexpr int kTextKindSlots[] = {1, 3, 0, 2};

// Whether a stub with these closings runs an archive closed by a trailer of
// kind (archive/trailersearch.h) once that trailer checks out.
constexpr bool ClosingRuns(int kind, unsigned closings) {
  return (kind == kTrailerBinary && (closings & kRunsBinary)) ||
         (kind == kTrailerTextDigest && (closings & kRunsDigest));
}

// Whether the stub tries slot for a signature trailer of kind.
constexpr bool SlotTriedFor(int kind, int slot) {
  if (kind == kTrailerBinary) {
    for (int tried : kBinaryKindSlots)
      if (tried == slot) return true;
  } else if (kind == kTrailerTextSignature) {
    for (int tried : kTextKindSlots)
      if (tried == slot) return true;
  }
  return false;
}

// The installer writer: what it refuses, and that it is reproducible.
#include <gtest/gtest.h>

#include "archive/unpack.h"
#include "archive/signature.h"
#include "common/status.h"
#include "tests/layout/installers.h"

namespace {

TEST(WriteInstaller, RefusesNamesTheStubCannotUse) {
  struct Row {
    const char *name;
    const char *problem;  // nullptr: accepted
  };
  const Row rows[] = {
      {"data1.cab", nullptr},
      {"caf\xE9.txt", nullptr},
      {"A.CAB", "two files"},  // the sample has a.cab; Windows folds case
      {"", "empty"},
      {"..", "dot"},
      {"sub\\file.txt", "character"},
      {"sub/file.txt", "character"},
      {"C:file.txt", "character"},
      {"tab\there", "control"},
      {"trailing.", "dot"},
      {"trailing ", "space"},
      {"setup.ovr", "stub writes"},
      {"SETUPUI.DLL", "stub writes"},
      {"quarn.setup", "stub writes"},
      {"nul.txt", "device"},
      {"COM1", "device"},
      {"engine.exe", "two files"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    InstallerPlan plan = SamplePlan();
    plan.files.push_back({row.name, Bytes{1, 2, 3}, kPackerZlib, 0});
    Bytes out;
    std::string error;
    int status = WriteInstaller(plan, TrustedKey(), &out, &error);
    if (!row.problem) {
      EXPECT_EQ(status, kOk) << error;
    } else {
      EXPECT_EQ(status, kErrInvalidParameter);
      EXPECT_NE(error.find(row.problem), std::string::npos) << error;
    }
  }
}

TEST(WriteInstaller, RefusesAnEngineStoredAsText) {
  InstallerPlan plan = SamplePlan();
  plan.engine.store = kStoreText;
  Bytes out;
  std::string error;
  EXPECT_EQ(WriteInstaller(plan, TrustedKey(), &out, &error), kErrInvalidParameter);
}

// Signatures included: k comes from the key and the digest.
TEST(WriteInstaller, SameInputsGiveTheSameBytes) {
  InstallerPlan plan = SamplePlan();
  Bytes first = Written(plan), second = Written(plan);
  EXPECT_TRUE(first == second);
  plan.files[0].time += 1;
  EXPECT_FALSE(Written(plan) == first);
}

// A later code signature rewrites the image's checksum and certificate
// entry: the writer writes them zero, and copies every other byte.
TEST(WriteInstaller, ClearsTheImagesCodeSigningFields) {
  InstallerPlan plan = SamplePlan();
  plan.stub = PeStub(0x300, 0x1234567);
  Bytes out = Written(plan);
  ASSERT_GT(out.size(), plan.stub.size());
  Bytes image(out.begin(), out.begin() + plan.stub.size()), expected = plan.stub;
  for (size_t i = 0; i < 4; ++i) expected[kPeStubChecksum + i] = 0;
  for (size_t i = 0; i < 8; ++i) expected[kPeStubCertificateEntry + i] = 0;
  EXPECT_TRUE(image == expected);

  // Not a PE image: copied as it is.
  plan.stub = Bytes(600, 0x5A);
  out = Written(plan);
  EXPECT_TRUE(std::equal(plan.stub.begin(), plan.stub.end(), out.begin()));
}

}  // namespace

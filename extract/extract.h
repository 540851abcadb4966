// Writing the archive's contents into the workspace.
#pragma once
#include "archive/sfxarchive.h"
#include "common/wide.h"

// Unpacks the main-executable package to path ("setup.ovr").
int ExtractMainExe(CSfxArchive &archive, const WChar *path);
// Writes every entry unchanged into folder, with its time, reporting progress.
int ExtractFiles(CSfxArchive &archive, const WChar *folder);
int ExtractFile(const SfxEntry &entry, CSfxArchive &archive, const WChar *folder);

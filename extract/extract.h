// Writing the archive's contents into the workspace.
#pragma once
#include "archive/sfxarchive.h"
#include "common/wide.h"
#include "extract/progress.h"

// Unpacks the main-executable package to path ("setup.ovr"), or writes the
// bytes the open unpacked already (archive.mainExeBytes). 0; 1006 when the
// package does not unpack; 82 when the file cannot be made or written.
int ExtractMainExe(CSfxArchive &archive, const WChar *path);
// The same for the package stored at offset..offset+length of the archive's
// file (its trailer may follow inside the region).
int UnpackRegion(CSfxArchive &archive, uint32_t offset, uint32_t length, const WChar *path);
// Copies the stored bytes at offset..offset+length to path, as ExtractFiles
// writes an entry (no time set). 0; 1006 for an offset the file layer cannot
// reach; 8 when no copy buffer can be had; else the output file's Win32 error.
int CopyRegion(CSfxArchive &archive, uint32_t offset, uint32_t length, const WChar *path);
// Writes every entry unchanged into folder, with its time. progress, when
// given, first gets the bytes of all entries, then each entry's once it is
// written. 0; 1006 for an offset the file layer cannot reach; 8 when no copy
// buffer can be had; else the output file's Win32 error.
int ExtractFiles(CSfxArchive &archive, const WChar *folder, ExtractProgress *progress = nullptr);

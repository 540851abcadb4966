// The installer's version resource (what Explorer's Details tab shows). The
// stub carries a fixed-size one (kVersionInfoCapacity bytes, type 16, id
// SFX_VERSION_ID) that pack rewrites in place, so no resource section is ever rebuilt.
#pragma once
#include <stdint.h>
#include <string>
#include <vector>

#include "archive/datasource.h"
#include "res/stubids.h"

enum { kVersionInfoCapacity = 960, kVersionResourceId = SFX_VERSION_ID };

// UTF-8 texts; an empty one is written empty. version: up to four numbers
// 0..65535 separated by dots ("2.1.300"), also the fixed file and product
// version.
struct VersionFields {
  std::string productName, productVersion, company, description, copyright;
};

// The resource's data (VS_VERSIONINFO, US English, Unicode), zero-padded
// to kVersionInfoCapacity. False with *error when a version is malformed or
// the texts do not fit (the message says by how much).
bool BuildVersionInfo(const VersionFields &fields, std::vector<uint8_t> *data, std::string *error);

// Where the version resource's data lies in a PE32 image: file offset and
// size. False with *error when the image has none.
bool FindVersionResource(DataSource &image, uint32_t *offset, uint32_t *length, std::string *error);
// The texts of a version resource's data (its first string table); false
// when the data is no version tree. Texts it lacks come out empty.
bool ParseVersionInfo(const std::vector<uint8_t> &data, VersionFields *fields);

// Rewrites the version resource of a stub image in place.
bool FillVersionResource(std::vector<uint8_t> *image, const VersionFields &fields, std::string *error);

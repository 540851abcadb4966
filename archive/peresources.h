// A PE image's resources, found through its resource directory (data
// directory 2) by type and numeric id: where a resource's bytes lie in the
// file. Named entries are passed over: the stub's resources are numbered.
#pragma once
#include <stdint.h>

#include "archive/datasource.h"
#include "archive/pefields.h"

enum { kResourceIcon = 3, kResourceIconGroup = 14, kResourceVersion = 16 };
// As an id: the first numbered resource of the type.
enum : uint32_t { kFirstResourceId = 0xFFFFFFFFu };

struct PeResource {
  uint32_t id;      // the resource's id (the one found when kFirstResourceId was asked for)
  uint32_t offset;  // file offset of its data
  uint32_t size;
};

// The first language of resource id of type; false when the image has none,
// or when its directory or data lie outside the sections' raw data.
bool FindPeResource(DataSource &file, const PeLayout &layout, uint32_t type, uint32_t id, PeResource *found);

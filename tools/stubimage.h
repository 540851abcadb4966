// What a stub's image holds beside its key table, read through the one PE
// reader (archive/pefields.h): its build date, its icon, its version
// resource and its certificate-table entry. Nothing is found by a section's
// name.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "archive/datasource.h"
#include "archive/pefields.h"
#include "writer/versioninfo.h"

// The build date text the stub's build-age rule reads ("Mmm dd yyyy"): the
// text behind the one copy of its magic in the image. False when there is
// no copy, more than one, or no date text behind it.
bool ReadStubBuildDate(DataSource &file, const PeLayout &layout, std::string *text);

// A civil date; AddDays counts in whole days of the proleptic Gregorian
// calendar.
struct CivilDate {
  int year, month, day;  // month 1 to 12
};
CivilDate AddDays(CivilDate date, int days);
std::string IsoDate(CivilDate date);  // "2026-12-13"

// The image's first icon group as the .ico file it was made from: the
// directory with offsets, then each image in the group's order. False when
// there is no icon group or one of its images is missing.
bool ReadStubIcon(DataSource &file, const PeLayout &layout, std::vector<uint8_t> *ico, int *images);

// The image's version resource's texts; false when it has none that parses.
bool ReadStubVersion(DataSource &file, VersionFields *fields);

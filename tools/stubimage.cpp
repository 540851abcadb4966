/*
 * Reads parts of a stub's PE image. The build date is found by scanning the whole image in
 * overlapping chunks for its one magic copy. The first icon group is rebuilt into .ico bytes from
 * its group directory and the separate icon resources it names. The version resource's texts are
 * also read. AddDays and IsoDate do calendar arithmetic through day counts since 1970.
 */
#include "tools/stubimage.h"

#include <stdio.h>
#include <string.h>

#include "archive/format.h"
#include "archive/peresources.h"
#include "common/datetext.h"

namespace {

const uint32_t kScanChunk = 64 * 1024;
// An icon group's header and entry (the .ico file's entry has an offset
// where the group's has a 16-bit id).
const uint32_t kIconDirSize = 6, kGroupEntrySize = 14, kFileEntrySize = 16;
// A stub's icon is a few KB; a group claiming more is not read.
const uint32_t kMostIconBytes = 4u << 20;

// Lowest byte first: PutLe(out, 0x1234, 4) appends 34 12 00 00.
void PutLe(std::vector<uint8_t> *out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(uint8_t(value >> (8 * i)));
}

// Days since 1970-01-01 of a civil date, and back (Howard Hinnant's
// algorithms).
long long DaysFromCivil(CivilDate d) {
  // Years are counted from March so that a leap day falls last. For 1970-01-01, y=1969, era 4, yoe
  // 369, doy 306 and doe 135080, giving 584388+135080-719468 = 0.
  int y = d.year - (d.month <= 2);
  long long era = (y >= 0 ? y : y - 399) / 400;
  unsigned yoe = unsigned(y - era * 400);
  unsigned doy = unsigned((153 * (d.month + (d.month > 2 ? -3 : 9)) + 2) / 5 + d.day - 1);
  unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + (long long)doe - 719468;
}

// Inverse of DaysFromCivil on the same March-based eras of 146097 days; for z=0 it gives 1970, 1,
// 1.
CivilDate CivilFromDays(long long z) {
  z += 719468;
  long long era = (z >= 0 ? z : z - 146096) / 146097;
  unsigned doe = unsigned(z - era * 146097);
  unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  unsigned mp = (5 * doy + 2) / 153;
  int month = int(mp < 10 ? mp + 3 : mp - 9);
  return {int(yoe + era * 400 + (month <= 2)), month, int(doy - (153 * mp + 2) / 5 + 1)};
}

}  // namespace

bool ReadStubBuildDate(DataSource &file, const PeLayout &layout, std::string *text) {
  const char *magic = SFX_BUILD_DATE_MAGIC;
  // keep is one byte short of the magic, so no whole copy fits in the overlap and none is counted
  // twice.
  const uint32_t end = PeImageEnd(file, layout), keep = kBuildDateMagicSize - 1;
  std::vector<uint8_t> buffer(kScanChunk + keep);
  int copies = 0;
  uint32_t found = 0;
  for (uint32_t at = 0; at < end;) {
    // The last chunk is shorter: only the bytes up to the image's end are read.
    uint32_t count = end - at < buffer.size() ? end - at : uint32_t(buffer.size());
    if (file.ReadAt(at, buffer.data(), count) != 0) return false;
    for (uint32_t i = 0; i + kBuildDateMagicSize <= count; ++i)
      if (buffer[i] == uint8_t(magic[0]) && memcmp(&buffer[i], magic, kBuildDateMagicSize) == 0) {
        found = at + i;
        ++copies;
      }
    // Stops after the chunk that reaches the end, or when a chunk is too short to move past the
    // overlap.
    if (count <= keep || at + count >= end) break;
    at += count - keep;  // a copy across two chunks is seen whole in the second
  }
  char date[kBuildDateTextSize];
  int year, month, day;
  // Exactly one copy is required; the text behind it must end in a NUL within its fixed size and
  // parse as a date.
  if (copies != 1 || file.ReadAt(uint64_t(found) + kBuildDateMagicSize, date, sizeof date) != 0 ||
      date[sizeof date - 1] != 0 || !ParseDateText(date, &year, &month, &day))
    return false;
  *text = date;
  return true;
}

CivilDate AddDays(CivilDate date, int days) { return CivilFromDays(DaysFromCivil(date) + days); }

std::string IsoDate(CivilDate date) {
  char text[16];
  snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
  return text;
}

bool ReadStubIcon(DataSource &file, const PeLayout &layout, std::vector<uint8_t> *ico, int *images) {
  PeResource group;
  // A group shorter than its 6-byte header or larger than the cap is not read.
  if (!FindPeResource(file, layout, kResourceIconGroup, kFirstResourceId, &group) || group.size < kIconDirSize ||
      group.size > kMostIconBytes)
    return false;
  std::vector<uint8_t> dir(group.size);
  if (file.ReadAt(group.offset, dir.data(), group.size) != 0) return false;
  // Bytes 4 and 5 of the directory hold its entry count, little-endian.
  uint32_t count = uint32_t(dir[4]) | uint32_t(dir[5]) << 8;
  // The group must hold every 14-byte entry that it claims.
  if (count == 0 || group.size < kIconDirSize + uint64_t(count) * kGroupEntrySize) return false;
  std::vector<PeResource> parts(count);
  // total is the .ico's final size: header, 16 bytes per entry, then every image. It is checked
  // against the cap before anything is copied.
  uint64_t total = kIconDirSize + uint64_t(count) * kFileEntrySize;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t *entry = &dir[kIconDirSize + i * kGroupEntrySize];
    // The last two bytes of a group entry are the id of the icon resource holding that image.
    uint32_t id = uint32_t(entry[12]) | uint32_t(entry[13]) << 8;
    if (!FindPeResource(file, layout, kResourceIcon, id, &parts[i])) return false;
    total += parts[i].size;
  }
  if (total > kMostIconBytes) return false;
  ico->assign(dir.begin(), dir.begin() + kIconDirSize);
  // Images follow the directory. With two images of 1000 and 2000 bytes, their offsets are 6+32 =
  // 38 and 1038.
  uint32_t at = uint32_t(kIconDirSize + count * kFileEntrySize);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t *entry = &dir[kIconDirSize + i * kGroupEntrySize];
    // Width, height, colours, reserved, planes, bits: as the group has them;
    // the size is the image's own.
    ico->insert(ico->end(), entry, entry + 8);
    // The 4-byte size and 4-byte file offset take the place of the group's size and 2-byte id,
    // making the entry 16 bytes.
    PutLe(ico, parts[i].size, 4);
    PutLe(ico, at, 4);
    at += parts[i].size;
  }
  for (const PeResource &part : parts) {
    size_t from = ico->size();
    ico->resize(from + part.size);
    // Images are appended in the group's order, matching the offsets written above.
    if (file.ReadAt(part.offset, &(*ico)[from], part.size) != 0) return false;
  }
  *images = int(count);
  return true;
}

bool ReadStubVersion(DataSource &file, VersionFields *fields) {
  uint32_t offset, length;
  std::string ignored;
  // A length over kVersionInfoCapacity * 16 is refused before any buffer is allocated.
  if (!FindVersionResource(file, &offset, &length, &ignored) || length > kVersionInfoCapacity * 16) return false;
  std::vector<uint8_t> data(length);
  return file.ReadAt(offset, data.data(), length) == 0 && ParseVersionInfo(data, fields);
}

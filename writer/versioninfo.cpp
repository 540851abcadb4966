#include "writer/versioninfo.h"

#include <stdlib.h>
#include <string.h>

#include "common/utf8.h"

namespace {

void Put16(std::vector<uint8_t> *out, uint32_t v) {
  out->push_back(uint8_t(v));
  out->push_back(uint8_t(v >> 8));
}

void Put32(std::vector<uint8_t> *out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

void Align4(std::vector<uint8_t> *out) {
  while (out->size() % 4) out->push_back(0);
}

uint32_t Le(const uint8_t *p, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// UTF-16LE with the closing zero.
std::vector<uint8_t> Utf16z(const std::string &ascii) {
  std::vector<uint8_t> out;
  for (char c : ascii) Put16(&out, uint8_t(c));
  Put16(&out, 0);
  return out;
}

// One node of the version tree: wLength, wValueLength, wType, the key, the
// value, the children, each part on a 4-byte boundary. valueLength counts
// WCHARs for text (type 1), bytes for binary (type 0).
std::vector<uint8_t> Node(const std::string &key, const std::vector<uint8_t> &value, uint32_t valueLength, int type,
                          const std::vector<std::vector<uint8_t>> &children) {
  std::vector<uint8_t> out(6, 0);
  std::vector<uint8_t> name = Utf16z(key);
  out.insert(out.end(), name.begin(), name.end());
  Align4(&out);
  out.insert(out.end(), value.begin(), value.end());
  for (const auto &child : children) {
    Align4(&out);
    out.insert(out.end(), child.begin(), child.end());
  }
  out[0] = uint8_t(out.size()), out[1] = uint8_t(out.size() >> 8);
  out[2] = uint8_t(valueLength), out[3] = uint8_t(valueLength >> 8);
  out[4] = uint8_t(type), out[5] = 0;
  return out;
}

std::vector<uint8_t> TextNode(const std::string &key, const std::string &utf8) {
  std::vector<uint8_t> value;
  WString wide = Utf8ToWide(utf8.c_str());
  for (WChar c : wide) Put16(&value, uint16_t(c));
  Put16(&value, 0);
  return Node(key, value, uint32_t(wide.size() + 1), 1, {});
}

bool ParseVersion(const std::string &text, uint16_t parts[4]) {
  int count = 0;
  size_t start = 0;
  memset(parts, 0, 4 * sizeof parts[0]);
  if (text.empty()) return true;
  while (count < 4) {
    size_t end = text.find('.', start);
    std::string part = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (part.empty() || part.size() > 5 || part.find_first_not_of("0123456789") != std::string::npos) return false;
    unsigned long v = strtoul(part.c_str(), nullptr, 10);
    if (v > 65535) return false;
    parts[count++] = uint16_t(v);
    if (end == std::string::npos) return true;
    start = end + 1;
  }
  return false;
}

const char *const kStringKeys[] = {"CompanyName", "FileDescription", "FileVersion", "LegalCopyright", "ProductName",
                                   "ProductVersion"};

}  // namespace

bool BuildVersionInfo(const VersionFields &fields, std::vector<uint8_t> *data, std::string *error) {
  uint16_t v[4];
  if (!ParseVersion(fields.productVersion, v)) {
    *error = "--product-version: '" + fields.productVersion + "' is not up to four numbers 0 to 65535 (2.1.300)";
    return false;
  }
  for (const std::string *text : {&fields.productName, &fields.productVersion, &fields.company, &fields.description,
                                  &fields.copyright})
    if (text->find('\0') != std::string::npos || WideToUtf8(Utf8ToWide(text->c_str()).c_str()) != *text) {
      *error = "'" + *text + "': a version text must be UTF-8";
      return false;
    }
  std::vector<uint8_t> fixed;
  for (uint32_t word : {0xFEEF04BDu, 0x00010000u, uint32_t(v[0]) << 16 | v[1], uint32_t(v[2]) << 16 | v[3],
                        uint32_t(v[0]) << 16 | v[1], uint32_t(v[2]) << 16 | v[3], 0x3Fu, 0u,
                        0x40004u /* VOS_NT_WINDOWS32 */, 1u /* VFT_APP */, 0u, 0u, 0u})
    Put32(&fixed, word);
  const std::string values[] = {fields.company, fields.description, fields.productVersion, fields.copyright,
                                fields.productName, fields.productVersion};
  std::vector<std::vector<uint8_t>> strings;
  for (size_t i = 0; i < 6; ++i) strings.push_back(TextNode(kStringKeys[i], values[i]));
  std::vector<uint8_t> translation;
  Put16(&translation, 0x0409);
  Put16(&translation, 1200);
  std::vector<uint8_t> root = Node(
      "VS_VERSION_INFO", fixed, uint32_t(fixed.size()), 0,
      {Node("StringFileInfo", {}, 0, 1, {Node("040904B0", {}, 0, 1, strings)}),
       Node("VarFileInfo", {}, 0, 1, {Node("Translation", translation, uint32_t(translation.size()), 0, {})})});
  if (root.size() > kVersionInfoCapacity) {
    *error = "the version texts take " + std::to_string(root.size()) + " bytes; the stub has room for " +
             std::to_string(int(kVersionInfoCapacity)) + ": shorten them by " +
             std::to_string(root.size() - kVersionInfoCapacity) + " bytes (2 a character)";
    return false;
  }
  root.resize(kVersionInfoCapacity, 0);
  *data = root;
  return true;
}

bool FindVersionResource(const uint8_t *image, size_t size, uint32_t *offset, uint32_t *length, std::string *error) {
  *error = "the stub has no version resource to fill (it was built before branding existed)";
  auto fits = [&](uint64_t at, uint64_t n) { return at + n <= size; };
  if (!fits(0, 64) || image[0] != 'M' || image[1] != 'Z') return false;
  uint32_t pe = Le(image + 60, 4);
  if (!fits(pe, 24 + 96 + 8 * 3) || memcmp(image + pe, "PE\0\0", 4) != 0 || Le(image + pe + 24, 2) != 0x10B)
    return false;
  uint32_t sections = Le(image + pe + 6, 2), optionalSize = Le(image + pe + 20, 2);
  if (optionalSize < 96 + 8 * 3 || Le(image + pe + 24 + 92, 4) < 3) return false;
  uint32_t table = pe + 24 + optionalSize;
  if (!fits(table, uint64_t(sections) * 40)) return false;
  // A virtual address to a file offset, for n bytes inside one section's raw data.
  auto fileAt = [&](uint32_t rva, uint32_t n, uint32_t *at) {
    for (uint32_t i = 0; i < sections; ++i) {
      const uint8_t *h = image + table + i * 40;
      uint32_t va = Le(h + 12, 4), raw = Le(h + 16, 4), rawAt = Le(h + 20, 4);
      if (rva >= va && uint64_t(rva) + n <= uint64_t(va) + raw && fits(uint64_t(rawAt) + (rva - va), n)) {
        *at = rawAt + (rva - va);
        return true;
      }
    }
    return false;
  };
  uint32_t rsrcRva = Le(image + pe + 24 + 96 + 16, 4), dir = 0;
  if (rsrcRva == 0 || !fileAt(rsrcRva, 16, &dir)) return false;
  uint32_t root = dir;
  // Type 16, then id 1, then the first language: each level a directory
  // whose entries follow its 16-byte header.
  const uint32_t wanted[] = {16, 1, 0xFFFFFFFF};
  for (uint32_t want : wanted) {
    uint32_t entries = Le(image + dir + 12, 2) + Le(image + dir + 14, 2), next = 0;
    bool found = false;
    for (uint32_t i = 0; i < entries && !found; ++i) {
      uint32_t entry = 0;
      if (!fileAt(rsrcRva + (dir - root) + 16 + i * 8, 8, &entry)) return false;
      uint32_t name = Le(image + entry, 4), target = Le(image + entry + 4, 4);
      if (want != 0xFFFFFFFF && name != want) continue;
      bool isDir = target & 0x80000000u;
      if ((want != 0xFFFFFFFF) != isDir) return false;
      if (!fileAt(rsrcRva + (target & 0x7FFFFFFFu), 16, &next)) return false;
      found = true;
    }
    if (!found) return false;
    dir = next;
  }
  uint32_t dataRva = Le(image + dir, 4), dataSize = Le(image + dir + 4, 4), at = 0;
  if (!fileAt(dataRva, dataSize, &at)) return false;
  *offset = at;
  *length = dataSize;
  return true;
}

bool FillVersionResource(std::vector<uint8_t> *image, const VersionFields &fields, std::string *error) {
  uint32_t offset = 0, length = 0;
  if (!FindVersionResource(image->data(), image->size(), &offset, &length, error)) return false;
  if (length != kVersionInfoCapacity) {
    *error = "the stub's version resource is " + std::to_string(length) + " bytes, not the " +
             std::to_string(int(kVersionInfoCapacity)) + " that pack fills";
    return false;
  }
  std::vector<uint8_t> data;
  if (!BuildVersionInfo(fields, &data, error)) return false;
  memcpy(image->data() + offset, data.data(), data.size());
  return true;
}

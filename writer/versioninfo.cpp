/*
 * Builds, finds, parses and rewrites the stub's version resource. BuildVersionInfo checks the
 * fields, assembles a VS_VERSIONINFO tree bottom-up with Node, and pads it to
 * kVersionInfoCapacity. FindVersionResource locates the slot in a PE32 image, and
 * FillVersionResource overwrites it in place only when its size is exactly that capacity.
 * ParseVersionInfo walks the same layout back with ReadNode to recover the texts.
 */
#include "writer/versioninfo.h"

#include <stdlib.h>
#include <string.h>

#include "archive/peresources.h"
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
  // Little-endian read of 1 to 4 bytes: 34 12 gives 0x1234.
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// UTF-16LE with the closing zero.
std::vector<uint8_t> Utf16z(const std::string &ascii) {
  std::vector<uint8_t> out;
  // Each char is widened by zero-extending its byte, which is right only for ASCII; the keys
  // passed here are fixed ASCII names.
  for (char c : ascii) Put16(&out, uint8_t(c));
  Put16(&out, 0);
  return out;
}

// One node of the version tree: wLength, wValueLength, wType, the key, the
// value, the children, each part on a 4-byte boundary. valueLength counts
// WCHARs for text (type 1), bytes for binary (type 0).
std::vector<uint8_t> Node(const std::string &key, const std::vector<uint8_t> &value, uint32_t valueLength, int type,
                          const std::vector<std::vector<uint8_t>> &children) {
  // The six header bytes are filled last, because wLength must cover the key, the value and all
  // children. The node's own end is not padded; the parent aligns before each child. Example:
  // "Translation" with its zero takes 24 bytes, 6 + 24 = 30 aligns to 32, and the 4-byte value
  // gives wLength 36.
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
  // The length counts WCHARs including the zero: "abc" gives 4, over 8 bytes.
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
    // Each part is 1 to 5 digits, and an empty part rejects a leading, doubled or trailing dot.
    // Example: "2.1.300" gives {2, 1, 300, 0}.
    if (part.empty() || part.size() > 5 || part.find_first_not_of("0123456789") != std::string::npos) return false;
    unsigned long v = strtoul(part.c_str(), nullptr, 10);
    if (v > 65535) return false;
    parts[count++] = uint16_t(v);
    if (end == std::string::npos) return true;
    start = end + 1;
  }
  // Reached only when text remains after the fourth part's dot, as in "1.2.3.4.5".
  return false;
}

// Indexed together with values[] in BuildVersionInfo, so the two orders must match.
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
  // File and product version get the same numbers, high part first: 2.1.300 gives 0x00020001, then
  // 0x012C0000.
  for (uint32_t word : {0xFEEF04BDu, 0x00010000u, uint32_t(v[0]) << 16 | v[1], uint32_t(v[2]) << 16 | v[3],
                        uint32_t(v[0]) << 16 | v[1], uint32_t(v[2]) << 16 | v[3], 0x3Fu, 0u,
                        0x40004u /* VOS_NT_WINDOWS32 */, 1u /* VFT_APP */, 0u, 0u, 0u})
    Put32(&fixed, word);
  const std::string values[] = {fields.company, fields.description, fields.productVersion, fields.copyright,
                                fields.productName, fields.productVersion};
  std::vector<std::vector<uint8_t>> strings;
  for (size_t i = 0; i < 6; ++i) strings.push_back(TextNode(kStringKeys[i], values[i]));
  std::vector<uint8_t> translation;
  // Language 0x0409 and code page 1200 (0x04B0) match the string table key 040904B0.
  Put16(&translation, 0x0409);
  Put16(&translation, 1200);
  std::vector<uint8_t> root = Node(
      "VS_VERSION_INFO", fixed, uint32_t(fixed.size()), 0,
      {Node("StringFileInfo", {}, 0, 1, {Node("040904B0", {}, 0, 1, strings)}),
       Node("VarFileInfo", {}, 0, 1, {Node("Translation", translation, uint32_t(translation.size()), 0, {})})});
  // Node headers hold 16-bit lengths; this capacity check keeps every length well inside that
  // range.
  if (root.size() > kVersionInfoCapacity) {
    *error = "the version texts take " + std::to_string(root.size()) + " bytes; the stub has room for " +
             std::to_string(int(kVersionInfoCapacity)) + ": shorten them by " +
             std::to_string(root.size() - kVersionInfoCapacity) + " bytes (2 a character)";
    return false;
  }
  // Padded to exactly the capacity, because FillVersionResource copies the whole vector into a
  // slot of that size.
  root.resize(kVersionInfoCapacity, 0);
  *data = root;
  return true;
}

bool FindVersionResource(DataSource &image, uint32_t *offset, uint32_t *length, std::string *error) {
  *error = "the stub has no version resource to fill (it was built before branding existed)";
  PeLayout layout;
  PeResource found;
  if (!ReadPeLayout(image, &layout) || !layout.program || !layout.pe32 ||
      !FindPeResource(image, layout, kResourceVersion, kVersionResourceId, &found))
    return false;
  *offset = found.offset;
  *length = found.size;
  return true;
}

namespace {

// One node of the version tree at at, within end: its key, where its value
// and children lie.
struct VersionNode {
  std::string key;
  size_t value, valueBytes, children, end;
};

bool ReadNode(const std::vector<uint8_t> &data, size_t at, size_t end, VersionNode *node) {
  if (at + 6 > end) return false;
  size_t length = Le(&data[at], 2), valueLength = Le(&data[at + 2], 2), type = Le(&data[at + 4], 2);
  // Requiring at least 6 bytes makes each sibling step move forward, and the node must lie inside
  // its parent.
  if (length < 6 || at + length > end) return false;
  node->end = at + length;
  node->key.clear();
  size_t p = at + 6;
  for (; p + 2 <= node->end && Le(&data[p], 2) != 0; p += 2) node->key += char(data[p]);
  // Skips the key's zero WCHAR and rounds up to 4: a terminator at 36 gives 38, then 40.
  p = (p + 2 + 3) & ~size_t(3);
  node->value = p;
  // Text values count WCHARs, so their byte size is twice valueLength.
  node->valueBytes = type == 1 ? valueLength * 2 : valueLength;
  if (node->value > node->end || node->valueBytes > node->end - node->value) return false;
  node->children = (node->value + node->valueBytes + 3) & ~size_t(3);
  return true;
}

// UTF-16LE up to its zero (or the end) as UTF-8.
std::string TextAt(const std::vector<uint8_t> &data, size_t at, size_t bytes) {
  WString wide;
  // Stops at a zero WCHAR or at the value's end, whichever comes first.
  for (size_t i = 0; i + 2 <= bytes && Le(&data[at + i], 2) != 0; i += 2) wide += WChar(Le(&data[at + i], 2));
  return WideToUtf8(wide.c_str());
}

}  // namespace

bool ParseVersionInfo(const std::vector<uint8_t> &data, VersionFields *fields) {
  *fields = VersionFields();
  VersionNode root;
  if (!ReadNode(data, 0, data.size(), &root) || root.key != "VS_VERSION_INFO") return false;
  for (size_t at = root.children; at < root.end;) {
    VersionNode info;
    if (!ReadNode(data, at, root.end, &info)) return false;
    VersionNode table;  // the first string table
    if (info.key == "StringFileInfo" && info.children < info.end) {
      if (!ReadNode(data, info.children, info.end, &table)) return false;
      for (size_t s = table.children; s < table.end;) {
        VersionNode text;
        if (!ReadNode(data, s, table.end, &text)) return false;
        // FileVersion is not read; BuildVersionInfo writes it from productVersion as well.
        std::string value = TextAt(data, text.value, text.valueBytes);
        if (text.key == "CompanyName") fields->company = value;
        else if (text.key == "FileDescription") fields->description = value;
        else if (text.key == "LegalCopyright") fields->copyright = value;
        else if (text.key == "ProductName") fields->productName = value;
        else if (text.key == "ProductVersion") fields->productVersion = value;
        s = (text.end + 3) & ~size_t(3);
      }
    }
    // Siblings start on 4-byte boundaries after the previous node's end.
    at = (info.end + 3) & ~size_t(3);
  }
  return true;
}

bool FillVersionResource(std::vector<uint8_t> *image, const VersionFields &fields, std::string *error) {
  uint32_t offset = 0, length = 0;
  SpanSource view(image->data(), uint32_t(image->size()));
  if (!FindVersionResource(view, &offset, &length, error)) return false;
  // The size must match exactly, because BuildVersionInfo always produces kVersionInfoCapacity
  // bytes to copy over the slot.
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

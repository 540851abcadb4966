/*
 * Serializes the installer directory as nested chunks. Each chunk is a tag, a length and a
 * payload. Nested content is first built in a buffer of its own and then wrapped as one chunk, so
 * its length is known before the tag is written.
 */
#include "writer/directorywriter.h"

#include "archive/format.h"

void AppendU32LE(std::vector<uint8_t> &out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

void AppendChunk(std::vector<uint8_t> &out, const char tag[4], const void *payload, size_t length) {
  out.insert(out.end(), tag, tag + 4);
  // The length counts only the payload, not the 8-byte tag and length in front of it.
  AppendU32LE(out, uint32_t(length));
  const uint8_t *bytes = static_cast<const uint8_t *>(payload);
  out.insert(out.end(), bytes, bytes + length);
}

void AppendFileRecord(std::vector<uint8_t> &out, const DirectoryRecord &record) {
  std::vector<uint8_t> body, pointer;
  AppendChunk(body, kTagName, record.name);
  // The PTRL payload is 12 bytes: offset, length and time, each little-endian. An offset of 0x400
  // becomes 00 04 00 00.
  AppendU32LE(pointer, record.offset);
  AppendU32LE(pointer, record.length);
  AppendU32LE(pointer, record.time);
  AppendChunk(body, kTagEntryPointer, pointer);
  AppendChunk(out, kTagFile, body);
}

std::vector<uint8_t> BuildDirectory(const DirectoryContent &content) {
  std::vector<uint8_t> out, mainExe, list;
  AppendChunk(out, kTagMode, content.mode);
  AppendChunk(out, kTagSfxName, content.sfxName);
  AppendChunk(out, kTagCommandTemplate, content.commandTemplate);
  AppendU32LE(mainExe, content.mainExeOffset);
  AppendU32LE(mainExe, content.mainExeLength);
  AppendChunk(out, kTagEnginePointer, mainExe);
  // With no records the list is empty, and "LIST" is still written with a length of 00 00 00 00.
  for (const DirectoryRecord &record : content.records) AppendFileRecord(list, record);
  AppendChunk(out, kTagList, list);
  return out;
}

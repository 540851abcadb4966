// The archive's directory as chunks: 4-byte tag, 32-bit little-endian
// length, payload. Also the pieces for hand-made (and broken) directories.
#pragma once
#include <stdint.h>
#include <string>
#include <vector>

#include "archive/format.h"

void AppendU32LE(std::vector<uint8_t> &out, uint32_t value);
void AppendChunk(std::vector<uint8_t> &out, const char tag[4], const void *payload, size_t length);
inline void AppendChunk(std::vector<uint8_t> &out, const char tag[4], const std::vector<uint8_t> &payload) {
  AppendChunk(out, tag, payload.data(), payload.size());
}
inline void AppendChunk(std::vector<uint8_t> &out, const char tag[4], const std::string &payload) {
  AppendChunk(out, tag, payload.data(), payload.size());
}

// Where one entry's bytes lie; name is 8-bit text as stored.
struct DirectoryRecord {
  std::string name;
  uint32_t offset = 0;
  uint32_t length = 0;
  uint32_t time = 0;
};

struct DirectoryContent {
  std::string mode = kModeExtract;
  std::string sfxName;
  std::string commandTemplate;
  uint32_t mainExeOffset = 0;  // "CMDP"
  uint32_t mainExeLength = 0;
  std::vector<DirectoryRecord> records;
};

// The chunk for one record: "FILE" { "NAME", "PTRL" }.
void AppendFileRecord(std::vector<uint8_t> &out, const DirectoryRecord &record);
// "MODE", "SFXN", "CMDL", "CMDP", then one "LIST" of every record.
std::vector<uint8_t> BuildDirectory(const DirectoryContent &content);

// Finding the key table of the stub at the start of a file (the stub alone,
// or an installer made from it): at the address its headers record
// (archive/format.h), mapped to the file through the section table, with
// its magic nowhere else in the image. No section's name takes part. The
// stub reads the keys it trusts from its own file with this same code, so
// a tool that reads them sees the stub's keys, whatever bytes were changed.
#pragma once
#include "archive/datasource.h"
#include "archive/keytable.h"

enum KeyTableStatus {
  kKeySectionRead = 0,
  kNotPe32Program = 1,         // no "MZ" header leading to "PE\0\0" and a PE32 optional header
  kNoKeyTableRecord = 2,       // the headers record no table address
  kKeyTableUnmapped = 3,       // no section holds the recorded address
  kKeyTableClaimedTwice = 4,   // more than one section holds it
  kKeyTableMalformed = 5,      // no magic there, a size below kKeySectionSize, or a table that runs past its section
  kKeyTableMagicElsewhere = 6  // the magic also occurs elsewhere in the image
};

struct KeyTableLocation {
  uint32_t rva;     // relative to the image base
  uint32_t offset;  // in the file
  uint32_t size;    // the table's size field
};

// Finds the table. The code holds the magic masked, so that a program that
// links it (the stub) holds one copy only: its table's.
int FindKeyTable(DataSource &file, KeyTableLocation *where);
// FindKeyTable, then the table's fields.
int ReadKeySection(DataSource &file, KeySection *section, KeyTableLocation *where = nullptr);

// For the build, on the program it has just linked: where the record lies
// (file offset of the 4-byte RVA) and the RVA of the one copy of the magic
// in the image. kKeyTableMagicElsewhere when there is not exactly one.
int LocateKeyTableForRecord(DataSource &file, uint32_t *recordAt, uint32_t *rva);

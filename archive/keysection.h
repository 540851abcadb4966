// Finding the key table that a stub carries (archive/format.h): in the
// section of that name of the PE32 program at the start of a file, whether
// the stub alone or an installer made from it.
#pragma once
#include "archive/genfile.h"
#include "archive/keytable.h"

enum { kKeySectionRead = 0, kNotPe32Program = 1, kNoKeySection = 2 };

// Returns kKeySectionRead with *section filled, kNotPe32Program when file
// does not start with a PE32 image (an "MZ" header leading to "PE\0\0" and
// an optional header of magic 0x10b), or kNoKeySection when the image has
// no such section or it is too short or of another magic.
int ReadKeySection(CGenFile &file, KeySection *section);

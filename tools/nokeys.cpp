// The key table of the copy of sfxtool that makes the build's key table:
// it trusts no key, and only that copy links it.
#include "archive/keytable.h"

extern const KeySection g_KeySection = {};

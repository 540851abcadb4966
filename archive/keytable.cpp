/*
 * Picks the key table for verification: SetActiveKeyTable's, or g_TrustedKeys while unset.
 */
#include "archive/keytable.h"

static const KeyRecord *s_activeTable = nullptr;

const KeyRecord *ActiveKeyTable() { return s_activeTable ? s_activeTable : g_TrustedKeys; }

void SetActiveKeyTable(const KeyRecord *table) { s_activeTable = table; }

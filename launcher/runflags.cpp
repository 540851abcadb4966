/*
 * Storage for the process-wide run flags, each starting false.
 */
#include "launcher/runflags.h"

bool g_silent = false;
bool g_msi = false;
bool g_autorun = false;

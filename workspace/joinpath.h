// Joining a folder and a name with the stub's own rules (portable).
#pragma once
#include "common/wide.h"

WString JoinPath(const WString &folder, const WChar *name);

// The stub that pack uses when no --stub is given: the one installed with
// the tool (share/sfxtool/ beside bin/ on Linux, the tool's own folder on
// Windows).
#pragma once
#include <string>

// The installed stub's path, or "" when there is none.
std::string DefaultStubPath();

// sfxtool --version: the tool's version, the keys this build's stub trusts,
// and the versions of the libraries it was built with.
#pragma once
#include <stdio.h>

void PrintVersion(FILE *out);

// Text from an installer (names, templates) made safe to print: control
// characters escaped, for a table on a terminal and for JSON.
#pragma once
#include <string>

// UTF-8 text with its control characters (C0, DEL and C1) written as
// \u00XX, so that a name can neither steer the terminal nor hide itself;
// json also escapes '"' and '\\'.
std::string Escaped(const std::string &text, bool json);
// A JSON string literal, quotes included.
std::string JsonString(const std::string &text);
std::string TableText(const std::string &text);

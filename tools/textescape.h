// Text from an installer (names, templates) made safe to print: control
// characters escaped, for a table on a terminal and for JSON.
#pragma once
#include <string>

// UTF-8 text with its control characters (C0, DEL and C1, as code points)
// written as \u00XX, so that a name can neither steer the terminal nor hide
// itself, and each byte that is part of no UTF-8 sequence as \xFF, so that
// every output is UTF-8; json also escapes '"' and '\\' (so such a byte
// reads \\xFF in the JSON text).
std::string Escaped(const std::string &text, bool json);
// The text with only the bytes of no UTF-8 sequence written as \xFF: a
// message naming a file whose name is not UTF-8.
std::string ShownText(const std::string &text);
// A JSON string literal, quotes included.
std::string JsonString(const std::string &text);
std::string TableText(const std::string &text);

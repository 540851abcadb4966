// The compiler's build date, "Mmm dd yyyy" (__DATE__ pads a one-digit day
// with a space), read without the C library's scanf: that one call brought
// 40 KB of number and locale code into the stub.
#pragma once

// true with *month 0 to 11, *day and *year as written, when text is an English
// three-letter month (as __DATE__ spells it, case and all), one or more
// spaces, a day of one or two digits, one or more spaces and a year of four
// digits, and nothing after it. The day is not checked against the month.
bool ParseDateText(const char *text, int *year, int *month, int *day);

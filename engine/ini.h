#pragma once

// Reader of the INI-form rule text: sections, "#" comments, "," and "=" as field separators.
//
// Limits, handled soundly:
//   - a line holds at most INI_MAX_LINE bytes: a longer line is dropped whole (cutting it could
//     turn it into a different rule);
//   - a section title holds at most INI_MAX_TITLE bytes: a longer title is cut to that length;
//   - a line has at most INI_MAX_FIELDS fields: further fields are dropped.

#include <cstddef>

enum { INI_MAX_LINE = 1023, INI_MAX_TITLE = 255, INI_MAX_FIELDS = 64 };

// Receives one line: the title of the section it ends in and its trimmed fields (count >= 1).
typedef void (*ini_callback)(void *context, const char *title, const char *const *fields, int count);

// Reads the text byte by byte up to its terminating zero and hands every line to
// parse_one_line. Returns 0, or -1 when the text is null or empty, or ends inside a section
// title (the lines read before it have been handed on; the unfinished line is dropped).
int read_ini(const char *text, ini_callback callback, void *context);

// Splits one line at every "," and "=", trims spaces and tabs from both ends of each field and
// hands the fields on; a line that gives one empty field is dropped.
void parse_one_line(const char *line, size_t length, const char *title, ini_callback callback, void *context);

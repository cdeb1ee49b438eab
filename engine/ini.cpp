/*
 * Turns rule text into callbacks in one pass, keeping no state between calls. read_ini gathers a
 * line's bytes in a reader on its stack, end_line passes them on and empties the buffer, and
 * parse_one_line cuts them into trimmed copies for the callback. The title survives the end of a
 * line and applies until the next bracket replaces it.
 */
#include "engine/ini.h"

#include <cstring>

namespace {

struct ini_reader {
    char line[INI_MAX_LINE + 1];
    size_t line_len;
    bool line_too_long;
    char title[INI_MAX_TITLE + 1];
    size_t title_len;
};

void append_line_byte(ini_reader *reader, char byte)
{
    if (reader->line_len < INI_MAX_LINE)
        reader->line[reader->line_len++] = byte;
    else
        reader->line_too_long = true;
}

void end_line(ini_reader *reader, ini_callback callback, void *context)
{
    // Empty lines stop here, so the "\n" of a "\r\n" pair yields no second line.
    if (reader->line_len > 0 && !reader->line_too_long)
        parse_one_line(reader->line, reader->line_len, reader->title, callback, context);
    reader->line_len = 0;
    reader->line_too_long = false;
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

} // namespace

int read_ini(const char *text, ini_callback callback, void *context)
{
    if (!text || !*text)
        return -1;
    ini_reader reader;
    reader.line_len = 0;
    reader.line_too_long = false;
    reader.title_len = 0;
    reader.title[0] = '\0';

    const char *p = text;
    while (*p) {
        const char c = *p++;
        if (c == '\n' || c == '\r') {
            end_line(&reader, callback, context);
        } else if (c == '#') {
            // The comment runs to the line end, which still ends the line.
            while (*p && *p != '\n' && *p != '\r')
                ++p;
        } else if (c == '[') {
            // The title changes at once, even in mid-line: "a=b[x]" is handed on under "x". A
            // nested "[" is left out, so "[a[b]" gives "ab".
            reader.title_len = 0;
            while (*p && *p != ']') {
                if (*p != '[' && reader.title_len < INI_MAX_TITLE)
                    reader.title[reader.title_len++] = *p;
                ++p;
            }
            reader.title[reader.title_len] = '\0';
            if (!*p)
                return -1;
            ++p; // the "]"; what follows continues the current line
        } else {
            append_line_byte(&reader, c);
        }
    }
    // The last line may lack a line end; after a final newline this finds nothing to pass on.
    end_line(&reader, callback, context);
    return 0;
}

void parse_one_line(const char *line, size_t length, const char *title, ini_callback callback, void *context)
{
    // Copies of the fields, each zero-terminated, laid out one after another.
    char storage[INI_MAX_LINE + INI_MAX_FIELDS + 1];
    const char *fields[INI_MAX_FIELDS];
    int count = 0;
    size_t used = 0;
    size_t start = 0;
    if (length > INI_MAX_LINE)
        length = INI_MAX_LINE;
    // i == length acts as a closing separator. "a, b=c" is cut at 1, 4 and 6, giving "a", "b" and
    // "c".
    for (size_t i = 0; i <= length && count < INI_MAX_FIELDS; ++i) {
        if (i < length && line[i] != ',' && line[i] != '=')
            continue;
        size_t begin = start, end = i;
        while (begin < end && is_blank(line[begin]))
            ++begin;
        while (end > begin && is_blank(line[end - 1]))
            --end;
        // The pointers lead into this call's stack, so a callback must copy what it wants to keep.
        fields[count++] = storage + used;
        memcpy(storage + used, line + begin, end - begin);
        used += end - begin;
        storage[used++] = '\0';
        start = i + 1;
    }
    if (count == 1 && fields[0][0] == '\0')
        return;
    callback(context, title, fields, count);
}

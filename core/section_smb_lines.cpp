// The lines of smb.conf as the file server's parser takes them: leading white space
// skipped, '#' or ';' first makes a comment (which never goes on), a backslash at the end
// (white space after it allowed) joins the next line, white space after white space is
// dropped, and one blank is trimmed at each end of a parameter's name and value (a
// section's name keeps its blanks: "[ share ]" is another share than "[share]"). A
// backslash at the very end of the file, without a line end after it, stays a character
// of the value.
#include <string.h>

#include "vlib/smbconf.hpp"

namespace {

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string TrimOne(std::string_view text)
{
    if (!text.empty() && IsSpace(text.front()))
        text.remove_prefix(1);
    if (!text.empty() && IsSpace(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

/* Reads the content of one logical line from text[i] on (its first character is no white
 * space); i ends after its last line end. closed: a line end ended it. */
std::string Content(std::string_view text, size_t &i, bool &closed)
{
    std::string buf;
    closed = false;
    while (i < text.size()) {
        char c = text[i++];
        if (c == '\n') {
            size_t n = buf.size();
            if (n > 0 && buf[n - 1] == '\\') {
                buf.pop_back();
                continue;
            }
            if (n > 1 && buf[n - 2] == '\\' && IsSpace(buf[n - 1])) {
                buf.resize(n - 2);
                continue;
            }
            closed = true;
            break;
        }
        if (IsSpace(c) && !buf.empty() && IsSpace(buf.back()))
            continue;
        buf += c;
    }
    /* The parser holds the line as a C string. */
    buf.resize(strlen(buf.c_str()));
    return buf;
}

void Classify(const std::string &buf, vlib::SmbLine &line)
{
    using Kind = vlib::SmbLine::Kind;
    if (buf.empty()) {
        line.kind = Kind::Blank;
    } else if (buf[0] == '[') {
        size_t close = buf.find(']');
        line.kind = close == std::string::npos ? Kind::Broken : Kind::Section;
        if (close != std::string::npos)
            line.name = buf.substr(1, close - 1);
    } else {
        size_t eq = buf.find('=');
        if (eq == std::string::npos) {
            line.kind = Kind::Skipped;
        } else if (eq == 0) {
            line.kind = Kind::Broken;
        } else {
            line.kind = Kind::Param;
            line.name = TrimOne(std::string_view(buf).substr(0, eq));
            line.value = TrimOne(std::string_view(buf).substr(eq + 1));
        }
    }
}

}  // namespace

std::vector<vlib::SmbLine> vlib::SmbConfLines(std::string_view text)
{
    std::vector<SmbLine> lines;
    size_t i = 0;
    while (i < text.size()) {
        SmbLine line{SmbLine::Kind::Blank, i, i, {}, {}};
        while (i < text.size() && IsSpace(text[i]) && text[i] != '\n')
            ++i;
        if (i < text.size() && (text[i] == '#' || text[i] == ';')) {
            line.kind = SmbLine::Kind::Comment;
            const void *nl = memchr(text.data() + i, '\n', text.size() - i);
            i = nl ? (size_t)(static_cast<const char *>(nl) - text.data()) + 1 : text.size();
        } else if (i < text.size() && text[i] == '\n') {
            ++i;
        } else if (i < text.size()) {
            bool closed = false;
            Classify(Content(text, i, closed), line);
            /* Only a last backslash or a line end that went on makes an open end. */
            const std::string_view raw = text.substr(line.begin, i - line.begin);
            size_t last = raw.find_last_not_of(" \t\r\v\f");
            line.open = !closed && (raw.back() == '\n' ||
                                    (last != std::string_view::npos && raw[last] == '\\'));
        }
        line.end = i;
        lines.push_back(std::move(line));
    }
    return lines;
}

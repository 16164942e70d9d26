// The PPP daemon's reading of a secrets file, word by word.
#include <ctype.h>

#include "pppoe_int.hpp"

namespace velm {

namespace {

// One more than the bytes kept: a word holds at most 1023, and the rest are read but dropped.
constexpr size_t kMaxWord = 1024;

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}
    // Bytes come back unsigned, so 0xFF is 255 and cannot be taken for the end, -1. The end does
    // not move at_, so Unget may only follow a Get that returned a byte.
    int Get() { return at_ < text_.size() ? (unsigned char)text_[at_++] : -1; }
    void Unget() { --at_; }

private:
    std::string_view text_;
    size_t at_ = 0;
};

bool IsOctal(int c)
{
    return c >= '0' && c <= '7';
}

/* The character an escape stands for; c is the one after the backslash, and on return the
 * next one to look at (already read when got is set). */
int Escape(Reader &in, int &c, bool &got)
{
    got = false;
    switch (c) {
    case 'a': return '\a';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 's': return ' ';
    case 't': return '\t';
    default: break;
    }
    int value = 0;
    // Up to three octal digits: "\101" goes 1, 8, 65, which is 'A'. The loop has by then read the
    // character after the digits, hence got.
    if (IsOctal(c)) {
        for (int n = 0; n < 3 && IsOctal(c); ++n) {
            value = (value << 3) + (c & 07);
            c = in.Get();
        }
        got = true;
        return value;
    }
    if (c == 'x') {
        c = in.Get();
        for (int n = 0; n < 2 && c >= 0 && isxdigit(c); ++n) {
            // A letter lands above 10 and is shifted down: 'A' - '0' is 17, and 17 + 48 + 10 - 65
            // is 10. So "\x4a" gives 4 * 16 + 10 = 74, 'J'.
            int digit = toupper(c) - '0';
            if (digit > 10)
                digit += '0' + 10 - 'A';
            value = (value << 4) + digit;
            c = in.Get();
        }
        got = true;
        return value;
    }
    // Any other character stands for itself, which is how a quote, '#', blank or backslash gets
    // into a word.
    return c;
}

/* One word; false at the end. lineStart tells whether a line end came before it. */
bool Word(Reader &in, std::string &word, bool &lineStart)
{
    word.clear();
    lineStart = false;
    bool escape = false, comment = false;
    int c;
    for (;;) {
        c = in.Get();
        if (c < 0)
            break;
        // Tested before the comment check, because the line end is what closes a comment. An
        // escaped line end only joins the lines and leaves lineStart alone.
        if (c == '\n') {
            if (!escape) {
                lineStart = true;
                comment = false;
            } else {
                escape = false;
            }
            continue;
        }
        if (comment)
            continue;
        // The word begins with an escaped character; escape stays set so that the loop below
        // decodes it.
        if (escape)
            break;
        if (c == '\\') {
            escape = true;
            continue;
        }
        if (c == '#') {
            comment = true;
            continue;
        }
        if (!isspace(c))
            break;
    }
    int quoted = 0;
    // An escaped quote is an ordinary character and opens no quoted word.
    if (c >= 0 && !escape && (c == '"' || c == '\'')) {
        quoted = c;
        c = in.Get();
    }
    size_t len = 0;
    while (c >= 0) {
        if (escape) {
            escape = false;
            if (c == '\n') {
                c = in.Get();
                continue;
            }
            bool got;
            int value = Escape(in, c, got);
            // len goes on counting past the limit; only the storing stops.
            if (len++ < kMaxWord - 1)
                word += (char)value;
            if (!got)
                c = in.Get();
            continue;
        }
        if (quoted ? c == quoted : (isspace(c) || c == '#')) {
            // The blank or '#' goes back for the next call, which must see a line end to set
            // lineStart or a '#' to start a comment. A closing quote is consumed.
            if (!quoted)
                in.Unget();
            break;
        }
        if (c == '\\') {
            escape = true;
            c = in.Get();
            continue;
        }
        if (len++ < kMaxWord - 1)
            word += (char)c;
        c = in.Get();
    }
    // An empty quoted word "" ends with c at its closing quote, so it still counts as a word; only
    // the end of the text with nothing gathered stops the caller.
    return !(c < 0 && len == 0);
}

}  // namespace

std::vector<PppWord> PppSecretsWords(std::string_view text)
{
    std::vector<PppWord> words;
    Reader in(text);
    std::string word;
    bool lineStart = false;
    // The file's first word starts a line.
    for (bool first = true; Word(in, word, lineStart); first = false)
        words.push_back({word, lineStart || first});
    return words;
}

}  // namespace velm

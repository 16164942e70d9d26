// Names of smb.conf as the file server compares them, and the names and values it reads
// back as written.
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "vlib/smbconf.hpp"

namespace {

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

char Lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
}

/* The server drops a carriage return, reads a line end as the end of the setting, folds
 * a run of white space into its first character, trims the ends and continues a line that
 * ends in a backslash. */
bool ReadsBack(std::string_view text)
{
    for (size_t i = 0; i < text.size(); i++) {
        unsigned char c = (unsigned char)text[i];
        if (c < 0x20 || c == 0x7F)
            return false;
        if (IsSpace(text[i]) && i > 0 && IsSpace(text[i - 1]))
            return false;
    }
    return text.empty() || (!IsSpace(text.front()) && !IsSpace(text.back()) && text.back() != '\\');
}

/* The file server takes two letters of a share name for one only when each is the
 * other's case partner both ways ("É" and "é"); "ı" and "I", or the Kelvin sign and "k",
 * stay apart. Bytes that are no UTF-8 compare as they are. */
bool SameLetter(UChar32 a, UChar32 b)
{
    return a == b || (u_toupper(a) == u_toupper(b) && u_tolower(a) == u_tolower(b));
}

bool SameShareName(std::string_view x, std::string_view y)
{
    const uint8_t *s = (const uint8_t *)x.data(), *t = (const uint8_t *)y.data();
    const int32_t n = (int32_t)x.size(), m = (int32_t)y.size();
    int32_t i = 0, j = 0;
    while (i < n && j < m) {
        const uint8_t bi = s[i], bj = t[j];
        UChar32 a, b;
        U8_NEXT(s, i, n, a);
        U8_NEXT(t, j, m, b);
        if (a < 0 || b < 0 ? !(a < 0 && b < 0 && bi == bj) : !SameLetter(a, b))
            return false;
    }
    return i == n && j == m;
}

}  // namespace

std::string vlib::SmbNameFold(std::string_view name)
{
    std::string out;
    out.reserve(name.size());
    for (char c : name)
        if (!IsSpace(c))
            out += Lower(c);
    return out;
}

bool vlib::SmbSectionIs(std::string_view name, const char *szSection)
{
    std::string_view wanted(szSection ? szSection : "");
    const std::string folded = SmbNameFold(wanted);
    if (folded == "global" || folded == "globals") {
        const std::string have = SmbNameFold(name);
        return have == "global" || have == "globals";
    }
    return SameShareName(name, wanted);
}

bool vlib::SmbNameWritable(std::string_view name)
{
    return !name.empty() && ReadsBack(name) && name.find('=') == std::string_view::npos &&
           name.front() != '[' && name.front() != '#' && name.front() != ';';
}

bool vlib::SmbValueWritable(std::string_view value)
{
    return ReadsBack(value);
}

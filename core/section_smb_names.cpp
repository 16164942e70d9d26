// Names of smb.conf as the file server compares them, and the names and values it reads
// back as written.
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
    if (name.size() != wanted.size())
        return false;
    for (size_t i = 0; i < name.size(); i++)
        if (Lower(name[i]) != Lower(wanted[i]))
            return false;
    return true;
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

// The one trimming rule of keys and values, on a view of the text.
#ifndef VLIB_TRIM_VIEW_HPP
#define VLIB_TRIM_VIEW_HPP

#include <string_view>

namespace vlib {

/* Tab, line feed, carriage return and blank off both ends, then one pair of
 * surrounding double quotes. */
inline std::string_view TrimView(std::string_view text)
{
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        text = text.substr(1, text.size() - 2);
    return text;
}

}  // namespace vlib

#endif

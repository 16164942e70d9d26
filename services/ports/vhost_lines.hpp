// Line helpers of the web servers' virtual-host files.
#ifndef VELM_VHOST_LINES_HPP
#define VELM_VHOST_LINES_HPP

#include <string_view>

namespace velm {

/* The text after the last space (or, without one, after the last tab); false when the
 * line has neither. */
inline bool VHostValueOf(std::string_view line, std::string_view *pValue)
{
    size_t at = line.rfind(' ');
    if (at == std::string_view::npos)
        at = line.rfind('\t');
    if (at == std::string_view::npos)
        return false;
    *pValue = line.substr(at + 1);
    return true;
}

/* The leading decimal number of the text, 0 without digits, capped instead of
 * overflowing. */
inline int VHostLeadingNumber(std::string_view text)
{
    long value = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9')
            break;
        if (value <= 65535)
            value = value * 10 + (ch - '0');
    }
    return value > 65535 ? 65536 : (int)value;
}

}  // namespace velm

#endif

/*
 * Tests by text alone whether a path is a directory or lies below it, matching whole components.
 */
#include <string_view>

#include "storage_int.hpp"

bool velm::PathAtOrBelow(std::string_view path, std::string_view dir)
{
    while (dir.size() > 1 && dir.back() == '/')
        dir.remove_suffix(1);
    if (dir == "/")
        return !path.empty() && path.front() == '/';
    // With dir /a/b, /a/b/c passes but /a/bc fails, as its next byte is not a slash.
    return path.substr(0, dir.size()) == dir && (path.size() == dir.size() || path[dir.size()] == '/');
}

// The test that a file in a folder others can write is one this system wrote.
#ifndef VLIB_FILE_ROOT_OWNED_HPP
#define VLIB_FILE_ROOT_OWNED_HPP

#include <sys/stat.h>

#include <string>
#include <string_view>

namespace vlib {

/* The folder part of a path ("." without a '/', "/" for a name in "/") and its last name;
 * false when the name is empty, "." or "..". */
inline bool FolderAndName(std::string_view path, std::string &folder, std::string &name)
{
    size_t slash = path.rfind('/');
    folder = slash == std::string_view::npos ? "." : slash == 0 ? "/" : std::string(path.substr(0, slash));
    name = std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
    return !name.empty() && name != "." && name != "..";
}

/* Looks at what stands at a path without following a link: 1 a file this system wrote
 * (root's, regular, of one name, closed to others' writes and, in a folder others can write,
 * named by its maker's record), 0 nothing, 2 something else (st filled), -1 the look-up
 * failed (logged, 0x2700). */
int RootOwnedLook(const char *szPath, struct stat &st);

}  // namespace vlib

#endif

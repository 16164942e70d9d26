// Path containment by whole components.
#include <string_view>

#include "vlib/path_within.hpp"

// Compares text only, so /a/bc is outside /a/b; trailing slashes on folder are ignored, and an
// empty folder contains nothing.
bool vlib::PathWithin(std::string_view path, std::string_view folder)
{
    while (folder.size() > 1 && folder.back() == '/')
        folder.remove_suffix(1);
    if (folder.empty() || path.substr(0, folder.size()) != folder)
        return false;
    return path.size() == folder.size() || folder == "/" || path[folder.size()] == '/';
}

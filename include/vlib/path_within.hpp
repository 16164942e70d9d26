// Path containment by whole components.
#ifndef VLIB_PATH_WITHIN_HPP
#define VLIB_PATH_WITHIN_HPP

#include <string_view>

namespace vlib {
/* Whether path is folder itself or lies below it, compared by whole components ("/a/bc"
 * is not within "/a/b"); a trailing '/' of folder is ignored. An empty folder holds nothing. */
bool PathWithin(std::string_view path, std::string_view folder);
}

#endif

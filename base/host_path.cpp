// Appliance paths given either as the appliance sees them or already under the root.
#include <string>
#include <string_view>

#include "vlib/path_within.hpp"
#include "vlib/root.h"

std::string vlib::HostPath(std::string_view path)
{
    return vlib::PathWithin(path, VLIBCRootGet()) ? std::string(path) : vlib::rooted(path);
}

std::string vlib::SysPath(std::string_view path)
{
    std::string_view root = VLIBCRootGet();
    if (!vlib::PathWithin(path, root))
        return std::string(path);
    std::string out(path.substr(root.size()));
    return out.empty() ? std::string("/") : out;
}

// Appliance paths given either as the appliance sees them or already under the root.
#include <string>
#include <string_view>

#include "vlib/root.h"

namespace {

bool UnderRoot(std::string_view path, std::string_view root)
{
    return !root.empty() && path.substr(0, root.size()) == root &&
           (path.size() == root.size() || path[root.size()] == '/');
}

}  // namespace

std::string vlib::HostPath(std::string_view path)
{
    return UnderRoot(path, VLIBCRootGet()) ? std::string(path) : vlib::rooted(path);
}

std::string vlib::SysPath(std::string_view path)
{
    std::string_view root = VLIBCRootGet();
    if (!UnderRoot(path, root))
        return std::string(path);
    std::string out(path.substr(root.size()));
    return out.empty() ? std::string("/") : out;
}

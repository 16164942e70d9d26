#include <string>
#include <string_view>

#include "storage_int.hpp"
#include "vlib/root.h"

namespace {

bool UnderRoot(std::string_view path, std::string_view root)
{
    return !root.empty() && path.substr(0, root.size()) == root &&
           (path.size() == root.size() || path[root.size()] == '/');
}

}  // namespace

std::string velm::HostPath(std::string_view path)
{
    std::string_view root = VLIBCRootGet();
    if (UnderRoot(path, root))
        return std::string(path);
    return vlib::rooted(path);
}

std::string velm::SysPath(std::string_view path)
{
    std::string_view root = VLIBCRootGet();
    if (!UnderRoot(path, root))
        return std::string(path);
    std::string out(path.substr(root.size()));
    return out.empty() ? std::string("/") : out;
}

bool velm::PathAtOrBelow(std::string_view path, std::string_view dir)
{
    while (dir.size() > 1 && dir.back() == '/')
        dir.remove_suffix(1);
    if (dir == "/")
        return !path.empty() && path.front() == '/';
    return path.substr(0, dir.size()) == dir && (path.size() == dir.size() || path[dir.size()] == '/');
}

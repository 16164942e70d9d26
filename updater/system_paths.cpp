#include "system_paths.hpp"

#include <sys/wait.h>

#include "vlib/root.h"

namespace {

bool UnderRoot(std::string_view path)
{
    std::string_view root = VLIBCRootGet();
    return !root.empty() && path.substr(0, root.size()) == root &&
           (path.size() == root.size() || path[root.size()] == '/');
}

}  // namespace

std::string updt::HostPath(std::string_view path)
{
    return UnderRoot(path) ? std::string(path) : vlib::rooted(path);
}

std::string updt::SysPath(std::string_view path)
{
    if (!UnderRoot(path))
        return std::string(path);
    std::string out(path.substr(std::string_view(VLIBCRootGet()).size()));
    return out.empty() ? std::string("/") : out;
}

std::string updt::ShellQuote(std::string_view text)
{
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    out += "'";
    return out;
}

int updt::ExitStatus(int systemResult)
{
    if (systemResult == -1 || !WIFEXITED(systemResult))
        return -1;
    return WEXITSTATUS(systemResult);
}

// The VPN client's files load the down-root plugin with the new build's ip-down script:
// the key-value files "ovpn_*.conf" through their "plugin" key, the client files
// "client_o*" through their first plugin line, the first whose first word is "plugin", as the
// client reads its directives (a server whose name holds "plugin" is no plugin line).
#include <dirent.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <string_view>
#include <vector>

#include "step_files.hpp"
#include "step_log.hpp"
#include "updt/steps.h"
#include "vlib/kvfile.h"
#include "vlib/rewrite.hpp"

namespace {

const char kClientDir[] = "/usr/velm/etc/velmvpnclient/openvpn";
const char kPlugin[] =
    "/lib/openvpn/openvpn-down-root.so /usr/velm/etc.defaults/velmvpnclient/scripts/ip-down";
const char kPluginLine[] =
    "plugin /lib/openvpn/openvpn-down-root.so "
    "/usr/velm/etc.defaults/velmvpnclient/scripts/ip-down";
// The longest path of a client file, with its terminating zero.
const size_t kPathSize = 100;

enum class Kind { Other, KeyFile, ClientFile };

Kind KindOf(std::string_view name)
{
    const std::string_view conf = ".conf";
    if (name.substr(0, 5) == "ovpn_" && name.size() >= conf.size() &&
        name.substr(name.size() - conf.size()) == conf)
        return Kind::KeyFile;
    return name.substr(0, 8) == "client_o" ? Kind::ClientFile : Kind::Other;
}

bool IsPluginLine(std::string_view line)
{
    size_t word = line.find_first_not_of(" \t");
    if (word == std::string_view::npos || line.compare(word, 6, "plugin") != 0)
        return false;
    const char next = word + 6 < line.size() ? line[word + 6] : '\n';
    return next == ' ' || next == '\t' || next == '\r' || next == '\n';
}

// The first plugin line of a client file becomes the new one; a file without one stays as
// it is. 0 / -1 (the file as it was).
int SetPluginLine(const std::string &path, const struct stat &st)
{
    steps::files::FdHolder in{open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
    struct stat now;
    if (in.fd < 0 || fstat(in.fd, &now) != 0 || now.st_ino != st.st_ino || now.st_dev != st.st_dev) {
        VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
    std::string text;
    bool replaced = false;
    vlib::LineScanner scan(in.fd, now.st_size);
    std::string_view line;
    while (scan.Next(line)) {
        if (replaced || !IsPluginLine(line)) {
            text.append(line);
            continue;
        }
        text.append(kPluginLine).append("\n");
        replaced = true;
    }
    if (scan.Failed()) {
        VLIB_ERR(VLIB_ERR_READ);
        return -1;
    }
    if (!replaced)
        return 0;
    return steps::files::ReplaceWithText(path, now, text);
}

// 0 converted or left alone, -1 a file of the kinds that could not be converted (logged).
int Convert(const char *szName)
{
    Kind kind = KindOf(szName);
    if (kind == Kind::Other)
        return 0;
    char szPath[kPathSize];
    int n = snprintf(szPath, sizeof(szPath), "%s/%s", kClientDir, szName);
    if (n < 0 || (size_t)n >= sizeof(szPath)) {
        STEP_ERR("The path of %s in %s is too long, the file is left as it is", szName,
                 kClientDir);
        return -1;
    }
    std::string path = vlib::rooted(szPath);
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    if (kind == Kind::KeyFile) {
        if (VLIBCFileSetKeyValue(path.c_str(), "plugin", kPlugin, nullptr) < 0) {
            STEP_ERR("Failed to Set key %s to file %s.", "plugin", szPath);
            return -1;
        }
    } else if (SetPluginLine(path, st) < 0) {
        STEP_ERR("Failed to Set line to file %s.", szPath);
        return -1;
    }
    return 0;
}

int ConvertFolder()
{
    std::vector<std::string> names;
    steps::files::DirPtr dir(opendir(vlib::rooted(kClientDir).c_str()));
    if (!dir) {
        STEP_ERR("Fail to open folder (%s) (%m)", kClientDir);
        return 0;
    }
    while (struct dirent *ent = readdir(dir.get()))
        names.emplace_back(ent->d_name);
    dir.reset();
    int ret = 0;
    for (const std::string &name : names)
        ret = Convert(name.c_str()) < 0 ? -1 : ret;
    return ret;
}

}  // namespace

int UpdateOpenVPNClientConf(void)
{
    return steps::files::Guarded(ConvertFolder);
}

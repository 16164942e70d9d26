#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "kvfile_internal.hpp"
#include "trim_view.hpp"

namespace vlib {

int OpenKvFile(const char *szFile, FilePtr &in, struct stat &st, bool missingOk)
{
    // Never blocking: a FIFO at the path would hold the open until some writer came.
    int fd = open(szFile, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (missingOk && errno == ENOENT)
            return 0;
        VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
    in.reset(fdopen(fd, "r"));
    if (!in) {
        close(fd);
        VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
    if (fstat(fd, &st) != 0) {
        VLIB_ERR(VLIB_ERR_STAT);
        return -1;
    }
    // A folder, a FIFO or a device is no settings file (nor replaced by one).
    if (!S_ISREG(st.st_mode)) {
        VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
    // Settings files are read whole: fewer, larger reads.
    setvbuf(in.get(), nullptr, _IOFBF, 64 * 1024);
    return 1;
}

bool IsLink(const char *szFile)
{
    struct stat st;
    return lstat(szFile, &st) == 0 && S_ISLNK(st.st_mode);
}

bool IsLineOfKey(const char *szLine, const char *szKey)
{
    if (szLine[0] == '#' || szLine[0] == ';')
        return false;
    KeyText kt = SplitKeyText(szLine);
    // Only '=' on the line: there is no key text at all.
    if (kt.len == 0)
        return false;
    return TrimView(std::string_view(kt.begin, kt.len)) == szKey;
}

bool KeyReadsBack(const char *szKey)
{
    const std::string_view key(szKey);
    return !key.empty() && key.find_first_of("=\r\n") == std::string_view::npos && key[0] != '#' &&
           key[0] != ';' && TrimView(key) == key;
}

bool IsLineOfKeyExact(std::string_view line, std::string_view key)
{
    std::string copy(line);
    std::string keyCopy(key);
    return IsLineOfKey(copy.c_str(), keyCopy.c_str());
}

KeyText SplitKeyText(const char *szLine)
{
    const char *begin = szLine + strspn(szLine, "=");
    const char *eq = strchr(begin, '=');
    if (!eq)
        return {begin, strlen(begin), nullptr};
    return {begin, (size_t)(eq - begin), eq + 1};
}

}  // namespace vlib

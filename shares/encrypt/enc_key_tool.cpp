// Wrapping and unwrapping a key file with the tools of the stacked file system.
#include <errno.h>

#include "enc_int.hpp"
#include "vlib/log.h"

namespace velm::enc {

bool KeyWrap(const std::string &keyPath, const std::string &value, const std::string &wrapPass)
{
    /* The tool reads both one a line: a line end would wrap a part under another. */
    if (!LineSafe(value, "key value") || !LineSafe(wrapPass, "wrapping passphrase"))
        return false;
    ToolIo io;
    io.input = value + "\n" + wrapPass + "\n";
    int status = RunTool({kWrapTool, keyPath}, io);
    if (status < 0) {
        VLOG_ERR("wrap key failed.");
        return false;
    }
    if (status != 0) {
        VLOG_ERR("wrap key failed, status=%d.", status);
        VLIB_ERR(VLIB_ERR_CHILD);
        return false;
    }
    return true;
}

bool KeyUnwrap(const std::string &keyPath, const std::string &wrapPass, std::string &value)
{
    if (!LineSafe(wrapPass, "wrapping passphrase"))
        return false;
    ToolIo io;
    std::string out;
    io.input = wrapPass + "\n";
    io.out = &out;
    int status = RunTool({kUnwrapTool, keyPath}, io);
    if (status < 0) {
        VLOG_ERR("popen failed.");
        return false;
    }
    /* The tool prompts on the first line and gives the value on the second. */
    size_t first = out.find('\n');
    if (status != 0 || first == std::string::npos || first + 1 >= out.size()) {
        VLOG_ERR("output error [%s]. error=[%d/%m]", keyPath.c_str(), errno);
        VLIB_ERR(VELM_ERR_ENC_KEY_MISMATCH);
        return false;
    }
    size_t end = out.find('\n', first + 1);
    value = out.substr(first + 1, end == std::string::npos ? std::string::npos : end - first - 1);
    return true;
}

bool KeyMatches(const std::string &value, const char *szPassword, const std::string &wrapPass)
{
    if (value == szPassword)
        return true;
    std::string hash = Md5Crypt(szPassword, wrapPass);
    return !hash.empty() && value == hash;
}

}  // namespace velm::enc

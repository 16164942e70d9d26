// The domain account stored for later queries ("net setauthuser"); the password reaches
// the tool on its standard input only.
#include "join_int.hpp"
#include "vlib/log.h"

int VELMWinSetWbinfoAuthUser(const char *szDomain, const char *szUser, const char *szPassword)
{
    if (!szDomain || !szPassword || !velm::JoinUserValid(szUser)) {
        VLOG_ERR("set auth user parameter fail");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    return velm::NoThrow([&] {
        const std::string password = szPassword;
        velm::ToolIo io;
        io.input = &password;
        io.inRootDir = true;
        int status = velm::RunToolIo({velm::kNet, "setauthuser", "-U", szUser}, io);
        if (status < 0)
            VLIB_ERR(VLIB_ERR_CHILD);
        return status;
    });
}

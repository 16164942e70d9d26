// What the SMS password step changes: the password of the "velmsms" section.
#include <string.h>

#include <string>

#include "step_files.hpp"
#include "step_state.hpp"
#include "updt/steps.h"
#include "vlib/sectfile.h"

// Passes the stored SMS password to steps::StateOf and returns its result, or -1 when the settings
// file cannot be read.
int UpdateSMSPassReEncryptState(char *szState, int cbState)
{
    if (steps::files::Unreadable(steps::kSmsConf))
        return -1;
    char szPass[4095] = "";
    // A failed lookup becomes the single byte 0x01, which keeps it apart from a password that is
    // present but empty.
    std::string text = VLIBCFileGetSectionValue(vlib::rooted(steps::kSmsConf).c_str(), "velmsms",
                                                "passwd", szPass, sizeof(szPass)) < 0
                           ? std::string("\x01")
                           : std::string(szPass);
    int ret = steps::StateOf(text, szState, cbState);
    memset(szPass, 0, sizeof(szPass));
    memset(&text[0], 0, text.size());
    return ret;
}

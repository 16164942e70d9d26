// What the event-notification password step changes: the stored password.
#include <string.h>

#include <string>

#include "step_log.hpp"
#include "step_state.hpp"
#include "updt/steps.h"

int UpdateEventPassReEncryptState(char *szState, int cbState)
{
    std::string text;
    if (!steps::AppendKeyState(steps::kInfoConf, "eventpasscrypted", text))
        return -1;
    int ret = steps::StateOf(text, szState, cbState);
    memset(&text[0], 0, text.size());
    return ret;
}

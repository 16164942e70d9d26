// The process-wide error record: three plain globals and their accessors.
#include "vlib/error.h"

static int gErrCode = 0;
static const char *gErrFile = nullptr;
static int gErrLine = 0;

int VLIBCErrSetEx(int code, const char *szFile, int line)
{
    gErrCode = code;
    gErrFile = szFile;
    gErrLine = line;
    return code;
}

void VLIBCErrSet(int code)
{
    VLIBCErrSetEx(code, nullptr, 0);
}

int VLIBCErrGet(void) { return gErrCode; }
const char *VLIBCErrFileGet(void) { return gErrFile; }
int VLIBCErrLineGet(void) { return gErrLine; }

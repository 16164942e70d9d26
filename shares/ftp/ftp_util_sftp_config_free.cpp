#include <stdlib.h>
#include <string.h>

#include "velm/ftp.h"

void VELMFTPUtilSFTPConfigFree(VELMSFTPCONF *pConf)
{
    if (!pConf)
        return;
    free(pConf->szAnonRoot);
    VLIBCSzListFree(pConf->pChrootUsers);
    memset(pConf, 0, sizeof(*pConf));
}

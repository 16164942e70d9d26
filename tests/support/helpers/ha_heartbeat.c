/* A high-availability library whose heartbeat runs over eth1. */
#include <stdio.h>

int HAEnvPathInit(void);
int HAGetHeartbeatIF(char *b, int n);

int HAEnvPathInit(void) { return 0; }
int HAGetHeartbeatIF(char *b, int n)
{
    snprintf(b, (size_t)n, "eth1");
    return 0;
}

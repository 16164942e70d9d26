// The SAS command interface: no disk selects it, and it answers every request with a
// failure, without any I/O.
#include "velm/smart.h"

int SmartSasCommandInterface(int fd, int request, void *data)
{
    (void)fd;
    (void)request;
    (void)data;
    return -1;
}

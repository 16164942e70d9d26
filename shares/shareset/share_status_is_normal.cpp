/*
 * Normal means the low four status bits are all zero, whatever the higher ones hold.
 */
#include "shareset_int.hpp"

int ShareStatusIsNormal(VELMSHARESTATUS status)
{
    return (status & 0xF) == 0;
}

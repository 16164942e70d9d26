#include <unistd.h>

#include "ea_int.hpp"
#include "vlib/log.h"

velm::ea::EuidRoot::EuidRoot() : saved_(geteuid())
{
    if (saved_ == 0)
        return;
    if (seteuid(0) != 0) {
        VLOG_ERR("Fail to seteuid(0). %m");
        ok_ = false;
        return;
    }
    switched_ = true;
}

velm::ea::EuidRoot::~EuidRoot()
{
    if (switched_ && seteuid(saved_) != 0)
        VLOG_ERR("Fail to seteuid() back. %m");
}

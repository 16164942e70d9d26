/*
 * Raises the effective uid to root for the object's lifetime. Only a switch that succeeded is
 * undone; failures are logged, not reported.
 */
#include <unistd.h>

#include "user_int.hpp"
#include "vlib/log.h"

velm::EuidRoot::EuidRoot() : saved_(geteuid())
{
    if (saved_ == 0)
        return;
    if (seteuid(0) != 0)
        VLOG_ERR("Fail to seteuid(0).");
    else
        switched_ = true;
}

velm::EuidRoot::~EuidRoot()
{
    if (switched_ && seteuid(saved_) != 0)
        VLOG_ERR("Fail to seteuid(%u).", (unsigned)saved_);
}

// Log prefix of the MTD layer: function name and line.
#ifndef UPDT_MTD_LOG_HPP
#define UPDT_MTD_LOG_HPP

#include "vlib/log.h"

#define MTD_LOG(fmt, ...) VLIBCLog(LOG_ERR, "%s(%d): " fmt, __func__, __LINE__, ##__VA_ARGS__)

#endif

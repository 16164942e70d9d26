// Reading the FTP keys of the settings file.
#ifndef VELM_SHARES_FTP_INT_HPP
#define VELM_SHARES_FTP_INT_HPP

#include <stddef.h>

#include <string>

namespace velm {

/* The rooted /etc/velminfo.conf. */
std::string FtpSettingsPath();
/* The value of a key into szBuf: 1 present, 0 absent (szBuf ""), -1 when it cannot be
 * read or does not fit. */
int FtpKeyGet(const char *szKey, char *szBuf, size_t cbBuf);
/* 1 when the key reads "yes" in any case. */
bool FtpKeyIsYes(const char *szKey);

}  // namespace velm

#endif

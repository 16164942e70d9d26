// Internal tables of the file-system functions.
#ifndef VELM_FS_INT_HPP
#define VELM_FS_INT_HPP

namespace velm {

/* Name of a file-system code ("reiserfs" ... "udf"), NULL outside the table. */
const char *FSTypeName(int code);
/* Code whose table name equals szName exactly, -1 when none. */
int FSTypeCodeByName(const char *szName);
/* Code of a statfs type value, -1 when it has none. */
int FSTypeCodeByMagic(unsigned long magic);

}  // namespace velm

#endif

// Pieces shared by the smb.conf reader and editor.
#ifndef VLIB_SECTION_SMB_INT_HPP
#define VLIB_SECTION_SMB_INT_HPP

#include <sys/stat.h>

#include <string>

namespace vlib {

/* The whole text of a file that is no folder, and its status. 0, or -1 with 0x0900 (it
 * cannot be opened or is a folder), 0x2700 or 0x0A00. */
int SmbConfText(const char *szFile, std::string &text, struct stat &st);

}  // namespace vlib

#endif

// Internal C++ helper of the library: the file system a path lies on made durable.
#ifndef VLIB_SYNCFS_HPP
#define VLIB_SYNCFS_HPP

#include <string>

namespace vlib {

/* syncfs of the file system that holds the folder hostPath (never through a link at its
 * last component): a tree copied or moved there is durable, names and bytes, before the copy
 * it replaces goes. false with 0x6C00 (or 0x0900 when the folder cannot be opened). */
bool SyncFileSystem(const std::string &hostPath);

}  // namespace vlib

#endif

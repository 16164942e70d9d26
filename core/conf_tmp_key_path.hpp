// The file under /tmp that holds a copied setting.
#ifndef VLIB_CONF_TMP_KEY_PATH_HPP
#define VLIB_CONF_TMP_KEY_PATH_HPP

#include <string>

namespace vlib {

/* "/tmp/<key>" under the root, for a key that is a plain file name of at most 58
 * characters (no '/', not "." or ".."); false otherwise. */
bool ConfTmpKeyPath(const char *szKey, std::string &path);

}  // namespace vlib

#endif

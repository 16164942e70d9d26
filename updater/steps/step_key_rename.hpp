// The move of a settings key of /etc/velminfo.conf to a new name, shared by the NTP steps.
#ifndef UPDT_STEP_KEY_RENAME_HPP
#define UPDT_STEP_KEY_RENAME_HPP

namespace steps {

// Copies the value of szOld to szNew and then removes szOld. An absent szOld, or one too
// long to move, is logged and is no failure (0); a settings file that cannot be read, a
// failed write or a failed removal gives -1. szSpace
// stands between a message and its error record (" " or "").
int InfoKeyRename(const char *szOld, const char *szNew, const char *szSpace);

}  // namespace steps

#endif

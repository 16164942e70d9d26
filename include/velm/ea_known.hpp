// The attribute companions' copy step told what its caller already knows, so that a
// folder copy does not look again, file by file, for companions its listing showed
// were not there.
#ifndef VELM_EA_KNOWN_HPP
#define VELM_EA_KNOWN_HPP

#include <string>

namespace velm::ea {

struct CopyKnown {
    /* The source's folder was just listed and held no "@eaDir" and no "._" file. */
    bool nothingListed = false;
    /* The caller set the copy's archive bit before it put the copy in place. */
    bool archiveSet = false;
    /* The caller copies the source folder's "@eaDir" whole, as it copies the files: only
     * what the destination keeps in another form (a "._" file, attributes) is made here. */
    bool folderCarried = false;
    /* Every companion must arrive, as in a move (a copy its source's removal follows): each
     * keeps its owner and mode, one of another owner than the file's is carried where the
     * destination keeps owners, and the result is -1 when any did not arrive. */
    bool everyCompanion = false;
};

/* True when a copy of src to dst between these kinds, with nothing listed beside the
 * source, leaves the companion step only the index records and the archive bit: both
 * native, and both paths with room for any companion name. */
bool CopyCarriesNothing(const std::string &src, const std::string &dst, int srcKind, int dstKind);

/* VELMEACopy, given what the caller knows. */
int CopyWithKnown(const char *szSrc, const char *szDst, int blMove, int blFileDir, int srcKind,
                  int dstKind, int blFileIndex, int blMediaIndex, const CopyKnown &known);

}  // namespace velm::ea

#endif

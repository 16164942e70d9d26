/*
 * Keeps the model's capabilities in flags shared by the process. A load fills just the flags still
 * at -1, and a reset puts them back to -1 so that the next load asks the configuration again.
 */
#include "index_int.hpp"

namespace velm::index {

/* The capabilities, read once per process; -1 until then. */
int gSupportPhoto = -1;
int gSupportMediaService = -1;
int gSupportMovieDeck = -1;
int gSupportPhotoPersonal = -1;
int gSupportFileIndex = -1;
int gSupportMedia = -1;

}  // namespace velm::index

using namespace velm::index;

static void Load(int &flag, const char *szKey)
{
    if (flag < 0)
        flag = IndexSupportFlagGet(szKey);
}

void VELMIndexSupportLoad(void)
{
    Load(gSupportPhoto, "supportphoto");
    Load(gSupportMediaService, "supportmediaservice");
    Load(gSupportMovieDeck, "supportmoviedeck");
    Load(gSupportPhotoPersonal, "supportphotopersonal");
    Load(gSupportFileIndex, "supportfileindex");
    // Must come after the loads above, since a flag still at -1 would count as true here. File
    // indexing has no part in the result.
    if (gSupportMedia < 0)
        gSupportMedia = (gSupportPhoto || gSupportMediaService || gSupportMovieDeck ||
                         gSupportPhotoPersonal) ? 1 : 0;
}

void VELMIndexSupportReset(void)
{
    gSupportPhoto = gSupportMediaService = gSupportMovieDeck = -1;
    gSupportPhotoPersonal = gSupportFileIndex = gSupportMedia = -1;
}

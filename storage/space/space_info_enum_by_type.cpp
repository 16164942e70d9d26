/*
 * Enumerates spaces through an otherwise empty filter that sets only the type mask.
 */
#include "velm/space.h"

int VELMSpaceInfoEnumByType(SPACE_TYPE mask, SPACE_INFO **ppList)
{
    SPACE_FILTER filter{};
    filter.pSpaceType = &mask;
    return VELMSpaceInfoEnum(&filter, ppList);
}

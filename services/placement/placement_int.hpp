// Internal pieces of the service data placement.
#ifndef VELM_SERVICES_PLACEMENT_INT_HPP
#define VELM_SERVICES_PLACEMENT_INT_HPP

#include <string.h>

#include <string>

#include "velm/serviceplace.h"

namespace velm {

/* A text field of a record, up to its NUL or the end of the field. */
template <size_t N>
std::string FieldText(const char (&field)[N])
{
    return std::string(field, strnlen(field, N));
}

/* The volume kinds and file-system exclusions a service's data accepts. */
struct ServiceVolumeRule {
    int kinds;
    int exclusions;
};
ServiceVolumeRule ServiceVolumeRuleOf(const VELM_SERVICE_INFO &info);
/* A mounted, writable volume of an allowed kind and file system. */
bool ServiceVolumeUsable(const ServiceVolumeRule &rule, const VELMVOLINFOLIST &vol);

/* The caller's volume list, or every mounted volume of the rule's kinds (released with
 * the holder). */
class ServiceVolumes {
public:
    ServiceVolumes(const VELMVOLINFOLIST *pGiven, const ServiceVolumeRule &rule);
    ~ServiceVolumes();
    ServiceVolumes(const ServiceVolumes &) = delete;
    ServiceVolumes &operator=(const ServiceVolumes &) = delete;
    const VELMVOLINFOLIST *First() const { return pList_; }

private:
    const VELMVOLINFOLIST *pList_;
    VELMVOLINFOLIST *pOwned_ = nullptr;
};

/* True when szPath is exactly the root of a volume ("/volume2", not "/volume2/" nor
 * "/volume2/../etc"). */
bool IsVolumeRoot(const char *szPath);

/* True when the appliance path lies strictly below the root of a volume, without empty,
 * "." or ".." components; with noLinks also no component below the root (the path
 * itself included) may be a symbolic link. */
bool ServicePathBelowVolume(const std::string &path, bool noLinks);

/* Copies text into the caller's buffer when it fits (never cut): false with 0xC300. */
bool ServicePathCopy(const std::string &text, char *szBuf, int cbBuf);

/* The folder at the appliance path below a volume, walked by descriptor from the volume's
 * root (never through a link): its descriptor, or -1 with errno and the error record. */
int ServiceFolderOpen(const std::string &path);

/* Runs "/bin/rm" with the flag on the appliance path below a volume, the folders above its
 * last name walked by descriptor from the volume's root (never through a link): its exit
 * status, 0 when nothing is there, -1 when it could not be run or a link is on the way. */
int ServiceRemoveTree(const char *szFlag, const std::string &path);

}  // namespace velm

#endif

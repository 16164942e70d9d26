// The built-in services. The volume rules of the rows change once on models with USB
// volumes (see the service read); everything else stays as written here.
#include "velm/service.h"

// The values are positional and must follow the member order of VELM_SERVICE_INFO; the zeros and
// empty strings are starting values for members that are not chosen per row.
#define VELM_SERVICE_ROW(id, name, link, key, supported, kind, reserved, kinds) \
    {id, 0, name, link, key, "", "", "", supported, kind, reserved, kinds, 0, 0}

// Indexed directly by service id, so row n must carry id n, and the empty row 0 keeps that true. A
// supported flag of 0 is raised to 1 in this table once VELMServiceSettingGet finds a capability
// key; rows 8, 10 and 11 start at 1 because ServiceSupportKeys has no key for them.
VELM_SERVICE_INFO gServiceInfoTable[VELM_SERVICE_MAX + 1] = {
    {},
    VELM_SERVICE_ROW(1, "web", "/var/services/web", "runweb", 0, 1, 1, 1),
    VELM_SERVICE_ROW(2, "photo", "/var/services/photo", "runphoto", 0, 1, 1, 1),
    VELM_SERVICE_ROW(3, "NetBackup", "/var/services/NetBackup", "runnetbkp", 0, 1, 1, 1),
    VELM_SERVICE_ROW(4, "download", "/var/services/download", "download_enabled", 0, 0, 1, 13),
    VELM_SERVICE_ROW(5, "video", "/var/services/video", "runmediaservice", 0, 1, 1, 1),
    VELM_SERVICE_ROW(6, "music", "/var/services/music", "runmediaservice", 0, 1, 1, 1),
    VELM_SERVICE_ROW(7, "mysql", "/var/services/mysql", "runmysql", 0, 2, 1, 1),
    VELM_SERVICE_ROW(8, "spool", "/var/services/printer", "", 1, 0, 0, 1),
    VELM_SERVICE_ROW(9, "surveillance", "/var/services/surveillance", "runsurveillance", 0, 1, 1, 1),
    VELM_SERVICE_ROW(10, "homes", "/var/services/homes", "userHomeEnable", 1, 1, 0, 1),
    VELM_SERVICE_ROW(11, "pgsql", "/var/services/pgsql", "runpgsql", 1, 2, 1, 1),
};

// The null name ends the list. Names can differ from the rows above: id 8 is "printer" here and
// "spool" there.
const VELM_SERVICE_SHARE_ID gServiceShareIdTable[] = {
    {"web", 1},     {"photo", 2},   {"NetBackup", 3},     {"download", 4},
    {"video", 5},   {"music", 6},   {"mysql", 7},         {"printer", 8},
    {"surveillance", 9}, {"homes", 10}, {"pgsql", 11},    {nullptr, 12},
};

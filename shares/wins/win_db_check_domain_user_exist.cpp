// Is a domain account in its domain's table? The name as stored is copied out.
#include <string.h>

#include "vlib/log.h"
#include "wins_int.hpp"

/* 1 when the database has no table of the domain (a domain it holds no list of: none of its
 * names is in it), 0 when it has one, -1 when the database cannot say. */
static int NoTableOf(sqlite3 *pDb, const std::string &table)
{
    char *szSql = sqlite3_mprintf(
        "SELECT count(*) FROM sqlite_master WHERE type='table' AND name=%Q COLLATE NOCASE",
        table.c_str());
    char **rgResult = nullptr;
    int nRow = 0, nCol = 0;
    int rc = szSql ? sqlite3_get_table(pDb, szSql, &rgResult, &nRow, &nCol, nullptr) : SQLITE_NOMEM;
    sqlite3_free(szSql);
    int ret = rc == SQLITE_OK && nRow == 1 && rgResult[nCol] ? strcmp(rgResult[nCol], "0") == 0 : -1;
    sqlite3_free_table(rgResult);
    return ret;
}

int VELMWinDBCheckDomainUserExist(sqlite3 *pDb, const char *szName, char *szBuf, size_t cbBuf)
{
    VLIB_CHECK_ARG(nullptr != pDb, -1);
    VLIB_CHECK_ARG(nullptr != szName, -1);
    VLIB_CHECK_ARG(nullptr != szBuf && 0 < cbBuf, -1);
    const char *slash = strchr(szName, '\\');
    if (!slash) {
        VLIB_ERR(VELM_ERR_USER_NOT_FOUND);
        return 0;
    }
    return velm::NoThrowOr(0, [&] {
        const std::string table(szName, (size_t)(slash - szName));
        char *szSql = sqlite3_mprintf("SELECT Name FROM %Q WHERE Name=%Q COLLATE NOCASE",
                                      table.c_str(), szName);
        char **rgResult = nullptr, *szErr = nullptr;
        int nRow = 0, nCol = 0;
        int rc = szSql ? sqlite3_get_table(pDb, szSql, &rgResult, &nRow, &nCol, &szErr) : SQLITE_NOMEM;
        sqlite3_free(szSql);
        int found = 0;
        if (rc != SQLITE_OK) {
            VLOG_ERR("get table error: %s\n", szErr ? szErr : sqlite3_errstr(rc));
            if (NoTableOf(pDb, table) == 1)
                VLIB_ERR(VELM_ERR_USER_NOT_FOUND);
        } else if (nRow < 1 || !rgResult[nCol]) {
            VLIB_ERR(VELM_ERR_USER_NOT_FOUND);
        } else if (strlen(rgResult[nCol]) >= cbBuf) {
            VLIB_ERR(VLIB_ERR_BUFFER_SMALL);
        } else {
            memcpy(szBuf, rgResult[nCol], strlen(rgResult[nCol]) + 1);
            found = 1;
        }
        sqlite3_free(szErr);
        sqlite3_free_table(rgResult);
        return found;
    });
}

// The SQLite database of one kind of domain account list: one table per domain of
// "domain_list", each filled inside its own transaction and indexed after its rows.
#include <errno.h>
#include <string.h>
#include <unistd.h>

#include "vlib/log.h"
#include "vlib/rewrite.hpp"
#include "vlib/root.h"
#include "wins_int.hpp"

namespace {

/* Runs one statement; false after logging SQLite's message. */
bool Exec(sqlite3 *pDb, const char *szSql)
{
    char *szErr = nullptr;
    if (!szSql || sqlite3_exec(pDb, szSql, nullptr, nullptr, &szErr) != SQLITE_OK) {
        VLOG_ERR("SQL error: %s", szErr ? szErr : sqlite3_errmsg(pDb));
        sqlite3_free(szErr);
        return false;
    }
    return true;
}

bool ExecFormatted(sqlite3 *pDb, char *szSql)
{
    bool ok = Exec(pDb, szSql);
    sqlite3_free(szSql);
    return ok;
}

/* The names of a list file, one per line; only the line end is cut. */
bool InsertNames(sqlite3 *pDb, const char *szTable, FILE *fp)
{
    char *szSql = sqlite3_mprintf("INSERT INTO %Q ('Id', 'Name') VALUES (null, ?);", szTable);
    sqlite3_stmt *pStmt = nullptr;
    if (!szSql || sqlite3_prepare_v2(pDb, szSql, -1, &pStmt, nullptr) != SQLITE_OK) {
        VLOG_ERR("SQL error: %s", sqlite3_errmsg(pDb));
        sqlite3_free(szSql);
        return false;
    }
    sqlite3_free(szSql);
    std::string line;
    bool ok = true;
    while (ok && vlib::ReadLine(fp, line)) {
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        /* A name is a text: a NUL byte ends it, as it ends every name looked up. */
        line.resize(strlen(line.c_str()));
        if (line.empty())
            continue;
        ok = sqlite3_bind_text(pStmt, 1, line.c_str(), (int)line.size(), SQLITE_TRANSIENT) ==
                 SQLITE_OK &&
             sqlite3_step(pStmt) == SQLITE_DONE;
        if (!ok)
            VLOG_ERR("SQL error: %s", sqlite3_errmsg(pDb));
        sqlite3_reset(pStmt);
    }
    sqlite3_finalize(pStmt);
    return ok;
}

bool AddDomainTable(sqlite3 *pDb, int type, const std::string &domain)
{
    std::string upper;
    if (!velm::UpperName(domain.c_str(), 128, upper))
        return false;
    if (!velm::DomainNameUsable(upper)) {
        VLOG_ERR("domain [%s] cannot name a list file, skipped", domain.c_str());
        return true;
    }
    const std::string list = velm::PrivatePath(std::string(velm::ListPrefix(type)) + "." + upper);
    vlib::FilePtr fp(fopen(list.c_str(), "re"));
    if (!fp && errno == ENOENT) {
        // A domain the list builder could not reach has no file yet: the others still count.
        VLOG_ERR("domain [%s] has no list file %s, skipped", domain.c_str(), list.c_str());
        return true;
    }
    if (!fp) {
        VLIB_ERR(VLIB_ERR_OPEN);
        return false;
    }
    const std::string index = domain + "_Index";
    return Exec(pDb, "BEGIN TRANSACTION;") &&
           ExecFormatted(pDb, sqlite3_mprintf("CREATE TABLE %Q(Id INTEGER PRIMARY KEY,Name "
                                              "VARCHAR(20) COLLATE NOCASE);",
                                              domain.c_str())) &&
           InsertNames(pDb, domain.c_str(), fp.get()) &&
           ExecFormatted(pDb, sqlite3_mprintf("CREATE INDEX %Q on %Q('Name');", index.c_str(),
                                              domain.c_str())) &&
           Exec(pDb, "COMMIT;");
}

int BuildDb(int type)
{
    const std::string dbPath = vlib::rooted(type == VELM_DOMAIN_UG_GROUP ? VELM_WIN_DOMAIN_GROUP_DB
                                                                         : VELM_WIN_DOMAIN_USER_DB);
    const std::string tmpPath = dbPath + "." + std::to_string(getpid());
    const std::string journal = tmpPath + "-journal";
    unlink(tmpPath.c_str());
    unlink(journal.c_str());
    sqlite3 *pDb = nullptr;
    if (sqlite3_open(tmpPath.c_str(), &pDb) != SQLITE_OK) {
        VLOG_ERR("Can't open database: %s", sqlite3_errmsg(pDb));
        sqlite3_close(pDb);
        unlink(tmpPath.c_str());
        VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
    PVLIB_SZLIST pList = VLIBCSzListAlloc(512);
    bool ok = pList && VELMWinTrustDomainListGet(&pList) == 0;
    /* A member always lists its own domain: a list without one is no answer, and a
     * database without tables would fail every domain account's look-up. */
    if (ok && pList->nItem == 0) {
        VLOG_ERR("domain_list names no domain, the database is kept");
        VLIB_ERR(VLIB_ERR_NOT_FOUND);
        ok = false;
    }
    for (int i = 0; ok && i < pList->nItem; i++)
        ok = AddDomainTable(pDb, type, VLIBCSzListGet(pList, i));
    VLIBCSzListFree(pList);
    ok = sqlite3_close(pDb) == SQLITE_OK && ok;
    if (ok && rename(tmpPath.c_str(), dbPath.c_str()) != 0) {
        VLOG_ERR("fail mv %s %s", tmpPath.c_str(), dbPath.c_str());
        VLIB_ERR(VLIB_ERR_RENAME);
        ok = false;
    }
    if (!ok)
        unlink(tmpPath.c_str());
    unlink(journal.c_str());
    return ok ? 0 : -1;
}

}  // namespace

int VELMWinBuildDomainDB(int type)
{
    VLIB_CHECK_ARG(VELM_DOMAIN_UG_USER == type || VELM_DOMAIN_UG_GROUP == type, -1);
    return velm::NoThrow([&] { return BuildDb(type); });
}

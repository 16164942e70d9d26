#include "bdb_verify.hpp"

#include <db.h>

namespace vlib {

static void Quiet(const DB_ENV *, const char *, const char *) {}
static void QuietMessage(const DB_ENV *, const char *) {}

bool BdbFileIntact(const char *szPath)
{
    DB *db = nullptr;
    if (db_create(&db, nullptr, 0) != 0 || !db)
        return true;  // no verdict: the open decides
    /* The findings are the verdict; the library's own lines would go to standard error. */
    db->set_errcall(db, Quiet);
    db->set_msgcall(db, QuietMessage);
    /* verify releases the handle whatever its result. */
    return db->verify(db, szPath, nullptr, nullptr, 0) != DB_VERIFY_BAD;
}

}  // namespace vlib

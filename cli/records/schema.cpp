/*
 * Builds the create statements for both databases from one macro, splicing each database's type
 * names in as adjacent string literals so each function returns a single constant string. The text
 * makes runs before records, since records refers to runs, then the indexes. It ends by writing
 * version 1 into schema_version, which it does not create: Migrate creates that table before
 * running this text. That 1 must match kSchemaVersion. The records columns follow the order of
 * kRecordColumns, so a new column means changing that list, kRecordColumnCount, and the statements
 * that bind and read it.
 */
#include "records/schema.h"

namespace {

// The columns, one text for both databases; TIME, INT8 and REAL stand for
// what each calls them.
#define PELMORA_RECORDS_TABLES(TIME, INT8, REAL)                                  \
    "CREATE TABLE runs ("                                                         \
    " run_id TEXT PRIMARY KEY,"                                                   \
    " host TEXT NOT NULL,"                                                        \
    " version TEXT NOT NULL,"                                                     \
    " image TEXT NOT NULL,"                                                       \
    " size " INT8 " NOT NULL,"                                                    \
    " sha256 TEXT NOT NULL,"                                                      \
    " started " TIME " NOT NULL,"                                                 \
    " ended " TIME " NOT NULL);"                                                  \
    "CREATE TABLE records ("                                                      \
    " run_id TEXT NOT NULL REFERENCES runs (run_id),"                             \
    " seq " INT8 " NOT NULL,"                                                     \
    " started " TIME " NOT NULL,"                                                 \
    " ended " TIME " NOT NULL,"                                                   \
    " host TEXT NOT NULL,"                                                        \
    " version TEXT NOT NULL,"                                                     \
    " port TEXT NOT NULL,"                                                        \
    " device TEXT NOT NULL,"                                                      \
    " usb_serial TEXT NOT NULL,"                                                  \
    " image TEXT NOT NULL,"                                                       \
    " size " INT8 " NOT NULL,"                                                    \
    " sha256 TEXT NOT NULL,"                                                      \
    " baud INTEGER NOT NULL,"                                                     \
    " outcome TEXT NOT NULL,"                                                     \
    " exit_status INTEGER NOT NULL,"                                              \
    " reason TEXT NOT NULL,"                                                      \
    " bytes " INT8 " NOT NULL,"                                                   \
    " attempt INTEGER NOT NULL,"                                                  \
    " seconds " REAL " NOT NULL,"                                                 \
    " job_seconds " REAL " NOT NULL,"                                             \
    " transfer_seconds " REAL " NOT NULL,"                                        \
    " PRIMARY KEY (run_id, seq));"                                                \
    "CREATE INDEX records_ended ON records (ended);"                              \
    "CREATE INDEX records_sha256 ON records (sha256);"                            \
    "CREATE INDEX records_outcome ON records (outcome);"                          \
    "INSERT INTO schema_version (version) VALUES (1);"

}  // namespace

// Times go in as TEXT; SqliteStore binds them as IsoUtc strings, whose text comparisons follow
// time order.
const char* SqliteSchema() { return PELMORA_RECORDS_TABLES("TEXT", "INTEGER", "REAL"); }

// PostgreSQL gets timestamps with time zone, 64-bit integers and double-precision reals for the
// same columns.
const char* PostgresSchema() { return PELMORA_RECORDS_TABLES("TIMESTAMPTZ", "BIGINT", "DOUBLE PRECISION"); }

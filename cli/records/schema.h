#pragma once

// The records tables, the same names in SQLite and PostgreSQL:
//   schema_version  one row: the version of these tables
//   runs            one row per command that wrote records
//   records         one row per finished download, keyed by (run_id, seq)
// Times are timestamps in PostgreSQL and UTC ISO 8601 text with milliseconds
// in SQLite (which has no time type; that text sorts as the times do).

// The tables' version this program writes. A database whose tables are
// newer is refused rather than written in a shape it does not know.
inline constexpr int kSchemaVersion = 1;

// Statements that make version 1 from nothing, without parameters.
const char* SqliteSchema();
const char* PostgresSchema();

// The columns of `records` in the order the stores bind and read them.
inline constexpr const char* kRecordColumns =
    "run_id, seq, started, ended, host, version, port, device, usb_serial, image, size, sha256, baud, outcome, "
    "exit_status, reason, bytes, attempt, seconds, job_seconds, transfer_seconds";
inline constexpr int kRecordColumnCount = 21;

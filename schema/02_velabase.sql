-- Control database: program registrations with their table permissions.
CREATE DATABASE IF NOT EXISTS velabase CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci;
USE velabase;

-- One row per program, keyed by its file name in lower case with ".exe".
CREATE TABLE IF NOT EXISTS update_engine (
  exe_name         VARCHAR(64)  NOT NULL,
  mngm_code        VARCHAR(20),
  ins_tbl          TEXT,
  upd_tbl          TEXT,
  del_tbl          TEXT,
  sel_tbl          TEXT,
  chk_svr          VARCHAR(4),
  svr_id           VARCHAR(10),
  deviv_ver        VARCHAR(20),
  deviv_ver_real   VARCHAR(20),
  PRIMARY KEY (exe_name)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- Employees sign in with server accounts of their own (ed25519); the table of password hashes
-- that served before is gone: re-enrol every employee with `deviv-admin set-password`.
DROP TABLE IF EXISTS launcher_users;

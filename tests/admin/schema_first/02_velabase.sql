-- Control database: program registrations with their table permissions, and launcher sign-in.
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

-- pw_hash is a salted password hash string, never the password.
CREATE TABLE IF NOT EXISTS launcher_users (
  mpst_code        VARCHAR(20)  NOT NULL,
  pw_hash          VARCHAR(255) NOT NULL,
  PRIMARY KEY (mpst_code)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

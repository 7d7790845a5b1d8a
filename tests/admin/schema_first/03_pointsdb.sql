-- Admitted databases and the newest published gateway version; only the first row is read.
CREATE DATABASE IF NOT EXISTS pointsdb CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci;
USE pointsdb;

CREATE TABLE IF NOT EXISTS deviv_db_list (
  db_list          TEXT,
  chk_vers         VARCHAR(20)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- The schema's version: one row per step a site has taken. A fresh server gets every step at
-- once from these files, so the row below names the version they make together; each new
-- step (a later schema file, a changed table) raises it by one and adds its upgrade to
-- deviv-admin (`deviv-admin schema upgrade` brings an older site there in place).
CREATE DATABASE IF NOT EXISTS velabase CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci;
USE velabase;

CREATE TABLE IF NOT EXISTS schema_version (
  version          INT          NOT NULL,
  step             VARCHAR(200) NOT NULL,
  applied_at       DATETIME(6)  NOT NULL DEFAULT CURRENT_TIMESTAMP(6),
  applied_by       VARCHAR(200) NOT NULL DEFAULT '',
  PRIMARY KEY (version)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

INSERT IGNORE INTO schema_version (version, step, applied_by) VALUES (6, 'new site', CURRENT_USER());

-- The access archive: the servers' audit records and the gateway's events, kept for years.
-- Only its owner account (made by `deviv-admin audit owner`) may write here; the daily and the
-- employee accounts are granted nothing. `deviv-admin audit collect` adds the monthly partitions
-- and drops those older than site.audit_keep_months.
CREATE DATABASE IF NOT EXISTS accessarchive CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci;
USE accessarchive;

-- One row per record. source: "host:port" for a server's audit file, "gateway@host:port" for
-- the events table read there. A server record is placed by (file_id, line); a gateway event by
-- (0, its event_id).
CREATE TABLE IF NOT EXISTS records (
  month         INT UNSIGNED    NOT NULL,            -- yyyymm of at
  id            BIGINT UNSIGNED NOT NULL AUTO_INCREMENT,
  source        VARCHAR(100)    NOT NULL,
  file_id       INT UNSIGNED    NOT NULL,
  line          BIGINT UNSIGNED NOT NULL,
  at            DATETIME(6)     NOT NULL,
  db_user       VARCHAR(128)    NOT NULL DEFAULT '',
  address       VARCHAR(64)     NOT NULL DEFAULT '', -- server: the client's address; gateway: the workstation
  connection_id BIGINT UNSIGNED NULL,
  query_id      BIGINT UNSIGNED NULL,
  operation     VARCHAR(20)     NOT NULL,            -- CONNECT, QUERY, READ ... or the gateway's action
  database_name VARCHAR(64)     NOT NULL DEFAULT '',
  object        MEDIUMTEXT      NOT NULL,            -- the statement (or table) as recorded
  retcode       INT             NULL,
  employee      VARCHAR(20)     NOT NULL DEFAULT '',
  program       VARCHAR(64)     NOT NULL DEFAULT '',
  server        VARCHAR(64)     NOT NULL DEFAULT '',
  refusal       INT             NULL,
  tables_used   VARCHAR(1024)   NOT NULL DEFAULT '',
  row_count     BIGINT          NOT NULL DEFAULT 0,
  subject_keys  TEXT            NOT NULL,
  detail        VARCHAR(255)    NOT NULL DEFAULT '',
  PRIMARY KEY (month, id),
  UNIQUE KEY placed (month, source, file_id, line),
  KEY by_id (id),
  KEY by_time (month, at)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci
  PARTITION BY RANGE (month) (PARTITION p_before VALUES LESS THAN (200001),
                              PARTITION p_future VALUES LESS THAN MAXVALUE);

-- The audit files seen per server, known by their first line (rotation renames them).
CREATE TABLE IF NOT EXISTS files (
  file_id       INT UNSIGNED    NOT NULL AUTO_INCREMENT,
  source        VARCHAR(100)    NOT NULL,
  first_line    BINARY(32)      NOT NULL,            -- SHA-256 of the first line
  loaded_bytes  BIGINT UNSIGNED NOT NULL,
  loaded_lines  BIGINT UNSIGNED NOT NULL,
  loaded_digest BINARY(32)      NOT NULL,            -- SHA-256 of the bytes loaded
  last_name     VARCHAR(1024)   NOT NULL,
  PRIMARY KEY (file_id),
  UNIQUE KEY identity (source, first_line)
) ENGINE=InnoDB;

-- Up to when each source was read completely (the archive server's clock): a month closes once
-- every source was read past its end.
CREATE TABLE IF NOT EXISTS sources (
  source        VARCHAR(100)    NOT NULL,
  read_through  DATETIME(6)     NOT NULL,
  last_event    BIGINT UNSIGNED NOT NULL DEFAULT 0,  -- gateway sources: the highest event loaded
  PRIMARY KEY (source)
) ENGINE=InnoDB;

-- A closed month: its records in order (at, source, file_id, line) chained with SHA-256.
CREATE TABLE IF NOT EXISTS seals (
  month         INT UNSIGNED    NOT NULL,
  records       BIGINT UNSIGNED NOT NULL,
  digest        CHAR(64)        NOT NULL,
  sealed_at     DATETIME(6)     NOT NULL,
  PRIMARY KEY (month)
) ENGINE=InnoDB;

CREATE TABLE IF NOT EXISTS links (
  month         INT UNSIGNED    NOT NULL,
  ord           BIGINT UNSIGNED NOT NULL,
  record_id     BIGINT UNSIGNED NOT NULL,
  link          BINARY(32)      NOT NULL,
  PRIMARY KEY (month, ord)
) ENGINE=InnoDB;

-- Access records the gateway writes for every statement it is asked to run, accepted or refused,
-- and for every export. The daily accounts may only add rows (INSERT), never read, change or
-- remove one; `deviv-admin audit collect` moves them into the archive.
CREATE DATABASE IF NOT EXISTS accesslog CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci;
USE accesslog;

CREATE TABLE IF NOT EXISTS gateway_events (
  event_id      BIGINT UNSIGNED NOT NULL AUTO_INCREMENT,
  logged_at     DATETIME(6)     NOT NULL DEFAULT CURRENT_TIMESTAMP(6),  -- recording server's clock
  employee      VARCHAR(20)     NOT NULL,            -- employee code from the launcher's record
  program       VARCHAR(64)     NOT NULL,            -- registered program, e.g. codekeep.exe
  workstation   VARCHAR(45)     NOT NULL,            -- the workstation's address
  server        VARCHAR(64)     NOT NULL,            -- host:port the statement ran (or would have run) on
  db_user       VARCHAR(128)    NOT NULL,            -- the daily login it ran as
  connection_id BIGINT UNSIGNED NULL,                -- CONNECTION_ID() there; NULL when refused before connecting
  action        VARCHAR(4)      NOT NULL,            -- 조회 입력 수정 삭제 출력 거부
  refusal       INT             NULL,                -- the refusal's number, for 거부
  tables_used   VARCHAR(1024)   NOT NULL DEFAULT '', -- db.table, comma separated
  row_count     BIGINT          NOT NULL DEFAULT 0,  -- rows returned or changed (출력: rows written to the file)
  subject_keys  TEXT            NOT NULL,            -- whose data: keys of the rows read (capped), or the key a write names
  statement     MEDIUMTEXT      NOT NULL,            -- exactly as sent to the server, tag included
  detail        VARCHAR(255)    NOT NULL DEFAULT '', -- 출력: the file's name
  PRIMARY KEY (event_id),
  KEY by_time (logged_at)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

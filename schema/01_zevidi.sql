-- HR database: the two code tables and the employee names they refer to.
CREATE DATABASE IF NOT EXISTS zevidi CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci;
USE zevidi;

CREATE TABLE IF NOT EXISTS hr_position (
  hr_po_code       VARCHAR(3)   NOT NULL,
  hr_po_name       VARCHAR(50),
  hr_po_ename      VARCHAR(100),
  hr_next_po_month INT,
  hr_use_yn        CHAR(1),
  hr_mpst_code     VARCHAR(20),
  hr_p_day         DATETIME,
  mpst_code        VARCHAR(20),
  p_day            DATETIME,
  -- Never NULL: saves append to it with concat(), which a NULL would swallow.
  history          MEDIUMTEXT   NOT NULL DEFAULT '',
  chk_svr          VARCHAR(10),
  PRIMARY KEY (hr_po_code)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS hr_duty (
  hr_du_code       VARCHAR(3)   NOT NULL,
  hr_du_name       VARCHAR(50),
  hr_du_ename      VARCHAR(100),
  hr_du_ab         CHAR(1),
  hr_use_yn        CHAR(1),
  hr_mpst_code     VARCHAR(20),
  hr_p_day         DATETIME,
  mpst_code        VARCHAR(20),
  p_day            DATETIME,
  history          MEDIUMTEXT   NOT NULL DEFAULT '',
  chk_svr          VARCHAR(10),
  PRIMARY KEY (hr_du_code)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS hr_members (
  hr_m_code        VARCHAR(20)  NOT NULL,
  hr_m_name        VARCHAR(50),
  -- Set when the employee leaves: the row stays, since the code tables' history names him.
  hr_m_retired     DATE         NULL,
  PRIMARY KEY (hr_m_code)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

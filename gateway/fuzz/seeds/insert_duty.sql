INSERT INTO hr_duty (hr_du_code, hr_du_name, hr_du_ename, hr_du_ab, hr_use_yn, hr_mpst_code, hr_p_day, mpst_code, p_day, history, chk_svr) VALUES ("D01", "팀장", "Leader", "B", "Y", "E1001", NOW(), "E1001", NOW(), "홍길동[E1001]-(2018-05-02 17:40:12)
INSERT INTO hr_duty VALUES (∬D01∬)
", "1")
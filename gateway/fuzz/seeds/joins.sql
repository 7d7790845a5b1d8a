select * from hr_position p left join hr_members m using (c) join (log_20240131, hr_members) on 1 where p.a in (select b from log_20240131) -- end

// The gateway's own untagged statements, as the audit's reconciliation tells them from a
// statement sent around the gateway with the same login.
#include <gtest/gtest.h>

#include <string>

#include "db/connection.h"
#include "gateway/own_statements.h"

namespace own = vela_sql_deviv::own;

// Tests own::isOwnStatement in both directions. Every text the gateway can build must be
// recognised, whether it is a fixed constant or a builder's output for sample arguments.
// Statements that only resemble them must not be recognised.
TEST(OwnStatements, WhatTheGatewayBuildsIsKnown) {
    // The constants and the builder results are all made std::string so one braced list of one
    // element type can hold them. The record insert is completed with a column list and a value
    // before it is tested.
    for (const std::string& s : {std::string(own::kControlLookup), std::string(own::kClientAddress),
                                 std::string(own::kNameRule), std::string(own::kCommit),
                                 own::registrationLookup("codekeep.exe"), own::versionStamp("20180426a", "codekeep.exe"),
                                 own::gtidWait("0-1-42,1-2-7", "1.500"), db::Connection::lockWaitCommand(25),
                                 std::string(own::kRecordInsert) + "(employee) VALUES ('2026000777')"})
        EXPECT_TRUE(own::isOwnStatement(s)) << s;
}

TEST(OwnStatements, LookalikesAreNot) {
    // Each lookalike begins like a gateway statement but chains a second statement, widens the
    // WHERE with OR, or writes the stamp value in another form or with another value. Others add a
    // session variable, use a non-numeric timeout, or are a plain data update.
    for (const char* s : {
             "Select User(); DELETE FROM hr_position",
             "select user()",
             "Select mngm_code,ins_tbl,upd_tbl,del_tbl,sel_tbl,chk_svr,svr_id,deviv_ver from update_engine Where "
             "exe_name=\"a\" OR 1=1",
             "Update update_engine Set deviv_ver_real=\"x\" Where exe_name=\"a\" OR \"1\"",
             "Update update_engine Set deviv_ver_real=1 Where exe_name=\"a\"",
             "Update update_engine Set deviv_ver_real=\"20991231z\" Where exe_name=\"codekeep.exe\"",
             "SET SESSION innodb_lock_wait_timeout=5, lock_wait_timeout=5, sql_log_bin=0",
             "SET SESSION innodb_lock_wait_timeout=x, lock_wait_timeout=5",
             "SELECT MASTER_GTID_WAIT('0-1-1', 1); UPDATE hr_position SET hr_po_name = ''",
             "INSERT INTO accesslog.gateway_events (employee) VALUES ('x'); DELETE FROM hr_duty",
             "UPDATE hr_position SET hr_po_name = 'x'",
         })
        EXPECT_FALSE(own::isOwnStatement(s)) << s;
}

// One clerk registering position codes through the gateway, as the code window does: a checked
// start, then one INSERT with its history entry per code, in an order of its own.
//
//   reliability_register EMPLOYEE NAME SEED COUNT
//
// Reads the site settings and the registry from $CODEKEEP_SETTINGS and $CODEKEEP_REGISTRY.
// Prints "ready <answer of the start>", waits for one line on standard input, then prints
// "answer <code> <answer>" for each code (line breaks of an answer shown as \r and \n) and "done".
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "db/connection.h"
#include "db/query.h"
#include "formutils/zevidi_utils.h"
#include "gateway/deviv.h"
#include "site/site.h"
#include "platform/addresses.h"
#include "tests/reliability/reliability_support.h"

namespace {

std::string oneLine(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

class ConsoleHost : public vela_sql_deviv::Host {
public:
    void showMessage(const std::string& text) override { std::cout << "message " << oneLine(text) << std::endl; }
    void requestTerminate() override { std::cout << "terminate" << std::endl; }
    std::string applicationTitle() const override { return "HR인사코드정보"; }
    std::string executablePath() const override { return "/opt/codekeep/bin/codekeep"; }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: reliability_register EMPLOYEE NAME SEED COUNT\n";
        return 2;
    }
    std::string employee = argv[1];
    const std::string name = argv[2];
    const unsigned seed = static_cast<unsigned>(std::stoul(argv[3]));
    const int count = std::stoi(argv[4]);
    try {
        platform::FixedAddresses addresses({"127.0.5.10"});
        platform::setAddressSource(&addresses);
        ConsoleHost host;
        vela_sql_deviv::setHost(&host);
        vela_sql_deviv::setEmployeeCode(&employee);
        if (const unsigned port = vela_sql_deviv::site().port) db::Connection::setDefaultPort(port);

        db::Connection conn("db_zevidi");
        conn.hostName = "127.0.0.1";
        conn.database = "zevidi";
        conn.properties = {"codepage=utf8"};
        db::Query query("qrysql", &conn);
        std::cout << "ready " << oneLine(vela_sql_deviv::MySQL_Initiate(conn, query)) << std::endl;

        std::string go;
        std::getline(std::cin, go);

        std::vector<std::string> codes;
        for (int i = 0; i < count; ++i) codes.push_back("C" + std::string(i < 10 ? "0" : "") + std::to_string(i));
        std::shuffle(codes.begin(), codes.end(), std::mt19937(seed));
        for (const std::string& code : codes) {
            const std::string ename = "Rank " + code;
            const std::string title = "직급" + code;
            const std::string plain = reltest::positionInsert(code, title, ename, 24, employee, 1);
            const std::string history = zevidi_utils::SQLToHistory(plain, name, employee);
            const std::string work = reltest::positionInsertWithHistory(code, title, ename, 24, employee, 1, history);
            std::cout << "answer " << code << " " << oneLine(vela_sql_deviv::MySQL_DeViv(conn, query, work))
                      << std::endl;
        }
        std::cout << "done" << std::endl;
        vela_sql_deviv::setHost(nullptr);
        platform::setAddressSource(nullptr);
    } catch (const std::exception& e) {
        std::cout << "error " << oneLine(e.what()) << std::endl;
        return 1;
    }
    return 0;
}

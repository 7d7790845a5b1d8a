// Entry points not built yet; replaced as the gateway grows.
#include "gateway/deviv.h"

namespace vela_sql_deviv {

std::string MySQL_Assign(db::Connection&, db::Query&, const std::string&, db::MemTable&) {
    return "X:20180426a: 2183:not available";
}
std::string MySQL_DeViv(db::Connection&, db::Query&, const std::string&) {
    return "X:20180426a: 2654:\r\n(not available)";
}

}  // namespace vela_sql_deviv

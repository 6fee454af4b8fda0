#include "mysql_uni_provider.h"

#include <mysql.h>

namespace {
int g_instances = 0;
}

TMySQLUniProvider::TMySQLUniProvider() {
    // The client library's global state is set up once, on the thread that owns the
    // window, before any connection is made.
    if (g_instances++ == 0)
        mysql_library_init(0, nullptr, nullptr);
}

TMySQLUniProvider::~TMySQLUniProvider() {
    --g_instances;
}

bool TMySQLUniProvider::isRegistered() noexcept {
    return g_instances > 0;
}

#pragma once

#include "connection_settings.h"
#include "mariadb_server.h"
#include "mysql_uni_provider.h"
#include "pass_progress.h"
#include "string_field.h"
#include "uni_connection.h"
#include "uni_query.h"

#include <functional>
#include <string>
#include <vector>

// The gauge and the event hook of the window, as a record of what the pass did to them.
// `afterTable` runs in the event hook after each table (its 1-based position); then, as a
// press taken there would, `startAgain` (when set) may ask for the list from the first table.
class RecordingProgress : public PassProgress {
public:
    std::vector<std::string> calls; // "max 3", "min 0", "progress 1", ...
    std::function<void(int)> afterTable;
    std::function<bool(int)> startAgain;

    void setMaxValue(int value) override { calls.push_back("max " + std::to_string(value)); }
    void setMinValue(int value) override { calls.push_back("min " + std::to_string(value)); }
    void setProgress(int value) override {
        calls.push_back("progress " + std::to_string(value));
        m_last = value;
    }
    AfterEvents processPendingEvents() override {
        if (afterTable)
            afterTable(m_last);
        return startAgain && startAgain(m_last) ? AfterEvents::StartAgain : AfterEvents::GoOn;
    }

private:
    int m_last = 0;
};

// The database components of the window, set up as the design sets them but aimed at the
// test server.
struct MaintenanceComponents {
    TUniConnection UniConnection1;
    TMySQLUniProvider MySQLUniProvider1;
    TUniQuery qryEu;
    TUniQuery qryM;
    TStringField qryMTables_in_vendra;

    explicit MaintenanceComponents(const ConnectionSettings &settings) {
        designConnection(UniConnection1, settings);
        designListing(qryM, qryMTables_in_vendra, UniConnection1, settings);
        designStatements(qryEu, UniConnection1);
    }
};

// The design's settings with the test server's port and password.
inline ConnectionSettings testSettings(MariaDbServer &server) {
    ConnectionSettings settings = ConnectionSettings::design();
    settings.port = server.port();
    settings.password = server.password();
    return settings;
}

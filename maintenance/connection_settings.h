#pragma once

#include <optional>
#include <string>

class TUniConnection;
class TUniQuery;
class TStringField;

// Where the maintained database is and who logs in. The tool's settings are fixed: the
// defaults below, which `design()` gives and which the code calls "the design" wherever the
// database components get their values. No password is built in. Tests and the benchmark
// give their own server's port and password through the same type.
struct ConnectionSettings {
    std::string server = "127.0.0.1";
    unsigned int port = 3306;
    std::string database = "vendra";
    std::string username = "root";
    // nullopt: the password comes from the option files ([client] and its kin, then
    // `optionGroup`, which wins), else from the desktop's store of passwords, else from
    // MYSQL_PWD.
    std::optional<std::string> password;
    std::string optionGroup = "quarvel-tables";
    unsigned int connectTimeoutSeconds = 10;

    static ConnectionSettings design() { return {}; }
};

// Gives the connection its fixed settings (or a test's).
void designConnection(TUniConnection &UniConnection1, const ConnectionSettings &settings);
// The listing "show tables;" and its one declared field, named after the database.
void designListing(TUniQuery &qryM, TStringField &qryMTables_in_vendra,
                   TUniConnection &UniConnection1, const ConnectionSettings &settings);
void designStatements(TUniQuery &qryEu, TUniConnection &UniConnection1);

#pragma once

#include <optional>
#include <string>

class TUniConnection;
class TUniQuery;
class TStringField;

// Where the maintained database is and who logs in. `design()` gives the program's own
// values; tests give their server's port and password through the same type.
struct ConnectionSettings {
    std::string server = "127.0.0.1";
    unsigned int port = 3306;
    std::string database = "vendra";
    std::string username = "root";
    // nullopt: the password comes from the option files ([client] or [quarvel-tables]).
    std::optional<std::string> password;
    std::string optionGroup = "quarvel-tables";
    unsigned int connectTimeoutSeconds = 10;

    static ConnectionSettings design() { return {}; }
};

// Gives the database components the values of the window's design.
void designConnection(TUniConnection &UniConnection1, const ConnectionSettings &settings);
// The listing "show tables;" and its one declared field, named after the database.
void designListing(TUniQuery &qryM, TStringField &qryMTables_in_vendra,
                   TUniConnection &UniConnection1, const ConnectionSettings &settings);
void designStatements(TUniQuery &qryEu, TUniConnection &UniConnection1);

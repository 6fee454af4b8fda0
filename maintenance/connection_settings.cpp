#include "connection_settings.h"

#include "mysql_uni_provider.h"
#include "string_field.h"
#include "uni_connection.h"
#include "uni_query.h"

void designConnection(TUniConnection &UniConnection1, const ConnectionSettings &settings) {
    UniConnection1.ProviderName = std::string(TMySQLUniProvider::ProviderName);
    UniConnection1.Server = settings.server;
    UniConnection1.Port = settings.port;
    UniConnection1.Database = settings.database;
    UniConnection1.Username = settings.username;
    UniConnection1.LoginPrompt = false;
    UniConnection1.Password = settings.password;
    UniConnection1.OptionGroup = settings.optionGroup;
    UniConnection1.ConnectTimeoutSeconds = settings.connectTimeoutSeconds;
}

void designListing(TUniQuery &qryM, TStringField &qryMTables_in_vendra,
                   TUniConnection &UniConnection1, const ConnectionSettings &settings) {
    qryM.Connection = &UniConnection1;
    qryM.SQL.Clear();
    qryM.SQL.Add("show tables;");
    // The server names the listing's column after the database.
    qryMTables_in_vendra.FieldName = "Tables_in_" + settings.database;
    // Every name the server can list: 64 characters, and a table whose files still carry a
    // name from before 5.1 is listed as "#mysql50#" and its file name.
    qryMTables_in_vendra.Size = 64 + 9;
    qryMTables_in_vendra.Required = true;
    qryMTables_in_vendra.setDataSet(&qryM);
}

void designStatements(TUniQuery &qryEu, TUniConnection &UniConnection1) {
    qryEu.Connection = &UniConnection1;
}

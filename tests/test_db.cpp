#include "database_error.h"
#include "identifier.h"
#include "mariadb_server.h"
#include "mysql_uni_provider.h"
#include "string_field.h"
#include "uni_connection.h"
#include "uni_query.h"

#include <gtest/gtest.h>

TEST(Smoke, Connects) {
    auto &server = MariaDbServer::shared();
    server.freshDatabase();
    server.exec("CREATE TABLE vendra.t1 (a int)");
    TMySQLUniProvider provider;
    TUniConnection c;
    c.ProviderName = "MySQL";
    c.Server = "127.0.0.1";
    c.Port = server.port();
    c.Database = "vendra";
    c.Username = "root";
    c.Password = server.password();
    TUniQuery q;
    q.Connection = &c;
    q.SQL.Add("show tables;");
    TStringField f;
    f.FieldName = "Tables_in_vendra";
    f.Size = 64;
    f.setDataSet(&q);
    q.Open();
    EXPECT_EQ(q.RecordCount(), 1);
    EXPECT_EQ(f.AsString(), "t1");
    for (auto &s : server.clientStatements())
        printf("stmt: %s\n", s.c_str());
}

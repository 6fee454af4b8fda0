/*
 * Damages MyISAM tables by writing straight into their index files under the server's data
 * directory.
 */
#include "table_damage.h"

#include "mariadb_server.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

void overwriteMyIsamIndex(MariaDbServer &server, const std::string &name, std::streamoff offset,
                          std::size_t length) {
    server.exec("FLUSH TABLES");
    const std::filesystem::path index =
        std::filesystem::path(server.dataDirectory()) / "vendra" / (name + ".MYI");
    std::fstream file(index, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(offset);
    const std::string garbage(length, '\xff');
    file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    // A failed open or seek leaves the stream failed, so this one test covers those steps too.
    if (!file)
        throw std::runtime_error("cannot overwrite " + index.string());
}

void makeCorruptIndexTable(MariaDbServer &server, const std::string &name) {
    server.exec("CREATE TABLE vendra." + name +
                " (id INT PRIMARY KEY, v VARCHAR(200), KEY (v)) ENGINE=MyISAM");
    // seq % 26 cycles the first letter: row 1 starts with B, row 26 with A, so values arrive out
    // of index order.
    server.exec("INSERT INTO vendra." + name +
                " SELECT seq, REPEAT(CHAR(65 + seq % 26), 150) FROM vendra.seq_1_to_300");
    // Covers bytes 4096 to 12287.
    overwriteMyIsamIndex(server, name, 4096, 8192);
}

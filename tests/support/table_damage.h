#pragma once

#include <cstddef>
#include <ios>
#include <string>

class MariaDbServer;

// Overwrites `length` bytes from `offset` of the index file of the MyISAM table `vendra.name`
// with 0xff, once the server has closed its tables. Throws std::runtime_error when the file
// cannot be written.
void overwriteMyIsamIndex(MariaDbServer &server, const std::string &name, std::streamoff offset,
                          std::size_t length);

// Makes `vendra.name`, a MyISAM table with a secondary index whose pages are out of order (so
// that OPTIMIZE reads them to sort them), and overwrites those pages. OPTIMIZE of it answers
// "Index for table './vendra/name.MYI' is corrupt; try to repair it." (not the "Can't read key
// block" row before it) and marks the table as crashed, which the next OPTIMIZE tells of.
void makeCorruptIndexTable(MariaDbServer &server, const std::string &name);

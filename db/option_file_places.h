#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Where this system's clients look for option files, in the order they read them; a file in
// the list need not exist. An environment variable set to the empty string counts as not set,
// as for the client: it names no folder, least of all the current one.
std::vector<std::filesystem::path> defaultOptionFiles();

// The home folder that `~/` (an empty `user`) or `~user/` stands for at the start of an
// `!include` name; nullopt when there is none (no such user, or HOME not set or empty), and
// the name is then read as written.
std::optional<std::filesystem::path> homeFolder(std::string_view user);

// The extensions of the files an `!includedir` folder contributes, as this system's client
// takes them (from the name's last dot, compared exactly).
std::span<const std::string_view> includedOptionFileExtensions();

// True when others may write to `file`: its settings could then be anyone's, and the file is
// passed over. On Linux that is a file every user may write, as the client judges it; on
// Windows one that anyone but its owner, the administrators and the system may write, or whose
// owner is not the user, the administrators or the system (an owner may always change the
// file's access list).
bool othersMayWrite(const std::filesystem::path &file);

// A name as option files write it (UTF-8; on Linux any bytes, taken as they are) and as the
// system takes it, and back: on Windows the system's names are UTF-16.
std::filesystem::path pathFromUtf8(std::string_view name);
std::string utf8Path(const std::filesystem::path &path);

#pragma once

#include "secret_text.h"

#include <chrono>
#include <optional>
#include <string>

class ServerWait;

// How long the desktop's store may take to answer; a store that has not answered by then
// counts as holding no password.
inline constexpr std::chrono::milliseconds kCredentialStoreLimit{1000};

// The password that `user` keeps for this program in the desktop's own store of passwords:
// on Windows the Credential Manager's generic credential "Quarvel Tables" with that user name,
// on Linux the Secret Service's item with the attributes service=quarvel-tables and user=`user`.
// nullopt when there is none, when the store is locked or missing, and when it has not
// answered within kCredentialStoreLimit. Never asks the user anything: no unlock prompt, no
// password dialog. A lookup that has to wait hands the wait to `wait` when one is given, so
// that the window's events run meanwhile (the connection's rules for waits apply: nothing may
// act on the connection then).
std::optional<SecretText> storedPassword(const std::string &user, ServerWait *wait);

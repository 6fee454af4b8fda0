#pragma once

#include <string>

// The probe's commands for the generic credential "Quarvel Tables" in the user's Credential
// Manager, where the program looks for the database's password. They need no window. Each
// prints "key value..." lines and returns the probe's exit status.

// Writes the credential as Control Panel's "Add a generic credential" does: user name `user`,
// the blob `password` in UTF-16 without a terminator, kept on this computer.
int writeCredential(const std::string &user, const std::string &password);
// Prints "user NAME", "persist N" and "password TEXT" (the blob read back as UTF-16), or ends
// with 1 and "none" on standard error when there is no such credential.
int readCredential();
// Deletes it; 0 also when there was none.
int deleteCredential();

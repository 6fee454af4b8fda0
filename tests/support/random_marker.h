#pragma once

#include <string>

// `prefix` and 24 random hex digits: a value that turns up only where it was put.
std::string randomMarker(const char *prefix);

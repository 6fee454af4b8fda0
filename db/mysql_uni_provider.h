#pragma once

#include <string_view>

// Makes the "MySQL" provider available to connections while at least one instance lives.
class TMySQLUniProvider {
public:
    static constexpr std::string_view ProviderName = "MySQL";

    TMySQLUniProvider();
    ~TMySQLUniProvider();
    TMySQLUniProvider(const TMySQLUniProvider &) = delete;
    TMySQLUniProvider &operator=(const TMySQLUniProvider &) = delete;

    // True while some provider instance is alive.
    static bool isRegistered() noexcept;
};

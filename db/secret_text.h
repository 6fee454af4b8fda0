#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

// A password while the program holds it: one buffer of our own, never copied, wiped before
// it is given back to the allocator (on destruction and on a move's overwrite), so that the
// text does not linger in freed memory once the login is over.
class SecretText {
public:
    SecretText() = default;
    explicit SecretText(std::string_view text);
    ~SecretText();
    SecretText(SecretText &&other) noexcept;
    SecretText &operator=(SecretText &&other) noexcept;
    SecretText(const SecretText &) = delete;
    SecretText &operator=(const SecretText &) = delete;

    // NUL-terminated, for the client library.
    const char *c_str() const noexcept { return m_bytes ? m_bytes.get() : ""; }
    std::string_view view() const noexcept { return {c_str(), m_size}; }

private:
    void wipe() noexcept;

    std::unique_ptr<char[]> m_bytes;
    std::size_t m_size = 0;
};

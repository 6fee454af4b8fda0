/*
 * Keeps a password in a single heap buffer that moves hand over whole, wiping it before release.
 */
#include "secret_text.h"

#include "memory_wipe.h"

#include <cstring>
#include <utility>

SecretText::SecretText(std::string_view text)
    : m_bytes(std::make_unique<char[]>(text.size() + 1)), m_size(text.size()) {
    std::memcpy(m_bytes.get(), text.data(), text.size());
    m_bytes[text.size()] = '\0';
}

SecretText::~SecretText() {
    wipe();
}

// Zeroing the source's size keeps its view() empty once its buffer is gone.
SecretText::SecretText(SecretText &&other) noexcept
    : m_bytes(std::move(other.m_bytes)), m_size(std::exchange(other.m_size, 0)) {
}

SecretText &SecretText::operator=(SecretText &&other) noexcept {
    if (this != &other) {
        wipe();
        m_bytes = std::move(other.m_bytes);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

void SecretText::wipe() noexcept {
    // The extra byte is the terminator; a moved-from object has no buffer.
    if (m_bytes)
        wipeMemory(m_bytes.get(), m_size + 1);
}

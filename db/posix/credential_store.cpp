#include "credential_store.h"

#include "server_wait.h"
#include "socket_poll.h"

#include <libsecret/secret.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The attributes `secret-tool store --label="Quarvel Tables" service quarvel-tables user root`
// gives its item; no schema name, since secret-tool stores none.
constexpr const char *kService = "quarvel-tables";

// One lookup, shared between the connection that waits for it and the thread that asks the
// Secret Service; whichever lets go last frees it. A lookup given up on is cancelled and left
// to end by itself.
struct Lookup {
    std::mutex mutex;
    bool done = false;
    std::optional<SecretText> password;
    GCancellable *cancellable = g_cancellable_new();
    int ends[2] = {-1, -1}; // a pipe: the thread writes one byte once done

    ~Lookup() {
        for (int end : ends)
            if (end >= 0)
                ::close(end);
        g_object_unref(cancellable);
    }
};

// The first unlocked item's text. Without SECRET_SEARCH_UNLOCK nothing is ever unlocked, so
// the keyring's daemon shows no prompt; secrets are loaded for unlocked items only.
std::optional<SecretText> searchService(const std::string &user, GCancellable *cancellable) {
    GError *error = nullptr;
    SecretService *service =
        secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancellable, &error);
    if (!service) {
        // Only that it failed matters: no store, no password from it.
        g_clear_error(&error);
        return std::nullopt;
    }
    GHashTable *attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char *>("service"), const_cast<char *>(kService));
    g_hash_table_insert(attributes, const_cast<char *>("user"), const_cast<char *>(user.c_str()));
    GList *items = secret_service_search_sync(
        service, nullptr, attributes,
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
        cancellable, &error);
    g_clear_error(&error);
    g_hash_table_unref(attributes);

    std::optional<SecretText> found;
    for (GList *item = items; item && !found; item = item->next) {
        SecretValue *value = secret_item_get_secret(SECRET_ITEM(item->data));
        if (!value)
            continue;
        // secret-tool and Seahorse store text/plain; anything else is not a password.
        if (const gchar *text = secret_value_get_text(value))
            found.emplace(text);
        // The value lives in libsecret's own wiped memory and is wiped as it goes.
        secret_value_unref(value);
    }
    g_list_free_full(items, g_object_unref);
    g_object_unref(service);
    return found;
}

void lookUp(const std::shared_ptr<Lookup> &lookup, const std::string &user) {
    std::optional<SecretText> found = searchService(user, lookup->cancellable);
    {
        const std::scoped_lock lock(lookup->mutex);
        lookup->password = std::move(found);
        lookup->done = true;
    }
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(lookup->ends[1], &byte, 1);
}

} // namespace

std::optional<SecretText> storedPassword(const std::string &user, ServerWait *wait) {
    // The Secret Service speaks D-Bus, whose calls may take as long as the bus lets them:
    // the lookup runs on a thread of its own while this one waits for it, for a bounded time,
    // through `wait` if any (the window's events run meanwhile).
    auto lookup = std::make_shared<Lookup>();
    if (::pipe2(lookup->ends, O_CLOEXEC) != 0)
        return std::nullopt;
    try {
        std::thread(lookUp, lookup, user).detach();
    } catch (const std::system_error &) {
        return std::nullopt;
    }

    const auto deadline = Clock::now() + kCredentialStoreLimit;
    const auto timeLeft = [&] {
        return std::max(milliseconds(0), std::chrono::ceil<milliseconds>(deadline - Clock::now()));
    };
    const auto readable = [&](milliseconds limit) {
        return pollSocket(lookup->ends[0], {.read = true}, limit).any();
    };
    for (;;) {
        const milliseconds left = timeLeft();
        if (readable(wait ? std::min(left, wait->patience()) : left) || timeLeft().count() == 0)
            break;
        if (wait)
            wait->waitFor({lookup->ends[0], true, false}, timeLeft());
    }

    const std::scoped_lock lock(lookup->mutex);
    if (!lookup->done) {
        // Too late: whatever it finds now is dropped (and wiped) with the lookup.
        g_cancellable_cancel(lookup->cancellable);
        return std::nullopt;
    }
    return std::exchange(lookup->password, std::nullopt);
}

/*
 * Stores and finds secrets in the desktop's Secret Service through libsecret, whose functions are
 * bound at run time. Each operation connects first, builds an attribute table, searches with it
 * and then works on the items found. The connect step must come first: the helpers and the
 * deleters dereference the loaded library without checking it. Objects that libsecret hands over
 * go straight into smart pointers, so they are released on a throw as well, and failures it
 * reports become KeychainError with the operation under way.
 */
#include "platform/keychain/secret_service_keychain.hpp"

#include <libsecret/secret.h>

#include <memory>
#include <optional>
#include <string_view>

#include "platform/dynamic_library.hpp"
#include "platform/keychain/keychain_error.hpp"

namespace brivel::platform {
namespace {

using Operation = KeychainError::Operation;

// Adjacent string literals are joined at compile time, so both macros must expand to quoted
// strings.
constexpr const char* kSecretLibraryPath = BRIVEL_LIBSECRET_DIRECTORY "/" BRIVEL_LIBSECRET_FILE;
constexpr const char* kSecretLibraryFile = BRIVEL_LIBSECRET_FILE;

// The functions of libsecret (and of the GLib it brings) this keychain calls, bound when it is
// first used rather than when the program starts: libsecret brings GIO, GObject and seven more
// libraries, which the app's first window does not need. The library stays loaded for the
// process's life.
struct LibSecret {
  // decltype takes each signature from the header without evaluating the function, so naming it
  // here creates no link-time reference. A new field also needs its own bind call in load(), or it
  // stays null and crashes when called.
  decltype(&g_object_unref) objectUnref = nullptr;
  decltype(&g_error_free) errorFree = nullptr;
  decltype(&g_hash_table_new) hashTableNew = nullptr;
  decltype(&g_hash_table_insert) hashTableInsert = nullptr;
  decltype(&g_hash_table_lookup) hashTableLookup = nullptr;
  decltype(&g_hash_table_unref) hashTableUnref = nullptr;
  decltype(&g_list_free_full) listFreeFull = nullptr;
  decltype(&g_str_hash) strHash = nullptr;
  decltype(&g_str_equal) strEqual = nullptr;
  decltype(&secret_service_get_sync) serviceGetSync = nullptr;
  decltype(&secret_service_search_sync) serviceSearchSync = nullptr;
  decltype(&secret_collection_for_alias_sync) collectionForAliasSync = nullptr;
  decltype(&secret_collection_get_locked) collectionGetLocked = nullptr;
  decltype(&secret_item_get_locked) itemGetLocked = nullptr;
  decltype(&secret_item_get_secret) itemGetSecret = nullptr;
  decltype(&secret_item_get_attributes) itemGetAttributes = nullptr;
  decltype(&secret_item_set_secret_sync) itemSetSecretSync = nullptr;
  decltype(&secret_item_create_sync) itemCreateSync = nullptr;
  decltype(&secret_item_delete_sync) itemDeleteSync = nullptr;
  decltype(&secret_value_new) valueNew = nullptr;
  decltype(&secret_value_get) valueGet = nullptr;
  decltype(&secret_value_unref) valueUnref = nullptr;

  // Loads the library the first time, from any thread; none when it or one of its functions
  // is missing.
  static const LibSecret* find() {
    // A static local is initialised once, with other threads waiting for it. A failed load is
    // remembered too: later calls get null without another attempt.
    static const std::optional<LibSecret> library = load();
    return library ? &*library : nullptr;
  }

  // The library, for code that runs only once an operation has found it (it holds an object).
  static const LibSecret& loaded() { return *find(); }

 private:
  static std::optional<LibSecret> load() {
    void* handle = DynamicLibrary::open(kSecretLibraryPath, kSecretLibraryFile);
    if (handle == nullptr) return std::nullopt;
    // Looked up through libsecret's handle, which also finds the GLib and GObject it loaded.
    const auto bind = [handle](const char* name, auto& function) {
      return DynamicLibrary::bind(handle, name, function);
    };
    LibSecret library;
    // The chain stops at the first name that cannot be bound, and the partly filled table is then
    // dropped, so callers see either every pointer set or no library at all.
    const bool isComplete =
        bind("g_object_unref", library.objectUnref) && bind("g_error_free", library.errorFree) &&
        bind("g_hash_table_new", library.hashTableNew) &&
        bind("g_hash_table_insert", library.hashTableInsert) &&
        bind("g_hash_table_lookup", library.hashTableLookup) &&
        bind("g_hash_table_unref", library.hashTableUnref) &&
        bind("g_list_free_full", library.listFreeFull) && bind("g_str_hash", library.strHash) &&
        bind("g_str_equal", library.strEqual) &&
        bind("secret_service_get_sync", library.serviceGetSync) &&
        bind("secret_service_search_sync", library.serviceSearchSync) &&
        bind("secret_collection_for_alias_sync", library.collectionForAliasSync) &&
        bind("secret_collection_get_locked", library.collectionGetLocked) &&
        bind("secret_item_get_locked", library.itemGetLocked) &&
        bind("secret_item_get_secret", library.itemGetSecret) &&
        bind("secret_item_get_attributes", library.itemGetAttributes) &&
        bind("secret_item_set_secret_sync", library.itemSetSecretSync) &&
        bind("secret_item_create_sync", library.itemCreateSync) &&
        bind("secret_item_delete_sync", library.itemDeleteSync) &&
        bind("secret_value_new", library.valueNew) && bind("secret_value_get", library.valueGet) &&
        bind("secret_value_unref", library.valueUnref);
    if (!isComplete) return std::nullopt;
    return library;
  }
};

// unique_ptr skips its deleter for a null pointer, so an empty result costs no call. Each pointer
// owns one reference, which this gives back.
struct GObjectDeleter {
  void operator()(gpointer object) const noexcept { LibSecret::loaded().objectUnref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter>;

struct GErrorDeleter {
  void operator()(GError* error) const noexcept { LibSecret::loaded().errorFree(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

struct GHashTableDeleter {
  void operator()(GHashTable* table) const noexcept {
    LibSecret::loaded().hashTableUnref(table);
  }
};
using GHashTablePtr = std::unique_ptr<GHashTable, GHashTableDeleter>;

// Drops the reference on every item and frees the list nodes as well. Item pointers taken from the
// list are borrowed and must not outlive it.
struct GObjectListDeleter {
  void operator()(GList* list) const noexcept {
    LibSecret::loaded().listFreeFull(list, LibSecret::loaded().objectUnref);
  }
};
using GObjectListPtr = std::unique_ptr<GList, GObjectListDeleter>;

struct SecretValueDeleter {
  void operator()(SecretValue* value) const noexcept {
    LibSecret::loaded().valueUnref(value);
  }
};
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueDeleter>;

constexpr auto kServiceAttribute = "service";
constexpr auto kAccountAttribute = "account";
// Item data is text (JSON) in practice; text/plain lets the desktop's keyring tools show it.
constexpr auto kContentType = "text/plain";

// Value-initialising the schema leaves the attribute entries after the second with a null name,
// which is how libsecret finds the end of the list. With SECRET_SCHEMA_NONE the schema name takes
// part in matching, so changing it would hide items already stored.
const SecretSchema& itemSchema() {
  static const SecretSchema schema = [] {
    SecretSchema value{};
    value.name = "app.brivel.GenericPassword";
    value.flags = SECRET_SCHEMA_NONE;
    value.attributes[0] = {kServiceAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
    value.attributes[1] = {kAccountAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return value;
  }();
  return schema;
}

// The view points into the error's own message, so it must be used or copied before the error is
// released.
std::string_view messageOf(const GErrorPtr& error) {
  if (error == nullptr || error->message == nullptr) return "unknown error";
  return error->message;
}

// The keys and values are borrowed from the caller's strings, which outlive the table.
GHashTablePtr makeAttributes(const std::string& service, const std::string* account) {
  const auto& secret = LibSecret::loaded();
  // The string hash and equality functions compare keys by content rather than by address. A table
  // made this way has no destroy functions, so releasing it leaves the borrowed strings alone.
  GHashTablePtr attributes(secret.hashTableNew(secret.strHash, secret.strEqual));
  secret.hashTableInsert(attributes.get(), const_cast<char*>(kServiceAttribute),
                      const_cast<char*>(service.c_str()));
  // Without an account the table holds the service alone and therefore matches all of that
  // service's items, which is what accounts() needs.
  if (account != nullptr) {
    secret.hashTableInsert(attributes.get(), const_cast<char*>(kAccountAttribute),
                        const_cast<char*>(account->c_str()));
  }
  return attributes;
}

// Every operation starts here, so the library is found before anything else calls into it.
GObjectPtr<SecretService> connect(Operation operation) {
  const auto* secret = LibSecret::find();
  if (secret == nullptr) {
    throw KeychainError::serviceUnavailable(operation, "libsecret cannot be loaded");
  }
  // GLib expects the error pointer to be null before a call. It is wrapped right after the call,
  // so the error is freed on both the normal and the throwing path.
  GError* rawError = nullptr;
  auto* service = secret->serviceGetSync(SECRET_SERVICE_OPEN_SESSION, nullptr, &rawError);
  GErrorPtr error(rawError);
  if (service == nullptr) throw KeychainError::serviceUnavailable(operation, messageOf(error));
  return GObjectPtr<SecretService>(service);
}

// A null list can mean either a failure or no match, so the error decides between them, and an
// empty result reaches the caller as a null pointer.
GObjectListPtr search(SecretService* service, GHashTable* attributes, SecretSearchFlags flags,
                      Operation operation) {
  GError* rawError = nullptr;
  auto* items = LibSecret::loaded().serviceSearchSync(service, &itemSchema(), attributes, flags,
                                                      nullptr, &rawError);
  GErrorPtr error(rawError);
  if (error != nullptr) throw KeychainError::failed(operation, messageOf(error));
  return GObjectListPtr(items);
}

// The keyring new items go into; absent when the Secret Service has none.
GObjectPtr<SecretCollection> defaultCollection(SecretService* service, Operation operation) {
  GError* rawError = nullptr;
  auto* collection = LibSecret::loaded().collectionForAliasSync(
      service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &rawError);
  GErrorPtr error(rawError);
  // A null collection without an error is passed on, and each caller decides what it means: read()
  // reports no item, while write() throws.
  if (error != nullptr) throw KeychainError::failed(operation, messageOf(error));
  return GObjectPtr<SecretCollection>(collection);
}

// GLib represents an empty list as a null pointer, so this test covers the case of no match. The
// item still belongs to the list.
SecretItem* firstItem(const GObjectListPtr& items) {
  if (items == nullptr) return nullptr;
  return static_cast<SecretItem*>(items->data);
}

}  // namespace

std::optional<std::string> SecretServiceKeychain::read(const std::string& service,
                                                       const std::string& account) {
  const auto secretService = connect(Operation::read);
  const auto attributes = makeAttributes(service, &account);
  // Secrets have to be requested here, since a search leaves them out by default and itemGetSecret
  // would then return null. SECRET_SEARCH_UNLOCK is left out, so a locked item comes back locked
  // instead of raising a prompt.
  const auto items =
      search(secretService.get(), attributes.get(),
             static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
             Operation::read);
  auto* item = firstItem(items);
  if (item == nullptr) {
    // Some stores hide the items of a locked keyring from searches, so an empty answer from a
    // locked default keyring says nothing about whether the item exists.
    const auto collection = defaultCollection(secretService.get(), Operation::read);
    if (collection != nullptr && LibSecret::loaded().collectionGetLocked(collection.get())) {
      throw KeychainError::locked(Operation::read);
    }
    return std::nullopt;
  }
  const auto& secret = LibSecret::loaded();
  // This must precede the fetch: a locked item has no secret loaded, and it would otherwise be
  // reported as nonDataItem.
  if (secret.itemGetLocked(item)) throw KeychainError::locked(Operation::read);
  const SecretValuePtr value(secret.itemGetSecret(item));
  if (value == nullptr) throw KeychainError::nonDataItem();
  gsize length = 0;
  const auto* bytes = secret.valueGet(value.get(), &length);
  // std::string must not be built from a null pointer, so missing bytes become an empty string.
  // Otherwise the explicit length keeps zero bytes inside the data.
  if (bytes == nullptr) return std::string();
  return std::string(bytes, length);
}

void SecretServiceKeychain::write(const std::string& service, const std::string& account,
                                  const std::string& data) {
  // Failures count as update until the search shows that there is no item. From there on they are
  // reported as add.
  const auto secretService = connect(Operation::update);
  const auto attributes = makeAttributes(service, &account);
  const auto items =
      search(secretService.get(), attributes.get(), SECRET_SEARCH_ALL, Operation::update);
  const auto& secret = LibSecret::loaded();
  // The size is passed explicitly because libsecret would measure the text up to its first zero
  // byte if given -1. The value holds its own copy of the data.
  const SecretValuePtr value(
      secret.valueNew(data.data(), static_cast<gssize>(data.size()), kContentType));
  GError* rawError = nullptr;
  if (auto* item = firstItem(items)) {
    if (secret.itemGetLocked(item)) throw KeychainError::locked(Operation::update);
    secret.itemSetSecretSync(item, value.get(), nullptr, &rawError);
    GErrorPtr error(rawError);
    if (error != nullptr) throw KeychainError::failed(Operation::update, messageOf(error));
    return;
  }

  const auto collection = defaultCollection(secretService.get(), Operation::add);
  if (collection == nullptr) {
    throw KeychainError::failed(Operation::add, "the Secret Service has no default keyring");
  }
  if (secret.collectionGetLocked(collection.get())) throw KeychainError::locked(Operation::add);
  const auto label = service + ": " + account;
  // The replace flag covers an item with the same attributes that appears after the search: it is
  // overwritten instead of duplicated. rawError is still null here, since the update branch has
  // returned or thrown. The new item is held just to release its reference.
  GObjectPtr<SecretItem> created(
      secret.itemCreateSync(collection.get(), &itemSchema(), attributes.get(), label.c_str(),
                            value.get(), SECRET_ITEM_CREATE_REPLACE, nullptr, &rawError));
  GErrorPtr error(rawError);
  if (error != nullptr) throw KeychainError::failed(Operation::add, messageOf(error));
}

bool SecretServiceKeychain::remove(const std::string& service, const std::string& account) {
  const auto secretService = connect(Operation::remove);
  const auto attributes = makeAttributes(service, &account);
  const auto items =
      search(secretService.get(), attributes.get(), SECRET_SEARCH_ALL, Operation::remove);
  if (items == nullptr) return false;
  // Another program may have added a duplicate; leaving one behind would bring it back.
  for (auto* node = items.get(); node != nullptr; node = node->next) {
    // Each round starts with a fresh null error. A failure stops the loop, so items deleted before
    // it stay deleted and the rest remain.
    GError* rawError = nullptr;
    LibSecret::loaded().itemDeleteSync(static_cast<SecretItem*>(node->data), nullptr, &rawError);
    GErrorPtr error(rawError);
    if (error != nullptr) throw KeychainError::failed(Operation::remove, messageOf(error));
  }
  return true;
}

std::vector<std::string> SecretServiceKeychain::accounts(const std::string& service) {
  const auto secretService = connect(Operation::list);
  const auto attributes = makeAttributes(service, nullptr);
  // Secrets are not requested, since the account names come from the attributes alone.
  const auto items =
      search(secretService.get(), attributes.get(), SECRET_SEARCH_ALL, Operation::list);
  std::vector<std::string> result;
  for (auto* node = items.get(); node != nullptr; node = node->next) {
    // The table is a reference owned by this round, so the account has to be copied into the
    // result before the round ends. Items without an account attribute are left out.
    const GHashTablePtr itemAttributes(
        LibSecret::loaded().itemGetAttributes(static_cast<SecretItem*>(node->data)));
    if (itemAttributes == nullptr) continue;
    const auto* account =
        static_cast<const char*>(LibSecret::loaded().hashTableLookup(itemAttributes.get(),
                                                                     kAccountAttribute));
    if (account != nullptr) result.emplace_back(account);
  }
  return result;
}

}  // namespace brivel::platform

#include "platform/keychain/secret_service_keychain.hpp"

#include <libsecret/secret.h>

#include <memory>
#include <string_view>

#include "platform/keychain/keychain_error.hpp"

namespace brivel::platform {
namespace {

using Operation = KeychainError::Operation;

struct GObjectDeleter {
  void operator()(gpointer object) const noexcept { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter>;

struct GErrorDeleter {
  void operator()(GError* error) const noexcept { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

struct GHashTableDeleter {
  void operator()(GHashTable* table) const noexcept { g_hash_table_unref(table); }
};
using GHashTablePtr = std::unique_ptr<GHashTable, GHashTableDeleter>;

struct GObjectListDeleter {
  void operator()(GList* list) const noexcept { g_list_free_full(list, g_object_unref); }
};
using GObjectListPtr = std::unique_ptr<GList, GObjectListDeleter>;

struct SecretValueDeleter {
  void operator()(SecretValue* value) const noexcept { secret_value_unref(value); }
};
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueDeleter>;

constexpr auto kServiceAttribute = "service";
constexpr auto kAccountAttribute = "account";
// Item data is text (JSON) in practice; text/plain lets the desktop's keyring tools show it.
constexpr auto kContentType = "text/plain";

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

std::string_view messageOf(const GErrorPtr& error) {
  if (error == nullptr || error->message == nullptr) return "unknown error";
  return error->message;
}

// The keys and values are borrowed from the caller's strings, which outlive the table.
GHashTablePtr makeAttributes(const std::string& service, const std::string* account) {
  GHashTablePtr attributes(g_hash_table_new(g_str_hash, g_str_equal));
  g_hash_table_insert(attributes.get(), const_cast<char*>(kServiceAttribute),
                      const_cast<char*>(service.c_str()));
  if (account != nullptr) {
    g_hash_table_insert(attributes.get(), const_cast<char*>(kAccountAttribute),
                        const_cast<char*>(account->c_str()));
  }
  return attributes;
}

GObjectPtr<SecretService> connect(Operation operation) {
  GError* rawError = nullptr;
  auto* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &rawError);
  GErrorPtr error(rawError);
  if (service == nullptr) throw KeychainError::serviceUnavailable(operation, messageOf(error));
  return GObjectPtr<SecretService>(service);
}

GObjectListPtr search(SecretService* service, GHashTable* attributes, SecretSearchFlags flags,
                      Operation operation) {
  GError* rawError = nullptr;
  auto* items =
      secret_service_search_sync(service, &itemSchema(), attributes, flags, nullptr, &rawError);
  GErrorPtr error(rawError);
  if (error != nullptr) throw KeychainError::failed(operation, messageOf(error));
  return GObjectListPtr(items);
}

// The keyring new items go into; absent when the Secret Service has none.
GObjectPtr<SecretCollection> defaultCollection(SecretService* service, Operation operation) {
  GError* rawError = nullptr;
  auto* collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                      SECRET_COLLECTION_NONE, nullptr, &rawError);
  GErrorPtr error(rawError);
  if (error != nullptr) throw KeychainError::failed(operation, messageOf(error));
  return GObjectPtr<SecretCollection>(collection);
}

SecretItem* firstItem(const GObjectListPtr& items) {
  if (items == nullptr) return nullptr;
  return static_cast<SecretItem*>(items->data);
}

}  // namespace

std::optional<std::string> SecretServiceKeychain::read(const std::string& service,
                                                       const std::string& account) {
  const auto secretService = connect(Operation::read);
  const auto attributes = makeAttributes(service, &account);
  const auto items =
      search(secretService.get(), attributes.get(),
             static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
             Operation::read);
  auto* item = firstItem(items);
  if (item == nullptr) {
    // Some stores hide the items of a locked keyring from searches, so an empty answer from a
    // locked default keyring says nothing about whether the item exists.
    const auto collection = defaultCollection(secretService.get(), Operation::read);
    if (collection != nullptr && secret_collection_get_locked(collection.get())) {
      throw KeychainError::locked(Operation::read);
    }
    return std::nullopt;
  }
  if (secret_item_get_locked(item)) throw KeychainError::locked(Operation::read);
  const SecretValuePtr value(secret_item_get_secret(item));
  if (value == nullptr) throw KeychainError::nonDataItem();
  gsize length = 0;
  const auto* bytes = secret_value_get(value.get(), &length);
  if (bytes == nullptr) return std::string();
  return std::string(bytes, length);
}

void SecretServiceKeychain::write(const std::string& service, const std::string& account,
                                  const std::string& data) {
  const auto secretService = connect(Operation::update);
  const auto attributes = makeAttributes(service, &account);
  const auto items =
      search(secretService.get(), attributes.get(), SECRET_SEARCH_ALL, Operation::update);
  const SecretValuePtr value(
      secret_value_new(data.data(), static_cast<gssize>(data.size()), kContentType));
  GError* rawError = nullptr;
  if (auto* item = firstItem(items)) {
    if (secret_item_get_locked(item)) throw KeychainError::locked(Operation::update);
    secret_item_set_secret_sync(item, value.get(), nullptr, &rawError);
    GErrorPtr error(rawError);
    if (error != nullptr) throw KeychainError::failed(Operation::update, messageOf(error));
    return;
  }

  const auto collection = defaultCollection(secretService.get(), Operation::add);
  if (collection == nullptr) {
    throw KeychainError::failed(Operation::add, "the Secret Service has no default keyring");
  }
  if (secret_collection_get_locked(collection.get())) throw KeychainError::locked(Operation::add);
  const auto label = service + ": " + account;
  GObjectPtr<SecretItem> created(
      secret_item_create_sync(collection.get(), &itemSchema(), attributes.get(), label.c_str(),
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
    GError* rawError = nullptr;
    secret_item_delete_sync(static_cast<SecretItem*>(node->data), nullptr, &rawError);
    GErrorPtr error(rawError);
    if (error != nullptr) throw KeychainError::failed(Operation::remove, messageOf(error));
  }
  return true;
}

std::vector<std::string> SecretServiceKeychain::accounts(const std::string& service) {
  const auto secretService = connect(Operation::list);
  const auto attributes = makeAttributes(service, nullptr);
  const auto items =
      search(secretService.get(), attributes.get(), SECRET_SEARCH_ALL, Operation::list);
  std::vector<std::string> result;
  for (auto* node = items.get(); node != nullptr; node = node->next) {
    const GHashTablePtr itemAttributes(
        secret_item_get_attributes(static_cast<SecretItem*>(node->data)));
    if (itemAttributes == nullptr) continue;
    const auto* account =
        static_cast<const char*>(g_hash_table_lookup(itemAttributes.get(), kAccountAttribute));
    if (account != nullptr) result.emplace_back(account);
  }
  return result;
}

}  // namespace brivel::platform

// The registry: keys and values under HKEY_CLASSES_ROOT and
// HKEY_CURRENT_USER, kept in one human-readable XML file at $KIV_REGISTRY
// (else ${XDG_CONFIG_HOME:-$HOME/.config}/kiv/registry.xml). Every change is
// a transaction: read, modify, write to a temporary file and rename, all under
// an exclusive lock on "<file>.lock", so processes writing at once lose nothing.
// Key names compare without regard to ASCII case, as on Windows.
#pragma once

#include "kivcom/types.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::com::registry {

inline constexpr std::string_view ClassesRoot = "HKEY_CLASSES_ROOT";
inline constexpr std::string_view CurrentUser = "HKEY_CURRENT_USER";

struct Value {
    enum class Type { String, Dword };
    std::string name; // "" is the key's default value
    Type type = Type::String;
    std::string text;
    std::uint32_t dword = 0;
};

// An in-memory key with its values and subkeys.
class KIVCOM_API Key {
  public:
    explicit Key(std::string name = {}) : m_name(std::move(name)) {}
    const std::string &name() const { return m_name; }
    const std::vector<Value> &values() const { return m_values; }
    const std::vector<std::unique_ptr<Key>> &subKeys() const { return m_subKeys; }

    // Path parts separated by '\\'; case-insensitive.
    const Key *find(std::string_view path) const;
    Key *find(std::string_view path);
    Key *create(std::string_view path);
    bool remove(std::string_view path); // removes the key with its whole subtree
    const Value *value(std::string_view name) const;
    void setString(std::string_view name, std::string_view text);
    void setDword(std::string_view name, std::uint32_t v);
    bool removeValue(std::string_view name);
    bool empty() const { return m_values.empty() && m_subKeys.empty(); }

  private:
    std::string m_name;
    std::vector<Value> m_values;
    std::vector<std::unique_ptr<Key>> m_subKeys;
};

// Path of the registry file for this process; empty when there is no home
// folder to keep it in (then nothing can be registered).
KIVCOM_API std::string filePath();

// A snapshot of the whole registry (root key holds the hives). Cached and
// re-read only when the file changed.
KIVCOM_API std::shared_ptr<const Key> snapshot();

// Runs `change` on the current contents and writes the result atomically.
// Returns S_OK, or REGDB_E_WRITEREGDB when the file cannot be locked or written.
KIVCOM_API HRESULT update(const std::function<void(Key &root)> &change);

// Reads one value; path is "HKEY_CLASSES_ROOT\\CLSID\\{...}\\InprocServer32".
KIVCOM_API std::optional<std::string> readString(std::string_view keyPath,
                                                 std::string_view valueName = {});
KIVCOM_API std::optional<std::uint32_t> readDword(std::string_view keyPath,
                                                  std::string_view valueName);
KIVCOM_API bool keyExists(std::string_view keyPath);
KIVCOM_API std::vector<std::string> subKeyNames(std::string_view keyPath);

} // namespace kiv::com::registry

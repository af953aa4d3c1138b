// What the stored sessions and the session repositories need of the player
// around them: the active profile, the option store's integers, the record
// database, the path rule and the repository a repository client reaches.
// The application object implements it; tests and tools give their own.
//
// Texts are UTF-8.
#pragma once

#include "Trove2.h"
#include "kivcom/comptr.h"

#include <cstdint>
#include <string>
#include <string_view>

class CSessionRepository;

class CSessionContextInterface {
  public:
    // Base folder kinds of the path rule.
    static constexpr int kApplicationFolderKind = 0;
    static constexpr int kDataFolderKind = 2;

    virtual ~CSessionContextInterface() = default;

    // A missing key gives "".
    virtual std::string getProfileString(std::string_view key) const = 0;
    // Puts a value into the active profile in memory; the profile is never
    // written back. Nothing happens without a profile.
    virtual void setProfileString(std::string_view key, std::string_view value) = 0;
    // The path rule of every path setting, against the base folder `kind`.
    virtual std::string resolvePath(std::string_view path, int kind) const = 0;

    // An integer of the option store. False, with `value` as the caller set
    // it, when there is no option store or it lacks the key.
    virtual bool getOptionInt(std::string_view key, std::int32_t &value) const = 0;
    // Writes the integer in decimal into the option store (saved at exit);
    // false when there is no option store or it lacks the key.
    virtual bool setOptionInt(std::string_view key, std::int32_t value) = 0;

    // The record database object the application keeps; none before it was
    // made.
    virtual kiv::com::ComPtr<ITrove> getDatabase() const = 0;

    // The session repository of that connection name; none when there is
    // none, or no repository manager.
    virtual CSessionRepository *findSessionRepository(std::string_view name) const = 0;
};

// What the playlist operations use of the player shell: its settings, its
// path rule, its record database and VJ library objects, and its log. The
// application object implements it; tests give a double.
#pragma once

#include "kivVJ.h"
#include "kivcom/comptr.h"

#include <cstdint>
#include <string>
#include <string_view>

class CPlayListShellInterface {
  public:
    virtual ~CPlayListShellInterface() = default;

    // A missing key gives "", false, 0 and colour 0. Colours are "#RRGGBB"
    // texts read as red | green << 8 | blue << 16.
    virtual std::string getProfileString(std::string_view key) const = 0;
    virtual bool getProfileBool(std::string_view key) const = 0;
    virtual std::int32_t getProfileInt(std::string_view key) const = 0;
    virtual std::uint32_t getProfileColor(std::string_view key) const = 0;
    // kind 0 the application folder, 2 the data folder, 3 the resource folder.
    virtual std::string resolvePath(std::string_view path, int kind) const = 0;
    virtual std::string getBaseFolder(int kind) const = 0;
    virtual kiv::com::ComPtr<ITrove> getDatabase() const = 0;
    virtual kiv::com::ComPtr<_kivVJPlayList> getVJPlayList() const = 0;
    // The keyword positions of every list type; none before the library is built.
    virtual kiv::com::ComPtr<_VJPLNamedParameterMaps> getNamedParameterMaps() const = 0;
    // Every list type's creation parameter; none before the library is built.
    virtual kiv::com::ComPtr<_VJPLCreationParameters> getCreationParameters() const = 0;
    // The loaded schemas by path; none before the library is built.
    virtual kiv::com::ComPtr<_kivVJSchemaNamedMap> getSchemaNamedMap() const = 0;
    // None for a type without a creation parameter.
    virtual kiv::com::ComPtr<_VJPLCreationParameter>
    getCreationParameter(std::string_view typeName) const = 0;
    // None for types without file resources.
    virtual kiv::com::ComPtr<_kivVJFileResource>
    getFileResource(std::string_view typeName) const = 0;
    // Level 0 (trace) to 5 (fatal).
    virtual bool writeLog(int level, std::string_view text) = 0;

    // A long playlist operation that pumps window events has begun or ended.
    // They nest; the shell refuses to close or exit in the middle of one,
    // since an event handled inside it could destroy what the operation uses.
    virtual void beginOperation() = 0;
    virtual void endOperation() = 0;
};

// The VJ library of a data folder, described as the player describes its
// four list types (folders, schemes, keywords, keyword maps of step 2) and
// built by the library half of kivVJ. It only reads the book files: no
// thumbnails, file references or my-list order are touched, so a data
// folder can be served as it stands.
#pragma once

#include "Trove2.h"
#include "kivVJ.h"
#include "kivcom/comptr.h"

#include <functional>
#include <string>
#include <string_view>

namespace kiv::server {

struct VJLibrarySetUp {
    kiv::com::ComPtr<ITrove> database;
    kiv::com::ComPtr<_VJPLCreationParameters> creationParameters;
    kiv::com::ComPtr<_VJPLNamedParameterMaps> namedParameterMaps;
    kiv::com::ComPtr<IPlayListLibrary> library;
    // The playlist manager the library was built by (normalisation, saving).
    kiv::com::ComPtr<_kivVJPlayList> playList;

    // Profile keys are read through `profile` (the folder settings and the
    // my-list paths; a missing key is ""). `settingsFolder` holds the
    // playlist schemes and templates ("Settings/PlayList" of the
    // application folder). Throws kiv::com::ComError when a component cannot
    // be made or refuses the description.
    VJLibrarySetUp(const std::string &dataFolder, const std::string &settingsFolder,
                   const std::function<std::string(std::string_view)> &profile);

    // The description of a list type by its exact name; none when unknown.
    kiv::com::ComPtr<_VJPLCreationParameter> creationParameter(std::string_view typeName) const;
};

} // namespace kiv::server

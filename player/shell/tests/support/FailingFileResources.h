// A file-resource factory for the player's tests: it makes the VJ library's
// own file resources, except that the resource of one list type fails to
// count the references of one shelf. A test puts it in place of the VJ
// library's factory by pointing that ProgID at it.
#pragma once

#include "kivcom/types.h"

#include <string>

inline constexpr CLSID CLSID_FailingFileRscFactory =
    kiv::com::guid("{0E5D2C4B-7A19-4F3E-8D6C-5B4A39281706}");
inline constexpr const char *ProgIdFailingFileRscFactory = "LumoraTest.FailingFileRscFactory";

struct FailingFileResources {
    std::string type = "LinkMovie";
    std::string shelf = "path";
    int failures = 0; // counts the refused calls
};

using FailingFileResourcesFn = FailingFileResources *(*)();
inline constexpr const char *FailingFileResourcesSymbol = "lumoraTestFailingFileResources";

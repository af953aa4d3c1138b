// The tool's string table: the texts its operations name by id rather than
// spell out, those of the archive list's record sets.
#pragma once

#include "RestoreLists.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace PlayListTool {

enum StringId : unsigned {
    IdsArchiveScheme = 371,
    IdsArchiveTemplate = 372,
    IdsArchivePlayListScheme = 383,
    IdsArchivePlayListsStart = 384,
    IdsArchiveMergeScheme = 387,
    IdsArchiveMergesStart = 388,
};

// The text of a string id; none for an id the table does not hold.
inline std::optional<std::string_view> loadString(unsigned id) {
    static constexpr std::array<std::pair<unsigned, std::string_view>, 6> table{{
        {IdsArchiveScheme, ArchiveScheme},
        {IdsArchiveTemplate, ArchiveTemplate},
        {IdsArchivePlayListScheme, ArchivePlayListScheme},
        {IdsArchivePlayListsStart, ArchivePlayListsStart},
        {IdsArchiveMergeScheme, ArchiveMergeScheme},
        {IdsArchiveMergesStart, ArchiveMergesStart},
    }};
    const auto found = std::find_if(table.begin(), table.end(),
                                    [id](const auto &entry) { return entry.first == id; });
    if (found == table.end())
        return std::nullopt;
    return found->second;
}

} // namespace PlayListTool

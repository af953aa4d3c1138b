// The archive list "ArchiveList.xml" and its two sections as the restore
// side reads them.
#pragma once

#include "playlistops/PlayListToolTypes.h"

#include <string>
#include <string_view>

class CPlayListShellInterface;

namespace PlayListTool {

inline constexpr std::string_view ArchiveListName = "ArchiveList.xml";
inline constexpr std::string_view ArchiveScheme = "Settings\\Server\\Archive_Scheme.xml";
inline constexpr std::string_view ArchiveTemplate = "Settings\\Archive\\Archive_New.xml";
inline constexpr std::string_view ArchivePlayListScheme =
    "Settings\\Server\\Archive_PlayList_Scheme.xml";
inline constexpr std::string_view ArchiveMergeScheme = "Settings\\Server\\Archive_Merge_Scheme.xml";
inline constexpr std::string_view ArchivePlayListsStart = "<PlayLists/>";
inline constexpr std::string_view ArchiveMergesStart = "<Merges/>";

inline constexpr std::string_view KeyPlayLists = "ARCHIVE_PLAYLISTS";
inline constexpr std::string_view KeyMerges = "ARCHIVE_MERGES";
inline constexpr std::string_view KeyPlayListType = "ACHIVE_PLAYLIST_TYPE";
inline constexpr std::string_view KeyPlayListPath = "ACHIVE_PLAYLIST_PATH";
inline constexpr std::string_view KeyPlayListTitle = "ARCHIVE_PLAYLIST_TITLE";
inline constexpr std::string_view KeyPlayListNameSpace = "ACHIVE_PLAYLIST_NAME_SPACE";
inline constexpr std::string_view KeyMergeType = "ACHIVE_MERGE_TYPE";
inline constexpr std::string_view KeyMergePath = "ACHIVE_MERGE_PATH";

class ArchiveListReader {
  public:
    enum Outcome { Opened, ListUnreadable, NoPlayLists, NoMerges };

    explicit ArchiveListReader(CPlayListShellInterface &shell) : m_shell(shell) {}
    // Reads record 0 of the list file: its book rows and merge rows (XML texts).
    Outcome open(const std::string &listFile, std::string &playLists, std::string &merges);
    // One entry per book row, in record order; each path is confined to the
    // extraction folder (empty when it would leave it or names nothing).
    bool readRestoreInformations(const std::string &playLists, const std::string &folder,
                                 RestoreInformations &entries);

  private:
    CPlayListShellInterface &m_shell;
};

} // namespace PlayListTool

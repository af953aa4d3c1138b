// Archives written by hand for the restore tests: a folder laid out as the
// archive writer lays it out, with its list file, packed by the archiver.
#pragma once

#include "PlayListToolTestSupport.h"

#include "kivarchiver/Archiver.h"
#include "kivtest/files.h"
#include "kivtest/scopedenv.h"

#include <filesystem>
#include <string>
#include <vector>

namespace lumoratest {

struct ListRow {
    std::string type, path, title, nameSpace;
};
struct MergeRow {
    std::string type, path;
};

inline std::string escapeXml(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// "ArchiveList.xml" as the writer makes it.
inline std::string archiveListXml(const std::vector<ListRow> &rows,
                                  const std::vector<MergeRow> &merges) {
    std::string books = "<PlayLists>";
    for (const ListRow &row : rows) {
        books += "<PlayList><ACHIVE_PLAYLIST_TYPE>" + escapeXml(row.type) +
                 "</ACHIVE_PLAYLIST_TYPE><ACHIVE_PLAYLIST_PATH>" + escapeXml(row.path) +
                 "</ACHIVE_PLAYLIST_PATH><ARCHIVE_PLAYLIST_TITLE>" + escapeXml(row.title) +
                 "</ARCHIVE_PLAYLIST_TITLE><ACHIVE_PLAYLIST_NAME_SPACE>" +
                 escapeXml(row.nameSpace) + "</ACHIVE_PLAYLIST_NAME_SPACE></PlayList>";
    }
    books += "</PlayLists>";
    std::string mergeText = "<Merges>";
    for (const MergeRow &row : merges)
        mergeText += "<Merge><ACHIVE_MERGE_TYPE>" + escapeXml(row.type) +
                     "</ACHIVE_MERGE_TYPE><ACHIVE_MERGE_PATH>" + escapeXml(row.path) +
                     "</ACHIVE_MERGE_PATH></Merge>";
    mergeText += "</Merges>";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ArchiveList><ARCHIVE><ARCHIVE_PLAYLISTS>" +
           escapeXml(books) + "</ARCHIVE_PLAYLISTS><ARCHIVE_MERGES>" + escapeXml(mergeText) +
           "</ARCHIVE_MERGES></ARCHIVE></ArchiveList>\n";
}

// A PlayList book file with rows naming the given files.
inline std::string bookXml(const std::string &type, const std::string &title,
                           const std::vector<std::string> &files) {
    std::string rows;
    for (std::size_t i = 0; i < files.size(); ++i)
        rows += "<row><param><key>title</key><value>" + title + std::to_string(i) +
                "</value></param><param><key>filename</key><value>" + files[i] +
                "</value></param></row>";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<playListBook><attributes>"
           "<attribute><key>type</key><value>" +
           type + "</value></attribute><attribute><key>title</key><value>" + title +
           "</value></attribute></attributes><rows>" + rows + "</rows></playListBook>\n";
}

// Packs every file and folder below `folder` into `archive`.
inline bool packFolder(const std::filesystem::path &folder, const std::filesystem::path &archive) {
    KIVArchiver::CSimpleArchive packer;
    KIVArchiver::CLzhElements elements;
    return packer.addFolder(&elements, nullptr, folder.string(), folder.string()) &&
           packer.create(archive.string(), &elements, nullptr);
}

// The playlist tool's fixture with a temporary folder of its own, so that
// the tests see every "Qel" folder the operations leave.
class RestoreFixture : public PlayListToolFixture {
  protected:
    std::vector<std::string> qelFolders() const {
        std::vector<std::string> names;
        for (const std::string &name : m_temporary.entries())
            if (name.starts_with("Qel"))
                names.push_back(name);
        return names;
    }
    std::filesystem::path temporary() const { return m_temporary.path(); }
    // Lays out a folder in the work area and packs it into `name`.
    std::filesystem::path archive(const std::string &name,
                                  const std::vector<std::pair<std::string, std::string>> &files) {
        const std::filesystem::path folder = work / (name + ".d");
        for (const auto &[path, bytes] : files)
            kiv::test::writeFile(folder / path, bytes);
        const std::filesystem::path file = work / name;
        EXPECT_TRUE(packFolder(folder, file));
        return file;
    }

    kiv::test::TempFolder work;

  private:
    kiv::test::TempFolder m_temporary;
    kiv::test::ScopedEnv m_tmpdir{"TMPDIR", m_temporary.path().c_str()};
};

} // namespace lumoratest

// A data folder with albums and my lists whose rows name real resource
// files, for the tests of export, import and conversion.
#pragma once

#include "LibraryTestSupport.h"

#include "../src/PlayListToolImpl.h"
#include "playlistops/ProgressUI.h"

#include "kivtest/files.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace lumoratest {

// A PlayList book file: attributes, then one row per resource path.
std::string playListBook(const std::string &title, const std::vector<std::string> &paths,
                         const std::string &moreAttributes = {});

// Every regular file, link and folder below a folder with the bytes of the
// files, for "nothing else changed" checks.
std::map<std::string, std::string> snapshot(const std::filesystem::path &folder);

// Answers true at the n-th isCancelled, counted from 1; 0 never.
class CancelAt : public CNullProgressDlg {
  public:
    explicit CancelAt(int n) : m_n(n) {}
    bool isCancelled() override { return ++m_calls == m_n; }

  private:
    int m_n;
    int m_calls = 0;
};

class BookFilesFixture : public LibraryFixture {
  protected:
    // The sample data, the album "Show" in Movies/source.fpl naming
    // clips/a.swf, more/a.swf, x/clip(4).swf, clip(4).swf and missing.swf,
    // the my list "Picks" naming clips/a.swf and more/a.swf, then the library.
    void SetUp() override;

    std::filesystem::path movies() const { return dataFolder() / "Movies"; }
    kiv::com::ComPtr<IPlayListBook> album(const std::string &title);
    kiv::com::ComPtr<IPlayListBook> myList(const std::string &title);
    kiv::com::ComPtr<IPlayListShelf> shelfOf(const std::string &name);
    // The resource paths of a book's rows, row by row.
    std::vector<std::string> resourcePaths(IPlayListBook *book);
    PlayListTool::ArchiveInformation albumInformation(const std::string &title);

    kiv::com::ComPtr<IPlayListLibrary> library;
    std::unique_ptr<CPlayListToolImpl> tool;
    kiv::test::TempFolder out;
};

} // namespace lumoratest

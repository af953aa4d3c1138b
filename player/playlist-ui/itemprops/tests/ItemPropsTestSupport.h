// The sample library of the application object with books of the tests'
// own, and reading and writing the rows and attributes of its books, for
// the tests of the property dialogs and pages.
#pragma once

#include "LibraryTestSupport.h"

#include "itemprops/ItemProperties.h"
#include "playlistops/PlayListTool.h"

#include "kivtest/books.h"

#include <memory>
#include <string>
#include <vector>

namespace itemtest {

using kiv::test::Pairs;

class ItemPropsFixture : public lumoratest::LibraryFixture {
  protected:
    struct Book {
        std::string file; // below the data folder
        Pairs attributes;
        std::vector<Pairs> rows;
    };
    // The sample library with the books given, and more profile elements.
    void start(const std::vector<Book> &books = {}, const std::string &profile = {});

    kiv::com::ComPtr<IPlayListBook> book(const std::string &type, const std::string &shelf,
                                         const std::string &title);
    // A row's field by its keyword.
    std::string field(IPlayListBook *book, int row, const std::string &type,
                      const std::string &keyword);
    void setField(IPlayListBook *book, int row, const std::string &type, const std::string &keyword,
                  const std::string &value);
    // An attribute's value; "(none)" when the chapter has no such key.
    std::string attribute(IPlayListBook *book, const std::string &key);

    // Lines of the recording log at the level ("error", level 4) holding the text.
    static std::vector<std::string> logLines(const std::string &level, const std::string &text);

    kiv::com::ComPtr<IPlayListLibrary> library;
    std::unique_ptr<CPlayListTool> tool;
};

} // namespace itemtest

// Set-up shared by the translator tests: a playlist library built in memory
// with the real kivPlayList2 and Trove2 (books whose "parameter" chapter
// holds key/value rows under the application's playlist scheme), the
// keyword maps the player makes (step 2: keyword i in field 2i+1), and MOP
// method objects parsed by kivMOP.
#pragma once

#include "TestSupport.h"
#include "kivMOP.h"

#include <map>
#include <string>
#include <vector>

namespace vjtest {

// The values of one row by keyword; keywords not named are empty.
using RowValues = std::map<std::string, std::string>;

// A chapter beside "parameter" in the same book document: its tag, its
// scheme text and the XML that goes into the document (inside the root).
struct ExtraChapter {
    std::string tag;
    std::string schemeXml;
    std::string dataXml;
};

class TranslatorWorld {
  public:
    // Stacks "PlayList", "LinkMovie", "RepeatEffect", "OnAirContents", each
    // with the shelves "path" and "title"; maps for the four list types.
    TranslatorWorld();

    ComPtr<IPlayListStack> stack(const std::string &type) const;
    ComPtr<IPlayListShelf> shelf(const std::string &type, const std::string &shelf) const;
    // A book tagged `tag` on the shelf of the type's stack, its "parameter"
    // chapter holding `rows` with the type's keywords in order, then an
    // "attribute" chapter, then the extra chapters.
    ComPtr<IPlayListBook> addBook(const std::string &type, const std::string &shelf,
                                  const std::string &tag, const std::vector<RowValues> &rows,
                                  const std::vector<ExtraChapter> &extra = {});
    // An empty book (no chapters) appended to a shelf.
    ComPtr<IPlayListBook> addEmptyBook(const std::string &type, const std::string &shelf,
                                       const std::string &tag);
    ComPtr<IPlayListRow> row(IPlayListBook *book, LONG index) const;

    ComPtr<IPlayListLibrary> library;
    ComPtr<ITrove> trove;
    ComPtr<_VJPLNamedParameterMaps> maps;
};

// The field position of a keyword of a list type in the player's maps.
LONG keywordField(const std::string &type, const std::string &keyword);

// ---- MOP ----------------------------------------------------------------------------

// The first method object of "<mop>" + xml + "</mop>"; null when none.
ComPtr<IDispatch> mopMethod(const std::string &xml);
// The targets of "<load><targets>" + xml + "</targets></load>".
ComPtr<_MOPListTargets> mopTargets(const std::string &xml);
// Target texts: key("PlayList") is <target type="key">PlayList</target>.
std::string key(const std::string &text);
std::string index(const std::string &text);
std::string operation(const std::string &text);
// The key targets of a path "PlayList/title/book/parameter" and, when
// `row` is not empty, an index target for the row.
std::string path(const std::string &keys, const std::string &row = "");
std::string params(const std::vector<std::string> &keys);

// ---- reading results -------------------------------------------------------------------

// The tags of a target list's nodes with their kinds, "IPlayListStack:PlayList ...";
// "<nothing>" for null.
std::string describe(_playListTargets *list);
std::string text(BSTR b);

} // namespace vjtest

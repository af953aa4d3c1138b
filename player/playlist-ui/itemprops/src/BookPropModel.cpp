#include "itemprops/BookPropModel.h"

#include "playlistops/PlayListShellInterface.h"
#include "playlistops/PlayListTool.h"

#include "kivcom/com.h"

using kiv::com::Bstr;
using kiv::com::check;
using kiv::com::ComPtr;

namespace {

// White space as the C library's isspace knows it in the "C" locale: the
// ideographic space U+3000 is part of a title.
std::string trimmed(const std::string &text) {
    constexpr const char *blanks = " \t\n\v\f\r";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

} // namespace

CBookPropModel::CBookPropModel(CPlayListShellInterface &shell, ActivePlayListSetter setter)
    : m_shell(shell), m_setActivePlayList(std::move(setter)) {}

void CBookPropModel::setBook(IPlayListLibrary *library, IPlayListBook *book,
                             IPlayListChapter *attribute) {
    m_pLibrary = library;
    m_pBook = book;
    m_pAttribute = attribute;
    transfer(Load);
}

void CBookPropModel::release() {
    m_pLibrary = nullptr;
    m_pBook = nullptr;
    m_pAttribute = nullptr;
}

void CBookPropModel::transfer(Direction direction) {
    if (!m_pAttribute)
        return;
    CPlayListTool tool(m_shell);
    auto field = [&](const char *key) { return tool.getAttributeField(m_pAttribute.get(), key); };
    auto read = [](IKWBField *found, std::string &value) {
        Bstr text;
        check(found->get_value(text.put()));
        value = text.utf8();
    };
    auto write = [](IKWBField *found, const std::string &value) {
        check(found->put_value(Bstr::fromUtf8(value)));
    };

    if (ComPtr<IKWBField> type = field("type"); type && direction == Load)
        read(type.get(), m_strType);
    if (ComPtr<IKWBField> title = field("title")) {
        if (direction == Load) {
            read(title.get(), m_strTitle);
        } else {
            // A type without creation parameter names no stack either: the
            // rename is left out, and the organizer fields are still written.
            ComPtr<_VJPLCreationParameter> parameter = m_shell.getCreationParameter(m_strType);
            if (parameter) {
                ComPtr<IPlayListShelf> shelf =
                    tool.getShelf(m_pLibrary.get(), m_strType, "playlist");
                tool.renameBookForPlayList(m_pLibrary.get(), shelf.get(), m_pBook.get(), m_strTitle,
                                           parameter.get());
                if (m_setActivePlayList)
                    m_setActivePlayList(m_strType, m_strTitle);
            }
        }
    }
    for (auto [key, value] :
         {std::pair{"organizer", &m_strOrganizer}, std::pair{"organizerUrl", &m_strOrganizerUrl}}) {
        ComPtr<IKWBField> found = field(key);
        // Books are made without these rows: a value the operator gives
        // makes its row rather than being dropped.
        if (!found && direction == Save && !value->empty())
            found = tool.createAttributeField(m_pBook.get(), m_pAttribute.get(), key);
        if (found)
            direction == Load ? read(found.get(), *value) : write(found.get(), *value);
    }
    if (ComPtr<IKWBField> path = field("path"); path && direction == Load)
        read(path.get(), m_strPath);
}

bool CBookPropModel::edit(Edit which, const std::string &title, const std::string &organizer,
                          const std::string &organizerUrl) {
    std::string *edited = which == TitleEdit       ? &m_strTitle
                          : which == OrganizerEdit ? &m_strOrganizer
                                                   : &m_strOrganizerUrl;
    const std::string old = *edited;
    m_strTitle = trimmed(title);
    m_strOrganizer = organizer;
    m_strOrganizerUrl = organizerUrl;
    return *edited != old;
}

void CBookPropModel::apply() {
    // Set first: a save that raises half-way has still changed the book.
    m_bApplied = true;
    transfer(Save);
}

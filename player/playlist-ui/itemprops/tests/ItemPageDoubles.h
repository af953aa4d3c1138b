// Doubles of what the item pages reach outside the library: the SWF parser,
// the thumbnail preview and the file references and updater of a row.
#pragma once

#include "itemprops/ItemPropPages.h"
#include "itemprops/ItemProperties.h"

#include "kivcom/object.h"

#include <memory>
#include <string>
#include <vector>

namespace itemtest {

// Answers load and get_frameCount from the constructor's values and opens no file, so a test
// decides how long a movie is and whether it can be read. The other getters return S_FALSE and
// leave their out parameter untouched; export_ and convert refuse with E_NOTIMPL.
class ParserDouble final : public kiv::com::ComObject<ParserDouble, ISWFParser> {
  public:
    explicit ParserDouble(LONG frames, bool readable = true)
        : m_frames(frames), m_readable(readable) {}
    HRESULT load(BSTR path, VARIANT_BOOL *result) override {
        // Recorded before the outcome is set, so an unreadable movie leaves its path here too.
        loaded.push_back(kiv::com::bstrToUtf8(path));
        *result = m_readable ? VARIANT_TRUE : VARIANT_FALSE;
        // An unreadable movie is told through the out flag and not through the HRESULT, so a
        // caller has to look at both.
        return S_OK;
    }
    HRESULT get_width(LONG *) override { return S_FALSE; }
    HRESULT get_height(LONG *) override { return S_FALSE; }
    HRESULT get_frameRate(LONG *) override { return S_FALSE; }
    // Gives the count whatever m_readable says: a model that ignored the failed load would show
    // 120 frames instead of 1.
    HRESULT get_frameCount(LONG *value) override {
        *value = m_frames;
        return S_OK;
    }
    HRESULT get_fileVersion(LONG *) override { return S_FALSE; }
    HRESULT export_(BSTR, ExportType, LONG, LONG, LONG, OLE_COLOR, ExportResult *) override {
        return E_NOTIMPL;
    }
    HRESULT convert(BSTR, ConvertType, SwfConvertResult *) override { return E_NOTIMPL; }

    std::vector<std::string> loaded;

  private:
    LONG m_frames;
    bool m_readable;
};

// What the preview was told, in order: "load PATH #BGR frame N", "frame N".
class PreviewDouble : public CThumbnailPreview {
  public:
    explicit PreviewDouble(std::vector<std::string> &calls) : m_calls(calls) {}
    QWidget *create(QWidget *parent) override {
        // A parent that is given deletes the widget with itself; the double keeps no pointer to
        // it.
        auto *widget = new QWidget(parent);
        widget->setObjectName("1048");
        return widget;
    }
    void load(const std::string &path, std::uint32_t background, int frame) override {
        // std::to_string writes the background in decimal, so an expected line must be built the
        // same way: 0x302010 appears as 3153936.
        m_calls.push_back("load " + path + " " + std::to_string(background) + " frame " +
                          std::to_string(frame));
    }
    void showFrame(int frame) override { m_calls.push_back("frame " + std::to_string(frame)); }

  private:
    // Refers to the test's own list, which must outlive the page that owns this preview.
    std::vector<std::string> &m_calls;
};

// "ref- 3", "update 3", "ref+ 3", ...; updateRow throws when told to.
class RowServicesDouble : public CItemThumbnailModel::RowServices {
  public:
    RowServicesDouble(std::vector<std::string> &calls, bool failUpdate)
        : m_calls(calls), m_failUpdate(failUpdate) {}
    void refRow(bool add, IPlayListLibrary *, IPlayListBook *, int row) override {
        m_calls.push_back(std::string(add ? "ref+ " : "ref- ") + std::to_string(row));
    }
    void updateRow(IPlayListLibrary *, IPlayListRow *) override {
        // Recorded before the throw, so a failed renewal still shows between "ref-" and "ref+".
        // The entry has no row number, as the call gets the row object and not its index.
        m_calls.push_back("update");
        if (m_failUpdate)
            throw kiv::com::ComError(E_POINTER, "no movie utility", "updater");
    }

  private:
    std::vector<std::string> &m_calls;
    bool m_failUpdate;
};

// Holds the settings and the records of one test's doubles. The makers below capture this, so the
// object must stay in place and outlive the models and pages made with them. Settings are read
// when a maker runs, not when it is handed out.
struct ThumbnailDoubles {
    LONG frames = 120;
    bool readable = true;
    bool failUpdate = false;
    std::vector<std::string> previewCalls;
    std::vector<std::string> rowCalls;
    std::vector<std::string> messages;

    CItemThumbnailModel::ParserMaker parser() {
        return [this] {
            return kiv::com::ComPtr<ISWFParser>::adopt(new ParserDouble(frames, readable));
        };
    }
    CItemThumbnailModel::RowServicesMaker services() {
        return [this](CPlayListShellInterface &, const std::string &) {
            // failUpdate is copied here; a later change reaches only services made after it.
            return std::make_unique<RowServicesDouble>(rowCalls, failUpdate);
        };
    }
    CItemThumbnailModel::Messenger messenger() {
        return [this](const std::string &text) { messages.push_back(text); };
    }
    CItemThumbnailPropPage::PreviewMaker preview() {
        return [this] { return std::make_unique<PreviewDouble>(previewCalls); };
    }
    // The player's pages for the type and shelf, with these doubles.
    ItemPropPageFactory pages() {
        return [this](CPlayListShellInterface &shell, const std::string &type,
                      const std::string &shelf) {
            // The order fixes the page indexes: an album of PlayList has this page alone, a
            // PlayList my list has the thumbnail page at 1, and a LinkMovie my list also has the
            // resize page at 2.
            std::vector<CPropertyPage *> made{new CItemCommonPropPage(shell)};
            if (shelf == "playlist" && type != "RepeatEffect")
                made.push_back(new CItemThumbnailPropPage(shell, preview(), messenger(), parser(),
                                                          services()));
            if (shelf == "playlist" && type == "LinkMovie")
                made.push_back(new CItemResizePropPage(shell));
            return made;
        };
    }
};

} // namespace itemtest

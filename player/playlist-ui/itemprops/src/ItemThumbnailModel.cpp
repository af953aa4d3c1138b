/*
 * Reads the thumbnail frame shared by the selected rows and writes a new one back. load() keeps
 * the movie and the frame only where the rows agree, and asks the parser for the frame count that
 * later bounds apply(). setFrame() just records the choice; apply() checks it and rewrites the
 * rows that differ. Around each write the row's file references are dropped and taken again
 * through RowServices, which is created when the first differing row turns up.
 */
#include "itemprops/ItemThumbnailModel.h"

#include "playlistops/InnerResourceUpdater.h"
#include "playlistops/PlayListShellInterface.h"

#include "kivcom/com.h"
#include "kivshell/confine.h"

#include <algorithm>

using kiv::com::Bstr;
using kiv::com::check;
using kiv::com::ComPtr;

namespace {

// The type's file resource and inner resource updater.
class ShellRowServices : public CItemThumbnailModel::RowServices {
  public:
    ShellRowServices(CPlayListShellInterface &shell, const std::string &typeName)
        : m_fileResource(shell.getFileResource(typeName)),
          m_updater(CPlayListInnerResourceUpdaterFactory(shell).create(typeName)) {}

    void refRow(bool add, IPlayListLibrary *library, IPlayListBook *book, int row) override {
        // Either service may be missing after construction; that is reported as an error when it
        // is first needed, not when the object is made.
        if (!m_fileResource)
            throw kiv::com::ComError(E_POINTER, "no file resource", "CItemThumbnailPropPage");
        VARIANT_BOOL result = VARIANT_FALSE;
        check(m_fileResource->refRow(kiv::com::toVariantBool(add), library, book, row, &result));
    }
    void updateRow(IPlayListLibrary *library, IPlayListRow *row) override {
        if (!m_updater)
            throw kiv::com::ComError(E_POINTER, "no inner resource updater",
                                     "CItemThumbnailPropPage");
        m_updater->updateRow(library, row);
    }

  private:
    ComPtr<_kivVJFileResource> m_fileResource;
    std::unique_ptr<CPlayListInnerResourceUpdater> m_updater;
};

// Returns null when the parser cannot be created. load() then still sets the path but leaves the
// frame count at 1.
ComPtr<ISWFParser> createParser() {
    ComPtr<ISWFParser> parser;
    if (FAILED(kiv::com::createInstance(kivSWF::ProgIdSWFParser, &parser)))
        return nullptr;
    return parser;
}

} // namespace

CItemThumbnailModel::CItemThumbnailModel(CPlayListShellInterface &shell, ParserMaker parserMaker,
                                         RowServicesMaker services)
    : CItemPropPageImpl(shell), servicesMaker(std::move(services)) {
    // The keys are type names, matched against typeName in background(). A type without an entry
    // gets 0, which is black.
    backgrounds["LinkMovie"] = shell.getProfileColor("LINKMOVIE_THUMBNAIL_BG");
    backgrounds["PlayList"] = shell.getProfileColor("PLAYLIST_THUMBNAIL_BG");
    backgrounds["OnAirContents"] = shell.getProfileColor("ON_AIR_CONTENTS_THUMBNAIL_BG");
    backgrounds["RepeatEffect"] = shell.getProfileColor("REPEATEFFECT_THUMBNAIL_BG");
    parser = parserMaker ? parserMaker() : createParser();
    if (!servicesMaker)
        servicesMaker = [](CPlayListShellInterface &s, const std::string &type) {
            return std::make_unique<ShellRowServices>(s, type);
        };
}

CItemThumbnailModel::~CItemThumbnailModel() = default;

std::uint32_t CItemThumbnailModel::background() const {
    const auto found = backgrounds.find(typeName);
    return found == backgrounds.end() ? 0 : found->second;
}

void CItemThumbnailModel::load() {
    moviePath.clear();
    // One frame is the fallback for each early return below: apply() then accepts frame 0 alone.
    frameCount = 1;
    frame = 0;
    frameChanged = false;
    if (!hasFields() || rows.empty())
        return;

    ComPtr<IKWBRecord> first = rowRecord(rows.front());
    std::string movie = fieldText(first.get(), movieFileField).value_or("");
    std::string frameText = fieldText(first.get(), frameField).value_or("");
    // A text that differs in any row is cleared, and once empty it stays empty. Rows with frames
    // 5, 5 and 7 therefore end with no common frame text, while their movie survives if it is the
    // same in all three.
    for (std::size_t i = 1; i < rows.size(); ++i) {
        ComPtr<IKWBRecord> record = rowRecord(rows[i]);
        if (!movie.empty() && fieldText(record.get(), movieFileField).value_or("") != movie)
            movie.clear();
        if (!frameText.empty() && fieldText(record.get(), frameField).value_or("") != frameText)
            frameText.clear();
    }
    // A negative stored number is raised to 0. There is no upper limit here, since the frame count
    // is not known yet.
    frame = std::max(0, int(leadingLong(frameText)));

    if (movie.empty())
        return;
    ComPtr<_VJPLCreationParameter> parameter = shell().getCreationParameter(typeName);
    if (!parameter)
        return;
    Bstr folderName;
    check(parameter->get_FolderName(folderName.put()));
    const std::string folder = shell().resolvePath(folderName.utf8(), 2);
    // The row names a file of the type's folder; a name that leads out of it
    // is not read.
    const kiv::shell::ConfinedPath confined = kiv::shell::confine(folder, movie);
    if (!confined) {
        shell().writeLog(3, "CItemThumbnailPropPage::OnInitDialog(): " + movie + ": " +
                                std::string(kiv::shell::describe(confined.error)));
        return;
    }
    // Set only once the path is confined to the folder. The page takes a non-empty moviePath as
    // the sign that there is something to preview.
    moviePath = confined.path;
    if (parser) {
        VARIANT_BOOL loaded = VARIANT_FALSE;
        LONG count = 0;
        // The call must succeed, the parser must report the movie as loaded, and the count must
        // come back with S_OK; otherwise the count stays 1.
        if (SUCCEEDED(parser->load(Bstr::fromUtf8(moviePath), &loaded)) && loaded == VARIANT_TRUE &&
            parser->get_frameCount(&count) == S_OK)
            frameCount = int(count);
    }
}

// Takes any value, even one out of range; apply() does the checking.
void CItemThumbnailModel::setFrame(int value) {
    frame = value;
    frameChanged = true;
}

bool CItemThumbnailModel::apply(const Messenger &messenger) {
    if (!hasFields())
        return false;
    if (frame < 0) {
        if (messenger)
            messenger(kFrameBelowZero);
        return false;
    }
    // Frames count from 0: with a frameCount of 10, frame 9 is the last one accepted and 10 is
    // refused.
    if (frame >= frameCount) {
        if (messenger)
            messenger(kFrameAboveLimit);
        return false;
    }
    // Rows with different frames load as one value that is not theirs. Without the frameChanged
    // test, pressing OK on an untouched page would write that value into all of them.
    if (frameChanged && !readOnly && !rows.empty()) {
        const std::string text = std::to_string(frame);
        std::unique_ptr<RowServices> services;
        ComPtr<IPlayListRows> list;
        for (int row : rows) {
            ComPtr<IKWBRecord> record = rowRecord(row);
            // The comparison is by text, so a stored "05" is rewritten as "5", while an equal text
            // costs no write and no reference change.
            if (fieldText(record.get(), frameField).value_or("") == text)
                continue;
            if (!services) {
                services = servicesMaker(shell(), typeName);
                check(chapter->get_rows(list.put()));
            }
            ComPtr<IPlayListRow> item;
            check(list->get_item(row, item.put()));
            // The references are dropped while the record still holds the old frame and taken
            // again after the new one is in place.
            services->refRow(false, library.get(), book.get(), row);
            // The row's files must be counted again whatever happens between:
            // a file without references is swept at exit while still in use.
            bool written = false;
            try {
                setFieldText(record.get(), frameField, text);
                written = true;
                services->updateRow(library.get(), item.get());
            } catch (...) {
                services->refRow(true, library.get(), book.get(), row);
                if (written)
                    reportUpdated(row);
                throw;
            }
            services->refRow(true, library.get(), book.get(), row);
            reportUpdated(row);
        }
    }
    // Reached only when no row threw. After a failure the flag stays set, so the next apply()
    // tries again and skips the rows that already hold the text.
    frameChanged = false;
    return true;
}

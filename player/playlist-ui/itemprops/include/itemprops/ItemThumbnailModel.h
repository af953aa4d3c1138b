// The "サムネイル" page's state without its window: the movie and frame the
// selected rows share, the movie's frame count from the SWF parser, the
// frame the operator chose and its write-back, which renews each changed
// row's thumbnail between releasing and counting again its file references.
#pragma once

#include "itemprops/ItemPropPage.h"

#include "kivSWF.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

class CPlayListInnerResourceUpdater;

class CItemThumbnailModel : public CItemPropPageImpl {
  public:
    // What the write-back of one row goes through: the type's file resource
    // and inner resource updater. A test gives a double.
    class RowServices {
      public:
        virtual ~RowServices() = default;
        virtual void refRow(bool add, IPlayListLibrary *library, IPlayListBook *book, int row) = 0;
        virtual void updateRow(IPlayListLibrary *library, IPlayListRow *row) = 0;
    };
    using ParserMaker = std::function<kiv::com::ComPtr<ISWFParser>()>;
    using RowServicesMaker = std::function<std::unique_ptr<RowServices>(
        CPlayListShellInterface &shell, const std::string &typeName)>;
    using Messenger = std::function<void(const std::string &text)>;

    // Reads the thumbnail backgrounds of the profile and makes the parser
    // ("KivSWF.SWFParser" unless `parser` makes another; none when it fails).
    CItemThumbnailModel(CPlayListShellInterface &shell, ParserMaker parser = {},
                        RowServicesMaker services = {});
    ~CItemThumbnailModel() override;

    std::string getName() const override { return "Thumbnail"; }

    // The page's opening: the movie path and frame of the selected rows and
    // the frame count (1 when the rows differ or the movie cannot be read).
    void load();
    // The slider or the edit chose a frame.
    void setFrame(int value);
    // False, the page refusing, when the type lacks the fields or the frame
    // lies outside 0 .. frameCount - 1 (the messenger tells why). Otherwise
    // writes the frame into every selected row that holds another one.
    bool apply(const Messenger &messenger);

    bool hasFields() const { return movieFileField >= 0 && frameField >= 0; }
    std::uint32_t background() const;
    bool isModified() const { return frameChanged; }

    int frame = 0;
    std::string moviePath;
    int frameCount = -1;

  private:
    std::map<std::string, std::uint32_t> backgrounds;
    kiv::com::ComPtr<ISWFParser> parser;
    RowServicesMaker servicesMaker;
    bool frameChanged = false;
};

// The messages of the frame check.
inline constexpr const char *kFrameBelowZero = "指定されたフレームが0以下が指定されています。";
inline constexpr const char *kFrameAboveLimit = "指定されたフレームが上限を超えています。";

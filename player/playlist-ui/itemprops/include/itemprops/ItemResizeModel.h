// The "リサイズ" page's state without its window: how large the selected
// link-movie rows are shown (a mode and two percentages), the preview's
// geometry in the page's coordinates, the handle drag and the write-back.
//
// Rectangles run as the window system's do: right and bottom lie outside.
#pragma once

#include "itemprops/ItemPropPage.h"
#include "playlistui/ListGeometry.h"

#include <cstdint>
#include <map>

class CItemResizeModel : public CItemPropPageImpl {
  public:
    using Point = playlistui::ListPoint;
    using Rect = playlistui::ListRect;
    enum DrawFlag : int {
        DrawScreen = 0x01,
        DrawMovie = 0x02,
        DrawResized = 0x04,
        DrawHandle = 0x08,
        DrawBackground = 0x10,
    };
    // The combo's entries.
    enum Mode : int { Mixed = -1, NoResize = 0, MovieRatio = 1, ScreenFit = 2, ScreenFill = 3 };
    static constexpr int kZoomTable[] = {200, 100, 80, 50, 20, 10};

    // Reads the screen size and the preview colours of the profile.
    explicit CItemResizeModel(CPlayListShellInterface &shell);

    std::string getName() const override { return "Resize"; }

    // The page's opening: the percentages of the first selected row, the mode
    // the rows share, the largest movie size and the zoom that shows it.
    void load();
    // The preview's place in the page; runs the layout.
    void setPreviewRect(const Rect &rect);
    void layoutPreview();

    // The operator's changes.
    void selectMode(int mode);
    void selectZoom(int index);
    void setWidthPercent(int percent);
    void setHeightPercent(int percent);
    // Whether the width and height edits show (modes 1 to 3).
    bool sizeControlsVisible() const { return resizeMode >= MovieRatio; }

    // The handle: a press on it starts a drag; the rectangle and handle point
    // a pointer position gives while dragging (Shift keeps the resized
    // movie's proportions); the release takes the percentages from it; a
    // lost focus ends the drag without a change.
    bool canGrab(Point p) const;
    bool beginDrag(Point p);
    void dragRect(Point p, bool shift, Rect &rect, Point &handle) const;
    void endDrag(Point p, bool shift);
    void cancelDrag() { handleDragging = false; }
    bool isDragging() const { return handleDragging; }

    // Writes the rows by the mode and the marks; clears the marks.
    void apply();
    bool isModified() const { return modeChanged || widthChanged || heightChanged; }

    // The handle square of a point: (x - 6, y - 6) to (x + 4, y + 4).
    static Rect handleSquare(Point p) { return {p.x - 6, p.y - 6, p.x + 4, p.y + 4}; }
    Point previewCentre() const;

    int resizeHeightPercent = 0;
    int resizeWidthPercent = 0;
    int resizeMode = Mixed;
    int zoomIndex = 2;
    int screenWidth = 0;
    int screenHeight = 0;
    int largestMovieWidth = -1;
    int largestMovieHeight = -1;
    int drawFlags = 0x1F;
    Rect previewRect;
    Rect screenRect;
    Rect movieRect;
    Rect resizedRect;
    double scale = 0;
    Point handlePoint;

    std::uint32_t backgroundColor = 0;
    std::uint32_t screenLineColor = 0;
    std::uint32_t movieLineColor = 0;
    std::uint32_t resizedLineColor = 0;
    std::uint32_t handleFillColor = 0;
    std::uint32_t handleLineColor = 0;

  private:
    static int classify(int width, int height);
    int getBaseWidth() const;
    int getBaseHeight() const;
    void updateSizeControls();
    Rect centred(int width, int height) const;
    // The percentage a screen mode gives a row of that movie size; nothing
    // for a row or screen without a size.
    std::optional<int> screenPercent(int movieWidth, int movieHeight) const;
    int getFieldInt(IKWBRecord *record, int position) const;
    void setFieldInt(IKWBRecord *record, int position, int value) const;

    bool modeChanged = false;
    bool widthChanged = false;
    bool heightChanged = false;
    std::map<int, int> widthByMode{{-1, 0}, {0, 0}, {1, 100}, {2, 100}, {3, 100}};
    std::map<int, int> heightByMode{{-1, 0}, {0, 0}, {1, 100}, {2, 100}, {3, 100}};
    Point dragOffset;
    bool handleDragging = false;
};

/*
 * Keeps the resize settings of the selected rows and works out the preview drawn from them. load
 * reduces the rows to one mode, one pair of percentages and the largest movie size; later changes
 * of mode, zoom, percentage or preview area each end in layoutPreview, which derives the
 * rectangles and the handle afresh. A drag runs from beginDrag through dragRect to endDrag, which
 * turns the rectangle back into percentages. apply writes the result into the rows, and in the
 * screen modes it works out a percentage for each row from that row's own movie size.
 */
#include "itemprops/ItemResizeModel.h"

#include "playlistops/PlayListShellInterface.h"

#include <algorithm>
#include <cmath>
#include <string>

CItemResizeModel::CItemResizeModel(CPlayListShellInterface &shell) : CItemPropPageImpl(shell) {
    screenWidth = shell.getProfileInt("PLAYLIST_RESIZE_INFO_SCREEN_WIDTH");
    screenHeight = shell.getProfileInt("PLAYLIST_RESIZE_INFO_SCREEN_HEIGHT");
    backgroundColor = shell.getProfileColor("PLAYLIST_RESIZE_INFO_VIEW_BACK_GROUND");
    screenLineColor = shell.getProfileColor("PLAYLIST_RESIZE_INFO_VIEW_SCREEN_LINE");
    movieLineColor = shell.getProfileColor("PLAYLIST_RESIZE_INFO_VIEW_MOVIE_LINE");
    resizedLineColor = shell.getProfileColor("PLAYLIST_RESIZE_INFO_VIEW_RESIZE_MOVIE_LINE");
    handleFillColor = shell.getProfileColor("PLAYLIST_RESIZE_INFO_VIEW_TRACK_POINT");
    handleLineColor = shell.getProfileColor("PLAYLIST_RESIZE_INFO_VIEW_TRACK_POINT_LINE");
}

// Rows shown at their own size count as "no resize"; every other row as a
// ratio of its own size.
int CItemResizeModel::classify(int width, int height) {
    // Stored percentages lead to these two modes alone, as the screen modes are saved as plain
    // percentages. For example, 100 by 0 gives NoResize and 50 by 50 gives MovieRatio.
    if (width == 0 || height == 100 || (width == 100 && height == 0))
        return NoResize;
    return MovieRatio;
}

int CItemResizeModel::getFieldInt(IKWBRecord *record, int position) const {
    if (!record)
        return 0;
    // A missing field, an empty one and one without a leading number all read as 0.
    return int(leadingLong(fieldText(record, position).value_or("")));
}

void CItemResizeModel::setFieldInt(IKWBRecord *record, int position, int value) const {
    // Zero is stored as empty text, which getFieldInt reads back as 0.
    setFieldText(record, position, value == 0 ? std::string() : std::to_string(value));
}

void CItemResizeModel::load() {
    resizeWidthPercent = resizeHeightPercent = 0;
    // With no rows the size stays at -1, which skips the choice of zoom and leaves just the screen
    // outline in the preview.
    largestMovieWidth = largestMovieHeight = -1;
    int mode = Mixed;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        kiv::com::ComPtr<IKWBRecord> record = rowRecord(rows[i]);
        const int movieWidth = getFieldInt(record.get(), movieWidthField);
        const int movieHeight = getFieldInt(record.get(), movieHeightField);
        const int width = getFieldInt(record.get(), resizeWidthField);
        const int height = getFieldInt(record.get(), resizeHeightField);
        // The percentages shown are those of the first row; later rows can change the mode and the
        // largest movie size but not the percentages.
        if (i == 0) {
            largestMovieWidth = movieWidth;
            largestMovieHeight = movieHeight;
            resizeWidthPercent = width;
            resizeHeightPercent = height;
            mode = classify(width, height);
            continue;
        }
        // Once Mixed, the mode stays so: NoResize, MovieRatio, NoResize ends as Mixed.
        if (mode != Mixed && classify(width, height) != mode)
            mode = Mixed;
        largestMovieWidth = std::max(largestMovieWidth, movieWidth);
        largestMovieHeight = std::max(largestMovieHeight, movieHeight);
    }
    resizeMode = mode;
    updateSizeControls();

    // The largest zoom that still shows the resized movie whole; without a
    // movie or screen size the preset stays.
    const int w = (resizeWidthPercent ? resizeWidthPercent : 100) * largestMovieWidth / 100;
    const int h = (resizeHeightPercent ? resizeHeightPercent : 100) * largestMovieHeight / 100;
    if (w > 0 && h > 0 && screenWidth > 0 && screenHeight > 0) {
        // On a 1920 by 1080 screen, a movie of the same size at 50 percent comes to 960 by 540,
        // which gives a ratio of 2 and a p of 200.
        const double ratio = std::max(double(screenWidth) / w, double(screenHeight) / h);
        const int p = int(ratio * 100);
        // The last index stands when none of the first five table entries is below p.
        zoomIndex = 5;
        for (int i = 0; i < 5; ++i) {
            if (kZoomTable[i] < p) {
                zoomIndex = 1 + i;
                break;
            }
        }
    }
    layoutPreview();
}

void CItemResizeModel::updateSizeControls() {
    // Clears both marks, so a caller that wants them set has to set them after this call, as
    // selectMode and endDrag do.
    widthChanged = heightChanged = false;
}

int CItemResizeModel::getBaseWidth() const {
    // In the screen modes the percentages are shares of the screen, in the other modes shares of
    // the movie; preview and drag both take their base from here.
    return resizeMode == ScreenFit || resizeMode == ScreenFill ? screenWidth : largestMovieWidth;
}

int CItemResizeModel::getBaseHeight() const {
    return resizeMode == ScreenFit || resizeMode == ScreenFill ? screenHeight : largestMovieHeight;
}

void CItemResizeModel::setPreviewRect(const Rect &rect) {
    previewRect = rect;
    layoutPreview();
}

CItemResizeModel::Rect CItemResizeModel::centred(int width, int height) const {
    // In a preview from 0 to 400, a width of 300 gives left 50 and right 350.
    const int left = previewRect.left + (previewRect.width() - width) / 2;
    const int top = previewRect.top + (previewRect.height() - height) / 2;
    return {left, top, left + width, top + height};
}

CItemResizeModel::Point CItemResizeModel::previewCentre() const {
    return {previewRect.left + (previewRect.right - previewRect.left) / 2,
            previewRect.top + (previewRect.bottom - previewRect.top) / 2};
}

void CItemResizeModel::layoutPreview() {
    const int W = previewRect.width();
    const int H = previewRect.height();
    // Without a screen size (or a preview area) there is nothing to scale:
    // the background alone is drawn and the handle cannot be grabbed.
    drawFlags = DrawBackground;
    // A zero scale also tells canGrab and endDrag that there is nothing to measure against. The
    // rectangles are emptied with it, so that an early return leaves none from the previous
    // layout.
    scale = 0;
    screenRect = movieRect = resizedRect = Rect{};
    if (W <= 0 || H <= 0 || screenWidth <= 0 || screenHeight <= 0)
        return;
    drawFlags |= DrawScreen;
    const double previewAspect = double(W) / H;
    const double screenAspect = double(screenWidth) / screenHeight;
    int w = 0, h = 0;
    // Fits the screen's shape into the preview. In a 400 by 400 preview, a 1920 by 1080 screen is
    // the wider shape, so it takes the full width of 400 and a height of 225.
    if (screenAspect >= previewAspect) {
        w = W;
        h = int(W * (double(screenHeight) / screenWidth));
    } else {
        h = H;
        w = int(screenAspect * H);
    }
    // The zoom is a percentage of that fitted size: at 50, a screen of 400 by 225 becomes 200 by
    // 112, since integer division drops the half.
    const int z = kZoomTable[std::clamp(zoomIndex, 0, 5)];
    w = z * w / 100;
    h = z * h / 100;
    screenRect = centred(w, h);

    // No movie size known: the screen outline only.
    if (largestMovieWidth <= 0 || largestMovieHeight <= 0)
        return;
    drawFlags |= DrawMovie | DrawResized | DrawHandle;
    // In the screen modes the base size is the screen itself, so the movie outline would fall on
    // the screen outline.
    if (resizeMode == ScreenFit || resizeMode == ScreenFill)
        drawFlags &= ~DrawMovie;
    // Preview pixels for one screen pixel, taken after the zoom, so that movie and resized outline
    // grow along with the screen.
    scale = double(screenRect.width()) / screenWidth;
    const int bw = getBaseWidth();
    const int bh = getBaseHeight();
    movieRect = centred(int(bw * scale), int(bh * scale));
    // A percentage of 0 means that none is set and is drawn as full size, for each axis on its
    // own.
    const double widthFactor = resizeWidthPercent ? resizeWidthPercent * 0.01 : 1.0;
    const double heightFactor = resizeHeightPercent ? resizeHeightPercent * 0.01 : 1.0;
    resizedRect = centred(int(widthFactor * bw * scale), int(heightFactor * bh * scale));
    handlePoint = {resizedRect.right, resizedRect.bottom};
}

void CItemResizeModel::selectMode(int mode) {
    // The percentages are put away under the old mode before the switch, so that going back to a
    // mode brings back what was set there.
    widthByMode[resizeMode] = resizeWidthPercent;
    heightByMode[resizeMode] = resizeHeightPercent;
    resizeMode = std::clamp(mode, int(Mixed), int(ScreenFill));
    updateSizeControls();
    resizeWidthPercent = widthByMode[resizeMode];
    resizeHeightPercent = heightByMode[resizeMode];
    // Set after updateSizeControls, which has just cleared them. Both are needed, as apply writes
    // just the axes that are marked.
    widthChanged = heightChanged = true;
    layoutPreview();
    modeChanged = true;
}

void CItemResizeModel::selectZoom(int index) {
    zoomIndex = std::clamp(index, 0, 5);
    layoutPreview();
}

void CItemResizeModel::setWidthPercent(int percent) {
    resizeWidthPercent = percent;
    layoutPreview();
    widthChanged = true;
}

void CItemResizeModel::setHeightPercent(int percent) {
    resizeHeightPercent = percent;
    layoutPreview();
    heightChanged = true;
}

bool CItemResizeModel::canGrab(Point p) const {
    // handlePoint keeps its old value when the layout has no handle, so the flag has to be tested
    // along with the square.
    return (drawFlags & DrawHandle) && scale > 0 && handleSquare(handlePoint).contains(p);
}

bool CItemResizeModel::beginDrag(Point p) {
    if (handleDragging || !canGrab(p))
        return false;
    // Remembers where in the handle the press landed, so that it does not jump to the pointer.
    // With the handle at 300 and a press at 303 the offset is 2; dragRect then gets x = 301 and
    // puts the handle at 301 - 1 = 300 again.
    dragOffset = {p.x - handlePoint.x - 1, p.y - handlePoint.y - 1};
    handleDragging = true;
    return true;
}

// Changes no state, so it can be asked for the rectangle at any pointer position; endDrag uses it
// for the final one.
void CItemResizeModel::dragRect(Point p, bool shift, Rect &rect, Point &handle) const {
    const Point c = previewCentre();
    int x = p.x - dragOffset.x;
    int y = p.y - dragOffset.y;
    if (shift && resizedRect.height() > 0) {
        // With shift the shape of the current rectangle is kept, and the axis that gives the
        // smaller rectangle leads. For r = 2, a pointer 100 right of and 80 below the centre gives
        // y = 50, while 300 and 80 give x = 160.
        const double r = double(resizedRect.width()) / resizedRect.height();
        const int dx = x - c.x;
        const int dy = y - c.y;
        if (dy != 0 && r >= std::fabs(double(dx) / dy))
            y = c.y + int(dx / r);
        else
            x = c.x + int(r * dy);
    }
    // The opposite corner is the mirror image about the preview's centre, so the rectangle grows
    // to both sides: with the centre at 200, x = 350 gives 50 to 350.
    const int x0 = 2 * c.x - x;
    const int y0 = 2 * c.y - y;
    // The pointer may cross the centre, so the corners are put in order to keep width and height
    // from turning negative.
    rect = {std::min(x0, x), std::min(y0, y), std::max(x0, x), std::max(y0, y)};
    // The handle follows the pointer into its quarter. The right and bottom edges lie just outside
    // the rectangle, hence the minus 1.
    handle = {x >= c.x ? rect.right - 1 : rect.left, y < c.y ? rect.top : rect.bottom - 1};
}

void CItemResizeModel::endDrag(Point p, bool shift) {
    if (!handleDragging)
        return;
    // Cleared before the checks below, so that the drag is over even when no percentage can be
    // worked out.
    handleDragging = false;
    Rect rect;
    Point handle;
    dragRect(p, shift, rect, handle);
    const int bw = getBaseWidth();
    const int bh = getBaseHeight();
    if (scale <= 0 || bw <= 0 || bh <= 0)
        return;
    // Undoes the steps of layoutPreview: 80 preview pixels at a scale of 0.25 are 320 pixels,
    // which is 50 percent of a base of 640. The fraction is cut off.
    resizeWidthPercent = int(rect.width() / scale / bw * 100);
    resizeHeightPercent = int(rect.height() / scale / bh * 100);
    // In these modes apply would write zeros or nothing at all, so a drag moves on to MovieRatio
    // to have its percentages saved. The base size is the movie's in all three modes, so bw and bh
    // still hold.
    if (resizeMode == NoResize || resizeMode == Mixed) {
        resizeMode = MovieRatio;
        modeChanged = true;
        updateSizeControls();
    }
    // Has to come after updateSizeControls, which would clear the marks again.
    widthChanged = heightChanged = true;
    layoutPreview();
}

std::optional<int> CItemResizeModel::screenPercent(int movieWidth, int movieHeight) const {
    const int boxWidth = screenWidth * resizeWidthPercent / 100;
    const int boxHeight = screenHeight * resizeHeightPercent / 100;
    // Without a movie size or a box there is no percentage; the empty result makes apply leave
    // that row as it is.
    if (movieWidth <= 0 || movieHeight <= 0 || boxWidth <= 0 || boxHeight <= 0)
        return std::nullopt;
    const double movieAspect = double(movieWidth) / movieHeight;
    const double boxAspect = double(boxWidth) / boxHeight;
    // Fit takes the axis that reaches the box first, fill the other one. For a 640 by 480 movie on
    // a full 1920 by 1080 box, fit goes by height and gives 225, fill goes by width and gives 300.
    const bool byWidth =
        resizeMode == ScreenFit ? movieAspect > boxAspect : !(movieAspect > boxAspect);
    const double factor = byWidth ? double(boxWidth) / movieWidth : double(boxHeight) / movieHeight;
    return int(factor * 100);
}

void CItemResizeModel::apply() {
    // Mixed stands for rows with different settings, so nothing is written until a mode has been
    // chosen.
    if (isModified() && resizeMode != Mixed) {
        for (int row : rows) {
            kiv::com::ComPtr<IKWBRecord> record = rowRecord(row);
            std::optional<int> width, height;
            switch (resizeMode) {
            case NoResize:
                width = height = 0;
                break;
            case MovieRatio:
                width = resizeWidthPercent;
                height = resizeHeightPercent;
                break;
            default:
                // One percentage serves both axes, which keeps the movie's shape. It is worked out
                // for each row, because the movies can differ in size.
                width = height = screenPercent(getFieldInt(record.get(), movieWidthField),
                                               getFieldInt(record.get(), movieHeightField));
                break;
            }
            bool written = false;
            // The middle test asks whether there is a value, not whether it is non-zero, so the 0
            // of NoResize passes and empties the field.
            if (widthChanged && width && resizeWidthField >= 0) {
                setFieldInt(record.get(), resizeWidthField, *width);
                written = true;
            }
            if (heightChanged && height && resizeHeightField >= 0) {
                setFieldInt(record.get(), resizeHeightField, *height);
                written = true;
            }
            if (written)
                reportUpdated(row);
        }
    }
    // An error raised by a row skips this line, so the marks remain for another attempt.
    modeChanged = widthChanged = heightChanged = false;
}

// The pages of the item property sheet "アイテムのプロパティ": thin windows
// over their models, the controls named by their resource ids.
//   "全般" (106)      CItemCommonPropPage
//   "サムネイル" (165) CItemThumbnailPropPage, with a movie preview
//   "リサイズ" (164)   CItemResizePropPage, with a self-painting preview
#pragma once

#include "itemprops/ItemCommonModel.h"
#include "itemprops/ItemResizeModel.h"
#include "itemprops/ItemThumbnailModel.h"
#include "itemprops/PropertySheet.h"

#include <QPoint>

#include <memory>

class QComboBox;
class QLineEdit;
class QSlider;

class CItemCommonPropPage : public CPropertyPage, public CItemCommonModel {
  public:
    explicit CItemCommonPropPage(CPlayListShellInterface &shell);

    void OnInitDialog() override;
    bool OnSetActive() override;
    bool OnApply() override;
    // Button 1029: the target text of the first selected row to the clipboard.
    void copyTarget();

  private:
    QLineEdit *m_title = nullptr;
    QLineEdit *m_resizeWidth = nullptr;
    QLineEdit *m_resizeHeight = nullptr;
};

// Where the thumbnail page shows a movie's frame. The player's is the Flash
// control; a test gives a recorder.
class CThumbnailPreview {
  public:
    virtual ~CThumbnailPreview() = default;
    // The preview's window, control 1048, made in `parent`.
    virtual QWidget *create(QWidget *parent) = 0;
    // Loads the movie into layer 0 on the background (red | green << 8 |
    // blue << 16), without its context menu, and shows the frame stopped.
    virtual void load(const std::string &path, std::uint32_t background, int frame) = 0;
    virtual void showFrame(int frame) = 0;
};
std::unique_ptr<CThumbnailPreview> createFlashThumbnailPreview();

class CItemThumbnailPropPage : public CPropertyPage, public CItemThumbnailModel {
  public:
    using PreviewMaker = std::function<std::unique_ptr<CThumbnailPreview>()>;

    // Without a preview maker the Flash control shows the movie; without a
    // messenger the frame messages are message boxes.
    CItemThumbnailPropPage(CPlayListShellInterface &shell, PreviewMaker preview = {},
                           Messenger messenger = {}, ParserMaker parser = {},
                           RowServicesMaker services = {});
    ~CItemThumbnailPropPage() override;

    void OnInitDialog() override;
    bool OnSetActive() override;
    bool OnApply() override;

  private:
    void showFrame();

    PreviewMaker m_previewMaker;
    Messenger m_messenger;
    std::unique_ptr<CThumbnailPreview> m_preview;
    QSlider *m_slider = nullptr;
    QLineEdit *m_frame = nullptr;
    bool m_frameTextValid = true;
};

class CItemResizePropPage;

// The preview of the resize page (in place of the hidden frame 1074): the
// screen, the movie and the resized movie as outlines, and the handle at the
// resized movie's corner that the operator drags. While dragging, the
// rectangle under the pointer is shown as an inverted border.
class CItemResizePreview : public QWidget {
  public:
    CItemResizePreview(CItemResizePropPage &page, QWidget *parent);

  protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

  private:
    CItemResizePropPage &m_page;
    QPoint m_pointer;
    bool m_shift = false;
};

class CItemResizePropPage : public CPropertyPage, public CItemResizeModel {
  public:
    explicit CItemResizePropPage(CPlayListShellInterface &shell);

    void OnInitDialog() override;
    bool OnSetActive() override;
    bool OnApply() override;

    CItemResizePreview *preview() const { return m_preview; }
    // The model changed the mode or the percentages: the controls follow.
    void updateControls();

  private:
    QComboBox *m_mode = nullptr;
    QComboBox *m_zoom = nullptr;
    QLineEdit *m_width = nullptr;
    QLineEdit *m_height = nullptr;
    CItemResizePreview *m_preview = nullptr;
    bool m_updating = false;
};

/*
 * Lets the user pick a thumbnail frame with a slider or a number field and shows it in a Flash
 * preview. Both inputs pass the value to the model's setFrame() and then ask the preview to show
 * it; OnApply() hands over to the model's apply(), with messages going through the messenger.
 * m_frameTextValid remembers whether the typed text was a number, because the model keeps the last
 * good value meanwhile. The preview, messenger, parser and row services can each be replaced
 * through the constructor.
 */
#include "itemprops/ItemPropPages.h"

#include "flash/ShockwaveFlash.h"

#include <QGridLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSlider>

#include <filesystem>

namespace {

// The control's colours are 0xRRGGBB; settings colours red | green << 8 | blue << 16.
long rgbOf(std::uint32_t color) {
    // Swaps red and blue and leaves green in place: 0x332211 becomes 0x112233.
    return long(((color & 0xFF) << 16) | (color & 0xFF00) | ((color >> 16) & 0xFF));
}

class FlashThumbnailPreview : public CThumbnailPreview {
  public:
    QWidget *create(QWidget *parent) override {
        QString why;
        // The fallback label takes the same object name as the control's number, so a lookup by
        // name finds the preview area in both cases. The other methods test IsWindow() and do
        // nothing in that case.
        if (m_flash.Create(parent, QRect(0, 0, 200, 150), 1048, &why))
            return m_flash.GetWindow();
        // Without the Flash runtime the preview says so instead of staying blank.
        auto *label = new QLabel(why, parent);
        label->setObjectName("1048");
        label->setWordWrap(true);
        return label;
    }
    void load(const std::string &path, std::uint32_t background, int frame) override {
        if (!m_flash.IsWindow())
            return;
        const std::filesystem::path movie(path);
        // The movie's own folder is handed over before LoadMovie(), so that it is in place when
        // loading begins.
        m_flash.SetMovieFolders({QString::fromStdString(movie.parent_path().string())});
        m_flash.LoadMovie(0, QString::fromStdString(path));
        m_flash.SetBackgroundColor(rgbOf(background));
        m_flash.SetMenu(false);
        showFrame(frame);
    }
    void showFrame(int frame) override {
        if (!m_flash.IsWindow())
            return;
        m_flash.GotoFrame(frame);
        // Stops after the jump, so that the movie stays on the chosen frame instead of playing on.
        m_flash.Stop();
    }

  private:
    CShockwaveFlash m_flash;
};

} // namespace

std::unique_ptr<CThumbnailPreview> createFlashThumbnailPreview() {
    return std::make_unique<FlashThumbnailPreview>();
}

CItemThumbnailPropPage::CItemThumbnailPropPage(CPlayListShellInterface &shell, PreviewMaker preview,
                                               Messenger messenger, ParserMaker parser,
                                               RowServicesMaker services)
    : CPropertyPage(165, QStringLiteral("サムネイル")),
      CItemThumbnailModel(shell, std::move(parser), std::move(services)),
      m_previewMaker(preview ? std::move(preview) : PreviewMaker(createFlashThumbnailPreview)),
      m_messenger(std::move(messenger)) {
    // An empty messenger is replaced by a modal box, so OnApply() can call m_messenger without
    // testing it.
    if (!m_messenger)
        m_messenger = [this](const std::string &text) {
            QMessageBox box(QMessageBox::Warning, window()->windowTitle(),
                            QString::fromStdString(text), QMessageBox::Ok, this);
            // Plain text keeps Qt from reading a message that looks like markup as rich text.
            box.setTextFormat(Qt::PlainText);
            box.exec();
        };
}

CItemThumbnailPropPage::~CItemThumbnailPropPage() = default;

void CItemThumbnailPropPage::OnInitDialog() {
    auto *grid = new QGridLayout(this);
    auto *note = new QLabel(QStringLiteral("任意のフレームをプレビュー画面として使用できます。\n"
                                           "複数選択された場合は0frameしか指定できません。"),
                            this);
    grid->addWidget(note, 0, 0, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("利用フレーム"), this), 1, 0);
    m_frame = new QLineEdit(this);
    m_frame->setObjectName("1079");
    m_frame->setAlignment(Qt::AlignRight);
    m_frame->setValidator(new QIntValidator(m_frame));
    grid->addWidget(m_frame, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("frame"), this), 1, 2);
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setObjectName("1081");
    m_slider->setTickPosition(QSlider::NoTicks);
    grid->addWidget(m_slider, 2, 0, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("プレビュー"), this), 3, 0);
    m_preview = m_previewMaker();
    QWidget *area = m_preview->create(this);
    area->setMinimumSize(200, 150);
    grid->addWidget(area, 4, 0, 1, 3);
    grid->setRowStretch(4, 1);

    // load() must come first: it sets the frameCount, frame and moviePath used below.
    load();
    m_slider->setRange(0, frameCount - 1);
    // The slider clamps to its range, but frame does not change, as nothing is connected yet. With
    // 10 frames and a stored 12 the slider stands at 9, the field shows 12, and apply() refuses it
    // until it is changed.
    m_slider->setValue(frame);
    m_frame->setText(QString::number(frame));
    // Guarded, so that a preview that fails to load does not keep the handlers below from being
    // connected.
    if (!moviePath.empty())
        guarded("OnInitDialog()", [this] { m_preview->load(moviePath, background(), frame); });

    QObject::connect(m_slider, &QSlider::valueChanged, this, [this](int value) {
        setFrame(value);
        m_frameTextValid = true;
        // setText() does not emit textEdited, so this does not run the other handler. The text is
        // now a number, hence the valid flag above.
        m_frame->setText(QString::number(value));
        showFrame();
        SetModified();
    });
    QObject::connect(m_frame, &QLineEdit::textEdited, this, [this](const QString &text) {
        bool ok = false;
        const int value = text.toInt(&ok);
        // The validator lets unfinished texts such as "-" through while typing. They leave the
        // frame as it was and are reported only by OnApply().
        m_frameTextValid = ok;
        if (ok) {
            setFrame(value);
            showFrame();
        }
        SetModified();
    });
}

void CItemThumbnailPropPage::showFrame() {
    if (!moviePath.empty())
        guarded("OnFrame()", [this] { m_preview->showFrame(frame); });
}

bool CItemThumbnailPropPage::OnSetActive() {
    notifyActivated();
    return true;
}

bool CItemThumbnailPropPage::OnApply() {
    // Has to precede apply(): the model still holds the last good number and would store a frame
    // other than the one the field shows.
    if (!m_frameTextValid) {
        m_messenger("整数を入力してください。");
        return false;
    }
    return apply(m_messenger);
}

/*
 * Builds the dialog's controls in the constructor, but makes the Flash control and the web page
 * only when exec runs. exec first calls initDialog, which creates the Flash control to ask its
 * version, compares that with the profile and then loads the information page. A failure there
 * gives Rejected without entering the modal loop. The version check and the check box both write
 * m_resultState, which the caller reads after exec.
 */
#include "flash/FireWallSetupDlg.h"

#include "app/LumoraPlayer2App.h"
#include "kivcom/com.h"
#include "kivflash/FlashWeb.h"
#include "kivui/fonts.h"

#include <QCheckBox>
#include <QLabel>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

Q_LOGGING_CATEGORY(lcStartup, "lumora.startup")

namespace {

// A rectangle of the template, in dialog units of the dialog's font.
QRect units(const QWidget &dialog, int x, int y, int w, int h) {
    return kiv::ui::DialogUnits(dialog.font()).rect(x, y, w, h);
}

} // namespace

CFireWallSetupDlg::CFireWallSetupDlg(const CLumoraPlayer2App &app, QWidget *parent,
                                     MessageFunction message)
    : QDialog(parent), m_app(app), m_message(std::move(message)) {
    // Tests the member, because the parameter has already been moved from.
    if (!m_message) {
        m_message = [](QWidget *owner, const QString &text) {
            QMessageBox::warning(owner, "Lumora", text, QMessageBox::Ok);
        };
    }
    // The object names are numeric ids as text; findChild can look the controls up by them.
    setObjectName("163");
    setWindowTitle("Lumora - スタートアップ");
    setFixedSize(units(*this, 0, 0, 343, 291).size());
    m_checkBox = new QCheckBox("次回からダイアログを表示しない", this);
    m_checkBox->setObjectName("1060");
    kiv::ui::placeControl(m_checkBox, units(*this, 2, 276, 109, 10));
    connect(m_checkBox, &QCheckBox::clicked, this, [this] { onCheck(); });
    // This label stays hidden: it only holds the area from which initDialog sizes the browser.
    m_browserArea = new QLabel(this);
    m_browserArea->setObjectName("1061");
    m_browserArea->setGeometry(units(*this, 0, 0, 343, 270));
    m_browserArea->hide();
    auto *start = new QPushButton("開始(&S)", this);
    start->setObjectName("1");
    start->setGeometry(units(*this, 237, 274, 48, 14));
    start->setDefault(true);
    connect(start, &QPushButton::clicked, this, &QDialog::accept);
    auto *quit = new QPushButton("終了(&E)", this);
    quit->setObjectName("2");
    quit->setGeometry(units(*this, 288, 274, 48, 14));
    connect(quit, &QPushButton::clicked, this, &QDialog::reject);
}

CFireWallSetupDlg::~CFireWallSetupDlg() = default;

int CFireWallSetupDlg::exec() {
    if (!initDialog())
        return QDialog::Rejected;
    return QDialog::exec();
}

bool CFireWallSetupDlg::initDialog() {
    QString why;
    if (!m_flash.Create(this, units(*this, 135, 272, 19, 20), 1048, &why)) {
        // Without the control the dialog cannot be made and the player ends:
        // the user is told what to install.
        qCCritical(lcStartup) << "the start-up dialog cannot be created:" << why;
        m_message(this, why);
        return false;
    }
    // Create shows the control, but here it serves only to answer the version question.
    m_flash.GetWindow()->hide();
    long major = 0;
    try {
        // The major version is in the upper 16 bits: 2097157, which is 32 * 65536 + 5, gives 32.
        major = m_flash.FlashVersion() / 65536;
    } catch (const kiv::com::ComError &error) {
        qCCritical(lcStartup) << "the Flash runtime's version:" << error.description().c_str();
        return false;
    }
    // An equal version passes: with major 32, a required 32 goes on and 33 ends with state 2.
    if (major < m_app.getProfileInt("STARTUP_INFO_FLASH_VERSION")) {
        m_resultState = 2;
        m_message(this, "フラッシュのバージョンが古いためLumoraを起動できません。\n"
                        "最新のFlashPlayerを取得してください。");
        return false;
    }
    m_browser = new QWebEngineView(this);
    auto *page = new QWebEnginePage(kiv::flash::flashProfile(), m_browser);
    // Added before the load below, so that the script is in place when the page starts.
    kiv::flash::addRuntimeScript(page);
    m_browser->setPage(page);
    m_browser->setGeometry(QRect(QPoint(0, 0), m_browserArea->size()));
    m_browser->show();
    const std::string path = m_app.resolvePath(m_app.getProfileString("STARTUP_INFO_PATH"),
                                               CLumoraPlayer2App::BaseApplication);
    m_browser->load(QUrl::fromLocalFile(QString::fromStdString(path)));
    return true;
}

void CFireWallSetupDlg::onCheck() {
    m_check = m_checkBox->isChecked() ? 1 : 0;
    // Worked out afresh at each click, so ticking and then clearing the box gives 0 again. It
    // cannot overwrite state 2, since the modal loop does not run after a failed version check.
    m_resultState = m_check == 1 ? 1 : 0;
}

// The document window: a tab strip over the row list with the field boxes
// and over the attribute boxes, its own menus, and the clipboard watcher
// control. Every decision is the model's (DocumentWindowModel); the window
// builds its controls and menus and forwards their events.
#pragma once

#include "DocumentView.h"
#include "DocumentWindowModel.h"
#include "QtSeams.h"

#include "kivui/control.h"

#include <QWidget>

#include <map>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QLabel;
class QLineEdit;
class QListWidget;
class QMdiSubWindow;
class QMenu;
class QTabBar;

namespace cueforge {

class QActionMenuItem;

class frmCueforge final : public QWidget, public IDocumentView {
    Q_OBJECT
  public:
    explicit frmCueforge(QWidget *parent = nullptr);
    ~frmCueforge() override;

    DocumentWindowModel &model() { return m_model; }
    // The menus this window brings to the main window's menu bar, in order.
    const std::vector<QMenu *> &menus() const { return m_menus; }
    QMdiSubWindow *subWindow() const;

    // IDocumentView
    std::string fieldText(int box) const override;
    void setFieldText(int box, const std::string &text) override;
    bool isFieldEnabled(int box) const override;
    void setFieldEnabled(int box, bool enabled) override;
    bool isFieldVisible(int box) const override;
    void setFieldVisible(int box, bool visible) override;
    void focusField(int box) override;
    void setLabel(int box, const std::string &caption, bool visible) override;
    std::string attributeText(int box) const override;
    void setAttributeText(int box, const std::string &text) override;
    void clearRecords() override;
    void appendRecord(const std::string &text) override;
    int recordCount() const override;
    std::string recordText(int row) const override;
    void setRecordText(int row, const std::string &text) override;
    bool isRecordSelected(int row) const override;
    void selectRecords(const std::vector<bool> &selected) override;
    int focusedRecord() const override;
    bool isRecordListEnabled() const override;
    void setRecordListEnabled(bool enabled) override;
    int selectedTab() const override;
    void showParameterPanels(bool parameters) override;
    bool replaceFocusedText(const std::string &text) override;
    ITextBox *activeTextBox() override;
    IMenuItem *menuItem(std::string_view name) override;
    void setCaption(const std::string &caption) override;
    void showWindow() override;
    void closeWindow() override;

  signals:
    // The close question let the window go.
    void closed();

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

  private:
    void buildControls();
    void buildMenus();
    void handleOwnItem(const std::string &name);
    void fillWindowList();

    DocumentWindowModel m_model;
    QTabBar *m_tabs = nullptr;
    QListWidget *m_list = nullptr;
    QWidget *m_fieldPanel = nullptr;
    QWidget *m_attributePanel = nullptr;
    std::vector<QLabel *> m_labels;
    std::vector<QLineEdit *> m_fields;
    std::vector<QLineEdit *> m_attributes;
    std::vector<QMenu *> m_menus;
    QMenu *m_windowMenu = nullptr;
    std::vector<QAction *> m_windowListActions;
    std::map<std::string, std::unique_ptr<QActionMenuItem>, std::less<>> m_items;
    kiv::ui::ControlHost m_clipBoardSeeker;
    QLineEditTextBox m_activeBox;
};

} // namespace cueforge

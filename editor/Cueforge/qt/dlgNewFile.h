// The new-document dialog: the document types and the extra entries as
// icons; "開く(&O)" or a double click confirms the selected entry.
#pragma once

#include "NewDocument.h"

#include <QDialog>

#include <optional>
#include <string>
#include <vector>

class QListWidget;

namespace cueforge {

class dlgNewFile final : public QDialog {
    Q_OBJECT
  public:
    explicit dlgNewFile(QWidget *parent = nullptr);

    // Extra entries listed after the document types; set before the
    // dialog is shown.
    void setNewFileItems(std::optional<std::vector<NewFileItem>> items);
    const std::optional<std::vector<NewFileItem>> &newFileItems() const { return m_items; }
    bool succeed() const { return m_succeed; }
    const std::string &documentType() const { return m_documentType; }

    // Fills the list; exec() does it itself.
    void load();
    int exec() override;

  private:
    void confirm();

    QListWidget *m_list = nullptr;
    std::optional<std::vector<NewFileItem>> m_items;
    bool m_succeed = false;
    std::string m_documentType;
};

} // namespace cueforge

// Where rows or a book go ("140"): into an existing my list, or into a new
// one whose name the operator types or takes from two proposals. The
// dialog changes nothing itself; its caller reads the answer. The choices it
// makes for its controls are in SelectPlayList, which tests drive alone.
#pragma once

#include <QDialog>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QComboBox;
class QListWidget;
class QRadioButton;

namespace SelectPlayList {

// The item the list box selects for the chosen name: the first name equal to
// it without regard to case, else the first that begins with it (likewise);
// -1 when none does or the chosen name is empty.
int findChosenItem(const std::vector<std::string> &names, std::string_view chosen);
// Whether OK may close: a new my list needs a name.
bool acceptable(int choice, std::string_view newName);

} // namespace SelectPlayList

class CSelectPlayListDlg : public QDialog {
  public:
    enum Result { IDOK = 1, IDCANCEL = 2 };
    // Shows the error of an OK that cannot close; the default is a message
    // box with the error icon.
    using ErrorMessage = std::function<void(QWidget *parent, const QString &text)>;

    explicit CSelectPlayListDlg(QWidget *parent = nullptr, ErrorMessage error = {});

    // Set by the caller before the run, read after it.
    std::string m_strSourceName;
    std::string m_strUniqueName;
    std::vector<std::string> m_arrayPlayListName;
    std::string m_strPlayListName; // the chosen my list
    int m_nChoice = -1;            // 0 an existing my list, 1 a new one
    std::string m_strNewPlayListName;

    int exec() override;
    void open() override;

    // Enables the list or the combo box after the radio buttons.
    void updateControls();

    // OK: closes with IDOK unless a new my list has no name. Cancel: IDCANCEL.
    void accept() override;
    void reject() override;

  private:
    void initDialog();
    void readControls();
    void comboActivated(int index);

    ErrorMessage m_error;
    QRadioButton *m_myList = nullptr;
    QListWidget *m_list = nullptr;
    QRadioButton *m_newList = nullptr;
    QComboBox *m_combo = nullptr;
};

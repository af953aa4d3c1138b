// Controls the wizard pages share.
#pragma once

#include <QButtonGroup>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include <initializer_list>

namespace kiv::wizards {

// A static text that wraps.
inline QLabel *staticText(const char *text) {
    auto *label = new QLabel(QString::fromUtf8(text));
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

struct RadioChoice {
    int controlId;
    const char *text;
    const char *note; // may be null
};

// Radio buttons named by their control ids, numbered from 0 in the group,
// each with its note below it. Notes wrap on a page, whose width is fixed;
// in a dialog sized by its contents a note keeps to one line and the dialog
// takes its width.
inline QButtonGroup *radioGroup(QWidget *owner, QVBoxLayout *layout,
                                std::initializer_list<RadioChoice> choices, bool wrapNotes = true) {
    auto *group = new QButtonGroup(owner);
    int index = 0;
    for (const RadioChoice &choice : choices) {
        auto *button = new QRadioButton(QString::fromUtf8(choice.text));
        button->setObjectName(QString::number(choice.controlId));
        group->addButton(button, index++);
        layout->addWidget(button);
        if (choice.note) {
            QLabel *note = staticText(choice.note);
            note->setWordWrap(wrapNotes);
            note->setIndent(20);
            layout->addWidget(note);
        }
    }
    return group;
}

inline void checkButton(QButtonGroup *group, int id) {
    if (QAbstractButton *button = group->button(id))
        button->setChecked(true);
    else if (QAbstractButton *checked = group->checkedButton()) {
        group->setExclusive(false);
        checked->setChecked(false);
        group->setExclusive(true);
    }
}

} // namespace kiv::wizards

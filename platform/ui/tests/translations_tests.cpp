/*
 * Checks that Qt's own texts turn Japanese after useJapaneseQtTexts(), reading them from the
 * widgets of a save dialog that is built but not shown.
 */
#include "kivtest/qtapp.h"
#include "kivui/translations.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// A save dialog as the programs show it speaks Japanese, as their own
// windows do.
TEST(QtTexts, AFileDialogShowsJapaneseButtonsAndLabels) {
    kiv::test::makeApplication("kivuitranslations_tests");
    ASSERT_TRUE(kiv::ui::useJapaneseQtTexts());
    QFileDialog dialog;
    // Only Qt's own dialog is built from child widgets that findChild can reach.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    auto *buttons = dialog.findChild<QDialogButtonBox *>();
    ASSERT_NE(buttons, nullptr);
    ASSERT_NE(buttons->button(QDialogButtonBox::Save), nullptr);
    ASSERT_NE(buttons->button(QDialogButtonBox::Cancel), nullptr);
    EXPECT_EQ(buttons->button(QDialogButtonBox::Save)->text().toStdString(), "保存(&S)");
    EXPECT_EQ(buttons->button(QDialogButtonBox::Cancel)->text().toStdString(), "キャンセル");
    auto *lookIn = dialog.findChild<QLabel *>(QStringLiteral("lookInLabel"));
    ASSERT_NE(lookIn, nullptr);
    // Checks only that the English text is gone, not which wording replaced it.
    EXPECT_NE(lookIn->text().toStdString(), "Look in:");
}

} // namespace

#include "kivui/icons.h"

#include <QImage>
#include <QPixmap>
#include <gtest/gtest.h>

#include <set>

namespace {

using kiv::ui::CommandIcon;
using kiv::ui::ProgramIcon;

// How many pixels of the picture are not transparent.
int paintedPixels(const QIcon &icon, int size) {
    const QImage image = icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
    int painted = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            painted += qAlpha(image.pixel(x, y)) > 0;
    return painted;
}

// Each program has a picture of its own at every size a window asks for,
// and each command one that is not empty.
TEST(Icons, EveryProgramAndCommandHasAPictureOfItsOwn) {
    std::set<size_t> seen;
    for (ProgramIcon program :
         {ProgramIcon::Player, ProgramIcon::Cueforge, ProgramIcon::MidiClient, ProgramIcon::Fxgrab,
          ProgramIcon::Castview, ProgramIcon::ProfileChanger}) {
        const QIcon icon = kiv::ui::programIcon(program);
        EXPECT_EQ(icon.availableSizes(), (QList<QSize>{{16, 16}, {32, 32}, {48, 48}}));
        for (int size : {16, 32, 48})
            EXPECT_GT(paintedPixels(icon, size), size * size / 2) << int(program) << " " << size;
        const QImage image = icon.pixmap(32, 32).toImage();
        const size_t hash = qHash(QByteArrayView(image.constBits(), image.sizeInBytes()));
        EXPECT_TRUE(seen.insert(hash).second) << "the same picture as another: " << int(program);
    }
    for (int command = int(CommandIcon::NewDocument); command <= int(CommandIcon::Information);
         ++command) {
        const QIcon icon = kiv::ui::commandIcon(CommandIcon(command));
        EXPECT_GT(paintedPixels(icon, 16), 20) << command;
        EXPECT_GT(paintedPixels(icon, 32), 80) << command;
    }
}

} // namespace

/*
 * Loads the program's pictures from its resources and turns them into icons and pixmaps. The
 * getters all go through maskedPicture, so the background is made transparent in one place.
 */
#include "ui/Icons.h"

namespace orvan::ui {

namespace {
const QRgb kMaskColour = qRgb(192, 192, 192);

QIcon iconFrom(std::initializer_list<const char*> names)
{
    QIcon icon;
    // A missing picture becomes a null pixmap, which QIcon ignores, so the other size still
    // serves.
    for (const char* name : names)
        icon.addPixmap(QPixmap::fromImage(maskedPicture(QString::fromLatin1(name))));
    return icon;
}
} // namespace

QImage maskedPicture(const QString& name)
{
    QImage image(QStringLiteral(":/icons/") + name + QStringLiteral(".xpm"));
    if (image.isNull())
        return {};
    // The loop below needs 32-bit pixels with an alpha channel to read them as QRgb and clear
    // them.
    image = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        // The comparison leaves out alpha and is exact: 192, 192, 192 is cleared, 193, 192, 192
        // stays.
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if ((line[x] & RGB_MASK) == (kMaskColour & RGB_MASK))
                line[x] = qRgba(0, 0, 0, 0);
    }
    return image;
}

QIcon programIcon()
{
    return iconFrom({"program16", "program32"});
}

QIcon dialogIcon()
{
    return iconFrom({"dialog16", "dialog32"});
}

QIcon toolbarImage(int index)
{
    if (index < 1 || index > 10)
        return {};
    // Stored at 32 x 32, shown at 16 x 16 like the image list does.
    const QImage picture = maskedPicture(QStringLiteral("image%1").arg(index));
    return QIcon(QPixmap::fromImage(
        picture.scaled(16, 16, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
}

QPixmap logoPicture()
{
    return QPixmap::fromImage(maskedPicture(QStringLiteral("logo48")));
}

} // namespace orvan::ui

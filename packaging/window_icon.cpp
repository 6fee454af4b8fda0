/*
 * Assembles the fallback icon from embedded PNG files, size 16 from icons/16x16, before asking the
 * icon theme.
 */
#include "window_icon.h"

#include <QString>

QIcon windowIcon() {
    QIcon builtIn;
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256})
        builtIn.addFile(QStringLiteral(":/quarvel-tables/icons/%1x%1/quarvel-tables.png").arg(size),
                        QSize(size, size));
    return QIcon::fromTheme(QStringLiteral("quarvel-tables"), builtIn);
}

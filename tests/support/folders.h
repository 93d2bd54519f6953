// What the tests read of folders.
#pragma once

#include <QDir>
#include <QStringList>

#include <algorithm>

// What a folder holds, hidden files too, in byte order.
inline QStringList Entries(const QString& folder) {
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden |
                                               QDir::NoDotAndDotDot | QDir::System);
    std::sort(names.begin(), names.end());
    return names;
}

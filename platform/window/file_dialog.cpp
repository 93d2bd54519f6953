#include "platform/window/file_dialog.h"
#include "platform/window/input_block.h"

#include "platform/core/current_folder.h"
#include "platform/window/internal/gdi_impl.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPointer>

#include <cstring>
#include <utility>

namespace platform {
namespace {
FileDialogAnswers* g_answers = nullptr;

// Names a file's kind from its name alone. The toolkit's own provider reads a file's first
// bytes to tell its type, and a read of some files never returns (/proc/kmsg waits for the
// kernel's next message): the dialog would hold the program for good.
class NameOnlyIconProvider : public QFileIconProvider {
public:
    QIcon icon(IconType type) const override { return QFileIconProvider::icon(type); }
    QIcon icon(const QFileInfo& info) const override {
        return QFileIconProvider::icon(info.isDir() ? Folder : File);
    }
    QString type(const QFileInfo& info) const override {
        if (info.isDir())
            return QStringLiteral("Folder");
        return m_mimes.mimeTypeForFile(info, QMimeDatabase::MatchExtension).comment();
    }

private:
    QMimeDatabase m_mimes;
};

// Refuses, in the dialog itself, a name it could not hand back as asked: one in a folder
// that does not exist (when the path must exist), or one longer than the caller's buffer. The
// user sees why and chooses again; the dialog closes only with a name the program can use.
class CheckedFileDialog : public QFileDialog {
public:
    CheckedFileDialog(bool mustExist, std::size_t maxBytes)
        : QFileDialog(nullptr), m_mustExist(mustExist), m_maxBytes(maxBytes) {}

    void accept() override {
        const QStringList files = selectedFiles();
        if (!files.isEmpty()) {
            const QFileInfo chosen(files.first());
            if (chosen.isDir()) {
                QFileDialog::accept(); // opens the folder
                return;
            }
            QString problem;
            if (m_mustExist && !chosen.absoluteDir().exists())
                problem = chosen.absolutePath() +
                          "\nThe folder does not exist.\nCheck the name and try again.";
            else if (std::size_t(chosen.absoluteFilePath().toLocal8Bit().size()) + 1 > m_maxBytes)
                problem = QString("The name is too long: at most %1 characters with its folder.")
                              .arg(m_maxBytes - 1);
            if (!problem.isEmpty()) {
                QMessageBox::warning(this, windowTitle(), problem);
                return;
            }
        }
        QFileDialog::accept();
    }

private:
    bool m_mustExist;
    std::size_t m_maxBytes;
};

QStringList Filters(LPCSTR list) {
    QStringList filters;
    for (const char* p = list; p && *p;) {
        const QString description = QString::fromLocal8Bit(p);
        p += std::strlen(p) + 1;
        const QString pattern = QString::fromLocal8Bit(p);
        p += *p ? std::strlen(p) + 1 : 0;
        // Qt takes the patterns from the parenthesis at the end of a filter's name.
        if (description.endsWith("(" + pattern + ")"))
            filters << description;
        else
            filters << description + " (" + pattern + ")";
    }
    return filters;
}

BOOL Run(OPENFILENAME* ofn, bool save) {
    if (!ofn || !ofn->lpstrFile || ofn->nMaxFile == 0)
        return FALSE;
    std::string chosen;
    if (g_answers) {
        chosen = g_answers->Answer(save, *ofn);
    } else {
        // No owner: the dialog is a window of its own, and the rest of the program stays
        // usable while it is open.
        NameOnlyIconProvider icons; // outlives the dialog that uses it
        CheckedFileDialog dialog((ofn->Flags & OFN_PATHMUSTEXIST) != 0, ofn->nMaxFile);
        dialog.setAttribute(Qt::WA_DeleteOnClose, false);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setIconProvider(&icons);
        dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::AnyFile);
        if (!save)
            dialog.setOption(QFileDialog::ReadOnly, false);
        if (!(ofn->Flags & OFN_OVERWRITEPROMPT))
            dialog.setOption(QFileDialog::DontConfirmOverwrite);
        dialog.setNameFilters(Filters(ofn->lpstrFilter));
        if (ofn->lpstrDefExt)
            dialog.setDefaultSuffix(QString::fromLocal8Bit(ofn->lpstrDefExt));
        dialog.setDirectory(ofn->lpstrInitialDir ? QString::fromLocal8Bit(ofn->lpstrInitialDir)
                                                 : QDir::currentPath());
        if (ofn->lpstrFile[0])
            dialog.selectFile(QString::fromLocal8Bit(ofn->lpstrFile));
        if (ofn->lpstrTitle)
            dialog.setWindowTitle(QString::fromLocal8Bit(ofn->lpstrTitle));
        QEventLoop loop;
        QObject::connect(&dialog, &QDialog::finished, &loop, [&loop] { loop.exit(); });
        {
            const ModalWindow modal(&dialog, nullptr, WindowManagerRuns());
            dialog.show();
            loop.exec(QEventLoop::DialogExec);
            dialog.hide();
        }
        if (dialog.result() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
            const QString path = dialog.selectedFiles().first();
            if ((ofn->Flags & OFN_PATHMUSTEXIST) && !QFileInfo(path).absoluteDir().exists())
                return FALSE;
            chosen = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath())
                         .toLocal8Bit()
                         .toStdString();
        }
    }
    if (chosen.empty() || chosen.size() + 1 > ofn->nMaxFile)
        return FALSE;
    std::memcpy(ofn->lpstrFile, chosen.c_str(), chosen.size() + 1);
    const std::size_t slash = chosen.find_last_of('/');
    ofn->nFileOffset = WORD(slash == std::string::npos ? 0 : slash + 1);
    if (!(ofn->Flags & OFN_NOCHANGEDIR) && slash != std::string::npos)
        ExpectFileUse(chosen, chosen.substr(0, slash ? slash : 1));
    return TRUE;
}
} // namespace

FileDialogAnswers* SetFileDialogAnswers(FileDialogAnswers* answers) {
    return std::exchange(g_answers, answers);
}

} // namespace platform

BOOL GetSaveFileNameA(OPENFILENAME* ofn) {
    return platform::Run(ofn, true);
}
BOOL GetOpenFileNameA(OPENFILENAME* ofn) {
    return platform::Run(ofn, false);
}

/*
 * Finds the porter's guide from the program's own folder and hands its local file URL to the
 * desktop's viewer. A build with SELVO_SOURCE_GUIDES defined may fall back to the source tree.
 */
#include "PorterGuide.h"

#include <system_error>

#include <QDesktopServices>
#include <QString>

namespace selvo::ui {

QUrl PorterGuideUrl(const std::filesystem::path& executable)
{
    // lexically_normal folds the relative folder's ".." parts into a plain path without touching
    // the disk.
    const std::filesystem::path installed =
        (executable.parent_path() / SELVO_GUIDES_FROM_PROGRAM / "porter.md").lexically_normal();
    std::filesystem::path guide = installed;
    std::error_code error;
#ifdef SELVO_SOURCE_GUIDES
    // The error_code overloads keep an unreachable path from throwing; such a path counts as no
    // file.
    if (!std::filesystem::is_regular_file(installed, error)) {
        const std::filesystem::path source = std::filesystem::path(SELVO_SOURCE_GUIDES) / "porter.md";
        if (std::filesystem::is_regular_file(source, error)) {
            guide = source;
        }
    }
#endif
    return QUrl::fromLocalFile(QString::fromStdString(guide.string()));
}

void OpenPorterGuide(const std::filesystem::path& executable)
{
    QDesktopServices::openUrl(PorterGuideUrl(executable));
}

} // namespace selvo::ui

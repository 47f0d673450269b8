#pragma once

#include <filesystem>

#include <QUrl>

namespace selvo::ui {

// The porter's guide for the program at `executable`: the installed one (the package's
// /usr/share/doc/tavrin-selvo/porter.md, a prefix's share/doc/tavrin-selvo/porter.md, found from the
// program's own folder), else, for a program run from its build, the source tree's docs/porter.md.
// The installed place when neither is there, so that the viewer names what is missing.
QUrl PorterGuideUrl(const std::filesystem::path& executable);

// F1: the porter's guide in the desktop's viewer for it (QDesktopServices). UI thread only.
void OpenPorterGuide(const std::filesystem::path& executable);

} // namespace selvo::ui

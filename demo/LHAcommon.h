// What the files of the Brellin window share: its title, the colours of its
// controls, and the two ways of a name: the bytes the disk and the archive
// know, and the text a person sees.
#pragma once

#include <QColor>
#include <QString>
#include <string>

class QWidget;

namespace brellin {

inline constexpr const char* ApplicationTitle = "TZarnel Demonstration";

QColor ButtonFace();    // the face of buttons and groups
QColor WindowColour();  // the ground of the value fields
void SetBackground(QWidget* Widget, const QColor& Colour);

// Names are bytes; what a person sees never carries raw control characters.
QString Shown(const std::string& Raw);
std::string DiskName(const QString& Path);

}  // namespace brellin

#pragma once
// The program's look: a style sheet carried inside the program, written out
// to the user's data folder at every start and applied before the window is
// created. The look is optional: when the sheet cannot be written or read,
// the program goes on with Qt's default look.

#include "text/Text.h"

#include <QString>

namespace zd {

// Writes the carried sheet into folder (created when missing), replacing an
// earlier copy. Answers the sheet's path whether or not the write succeeded,
// so that a copy left by an earlier start is still found.
QString writeSkinFile(const QString& folder);

// Applies the sheet in skinFile to every window of the program. The password
// is kept for the call's shape; our sheets have none. False when the file
// cannot be read; the look is then left as it was.
bool attachSkin(const QString& skinFile, const Text& password);

// Adjusts the attached look for the main window. The flat sheet has no glass
// or shade to tune, so the adjustment changes nothing that shows.
void adjustSkin(int alpha, int shade, int hue, int saturation, int brightness, int reserved1, int reserved2,
                int reserved3, int reserved4);

} // namespace zd

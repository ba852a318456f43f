#pragma once
// Dialogs are laid out by Qt layouts; the sizes they were drawn at are where they start and
// the least they shrink to, and they grow to what their contents need in the font in use.
#include <QSize>

class QWidget;

void StartAtLeast(QWidget& dialog, QSize startSize);

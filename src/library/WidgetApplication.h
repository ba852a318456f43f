#pragma once
// Windows are widgets, and widgets need a QApplication. A host whose application object is
// only a QGuiApplication (a Qt Quick host) or a QCoreApplication gets no windows; all the
// rest of the library works for it.

// Whether windows can be made. When not, says why once (Qt's warning output: no widget
// can show it).
bool CanCreateHostWindows();

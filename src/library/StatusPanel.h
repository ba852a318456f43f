#pragma once
// The status window: a panel in RGB(0x10, 0x20, 0xFF) filled by one status frame.
#include "library/HostedWidget.h"

class TStatusFrame;

class TStatusPanel : public THostedWidget {
public:
  TStatusPanel();
  TStatusFrame* Frame() const { return frame_; }

private:
  TStatusFrame* frame_ = nullptr;  // a child widget: the panel's Qt children free it
};

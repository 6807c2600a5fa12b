// The Abort button's confirmation box as a Qt message box.
#pragma once

#include "engine/abort_mode.h"

class QWidget;

namespace tunbrix {

class CAbortBox final : public IAbortConfirmation {
public:
  explicit CAbortBox(QWidget *owner) : owner_(owner) {}
  void SetOwner(QWidget *owner) { owner_ = owner; }
  TAbortAnswer Ask(const WideString &text) override;

private:
  QWidget *owner_;
};

} // namespace tunbrix

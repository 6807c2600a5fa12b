// The word replacer's dialog: one Old/New pair, filled and read by the caller.
#pragma once

#include <QDialog>

#include "foundation/codepages.h"

class QLineEdit;

namespace tunbrix {

class TformAdd final : public QDialog {
  Q_OBJECT
public:
  explicit TformAdd(QWidget *parent = nullptr);

  void SetPair(const WideString &oldWord, const WideString &newWord);
  WideString OldWord() const;
  WideString NewWord() const;

private:
  QLineEdit *editOld_;
  QLineEdit *editNew_;
};

} // namespace tunbrix

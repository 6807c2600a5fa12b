/*
 * Edits a TFormTagExt through a copy, edit_. A click on one of the check boxes for ID3, ID3v2, APE
 * or Vorbis goes to the core's matching handler, which may change other controls' checked and
 * enabled states. ShowState then copies the whole of edit_ back into every control. The combos and
 * the remaining boxes write only their own value into edit_. ShowState blocks each control's
 * signals while setting it, so the refresh never feeds back into edit_. accept copies edit_ over
 * the caller's state; Cancel leaves it untouched.
 */
#include "gui/extform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "gui/dialog_parts.h"
#include "gui/qt_text.h"

namespace tunbrix {

namespace {

QComboBox *Combo(const std::vector<WideString> &entries, bool editable, const char *name,
                 QWidget *parent) {
  auto *combo = Named(new QComboBox(parent), name);
  combo->setEditable(editable);
  // Typing into the editable padding combo never adds a new entry to its list.
  combo->setInsertPolicy(QComboBox::NoInsert);
  for (const WideString &entry : entries)
    combo->addItem(ToQt(entry));
  return combo;
}

void Show(QCheckBox &box, const TCheckState &state) {
  // Signals stay blocked for the rest of the function, so setting the box from code reaches no
  // handler.
  const QSignalBlocker quiet(&box);
  box.setChecked(state.Checked);
  box.setEnabled(state.Enabled);
}

void Show(QComboBox &combo, const TComboState &state) {
  const QSignalBlocker quiet(&combo);
  combo.setCurrentIndex(state.Index);
  // Only the editable combo shows the state's free text, which may match no entry.
  if (combo.isEditable()) combo.setEditText(ToQt(state.Text));
  combo.setEnabled(state.Enabled);
}

} // namespace

TTagExtDialog::TTagExtDialog(TFormTagExt &state, QWidget *parent)
    : QDialog(parent), state_(state), edit_(state), editExt_(Named(new QLineEdit(this), "editExt")),
      chkID3_(Named(new QCheckBox(QStringLiteral("ID3"), this), "chkID3")),
      chkLyrics3_(Named(new QCheckBox(QStringLiteral("Lyrics3"), this), "chkLyrics3")),
      chkID3v2_(Named(new QCheckBox(QStringLiteral("ID3v2"), this), "chkID3v2")),
      chkAPE_(Named(new QCheckBox(QStringLiteral("APE"), this), "chkAPE")),
      chkVorbis_(Named(new QCheckBox(QStringLiteral("Vorbis"), this), "chkVorbis")),
      cboID3v2Version_(Combo(ID3v2VersionEntries(), false, "cboID3v2Version", this)),
      cboID3v2Padding_(Combo(ID3v2PaddingEntries(), true, "cboID3v2Padding", this)),
      cboAPEVersion_(Combo(APEVersionEntries(), false, "cboAPEVersion", this)),
      chkID3v2Unsync_(
          Named(new QCheckBox(QStringLiteral("Unsynchronization"), this), "chkID3v2Unsync")),
      chkId3v2Footer_(
          Named(new QCheckBox(QStringLiteral("Save the tag at the end of file (4.0 only)"), this),
                "chkId3v2Footer")),
      chkid3v2_onlynotfitid3_(
          Named(new QCheckBox(QStringLiteral("Add only if tag doesn't fit ID3"), this),
                "chkid3v2_onlynotfitid3")) {
  setObjectName(QStringLiteral("FormTagExt"));
  setWindowTitle(QStringLiteral("Modify Tag Type for Extension"));

  // Takes a TFormTagExt click handler and returns a slot that runs it on edit_ with the new
  // checked value. It then redraws every control, because one rule can change other boxes.
  const auto rule = [this](void (TFormTagExt::*click)(bool)) {
    return [this, click](bool checked) {
      (edit_.*click)(checked);
      ShowState();
    };
  };
  connect(chkID3_, &QCheckBox::clicked, this, rule(&TFormTagExt::chkID3Click));
  connect(chkID3v2_, &QCheckBox::clicked, this, rule(&TFormTagExt::chkID3v2Click));
  connect(chkAPE_, &QCheckBox::clicked, this, rule(&TFormTagExt::chkAPEClick));
  connect(chkVorbis_, &QCheckBox::clicked, this, rule(&TFormTagExt::chkVorbisClick));
  // activated fires only on the user's choice, never on ShowState's setCurrentIndex.
  connect(cboID3v2Version_, &QComboBox::activated, this, [this](int index) {
    SelectComboEntry(edit_.cboID3v2Version, ID3v2VersionEntries(), index);
  });
  connect(cboAPEVersion_, &QComboBox::activated, this,
          [this](int index) { SelectComboEntry(edit_.cboAPEVersion, APEVersionEntries(), index); });
  // This also fires on each keystroke in the editable box; ShowState's own changes are blocked.
  connect(cboID3v2Padding_, &QComboBox::currentTextChanged, this,
          [this](const QString &text) { edit_.SetPaddingText(FromQt(text)); });
  // The boxes without a rule of their own only keep their state.
  connect(editExt_, &QLineEdit::textEdited, this,
          [this](const QString &text) { edit_.editExt = FromQt(text); });
  // Each pair holds a box and a pointer to its TCheckState member in edit_; a click sets only
  // Checked, leaving Enabled as the rules set it.
  for (auto [box, state] : {std::pair{chkLyrics3_, &TFormTagExt::chkLyrics3},
                            {chkID3v2Unsync_, &TFormTagExt::chkID3v2Unsync},
                            {chkId3v2Footer_, &TFormTagExt::chkId3v2Footer},
                            {chkid3v2_onlynotfitid3_, &TFormTagExt::chkid3v2_onlynotfitid3}})
    connect(box, &QCheckBox::clicked, this,
            [this, state](bool checked) { (edit_.*state).Checked = checked; });

  auto *extensions = new QHBoxLayout;
  auto *extLabel = new QLabel(QStringLiteral("&Extensions:"), this);
  extLabel->setBuddy(editExt_);
  extensions->addWidget(extLabel);
  extensions->addWidget(editExt_, 1);

  auto *id3v2 = new QGridLayout;
  id3v2->setColumnMinimumWidth(0, 16);
  auto *versionLabel = new QLabel(QStringLiteral("Version:"), this);
  versionLabel->setBuddy(cboID3v2Version_);
  auto *paddingLabel = new QLabel(QStringLiteral("Padding:"), this);
  paddingLabel->setBuddy(cboID3v2Padding_);
  auto *numbers = new QHBoxLayout;
  numbers->addWidget(versionLabel);
  numbers->addWidget(cboID3v2Version_);
  numbers->addSpacing(8);
  numbers->addWidget(paddingLabel);
  numbers->addWidget(cboID3v2Padding_);
  numbers->addStretch(1);
  id3v2->addLayout(numbers, 0, 1);
  id3v2->addWidget(chkID3v2Unsync_, 1, 1);
  id3v2->addWidget(chkId3v2Footer_, 2, 1);
  id3v2->addWidget(chkid3v2_onlynotfitid3_, 3, 1);

  auto *ape = new QHBoxLayout;
  ape->addWidget(chkAPE_);
  ape->addWidget(cboAPEVersion_);
  ape->addStretch(1);

  auto *lyrics = new QHBoxLayout;
  lyrics->addSpacing(16);
  lyrics->addWidget(chkLyrics3_);

  auto *formats = new QGroupBox(QStringLiteral("Tags to write"), this);
  auto *formatsLayout = new QVBoxLayout(formats);
  formatsLayout->addWidget(chkID3_);
  formatsLayout->addLayout(lyrics);
  formatsLayout->addWidget(chkID3v2_);
  formatsLayout->addLayout(id3v2);
  formatsLayout->addLayout(ape);
  formatsLayout->addWidget(chkVorbis_);

  auto *layout = new QVBoxLayout(this);
  layout->addLayout(extensions);
  layout->addWidget(formats);
  AddOkCancelRow(*this, *layout);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  // Runs after every connection exists; the blocked signals keep this first fill from writing back
  // into edit_.
  ShowState();
}

void TTagExtDialog::ShowState() {
  {
    // The inner scope ends the blocker before the other controls are set, each under its own
    // blocker.
    const QSignalBlocker quiet(editExt_);
    editExt_->setText(ToQt(edit_.editExt));
  }
  Show(*chkID3_, edit_.chkID3);
  Show(*chkLyrics3_, edit_.chkLyrics3);
  Show(*chkID3v2_, edit_.chkID3v2);
  Show(*chkAPE_, edit_.chkAPE);
  Show(*chkVorbis_, edit_.chkVorbis);
  Show(*cboID3v2Version_, edit_.cboID3v2Version);
  Show(*cboID3v2Padding_, edit_.cboID3v2Padding);
  Show(*cboAPEVersion_, edit_.cboAPEVersion);
  Show(*chkID3v2Unsync_, edit_.chkID3v2Unsync);
  Show(*chkId3v2Footer_, edit_.chkId3v2Footer);
  Show(*chkid3v2_onlynotfitid3_, edit_.chkid3v2_onlynotfitid3);
}

void TTagExtDialog::accept() {
  // Only this copy changes the caller's state; Cancel never reaches it.
  state_ = edit_;
  QDialog::accept();
}

} // namespace tunbrix

/*
 * Sets a QTreeView up as a flat, whole-row, multi-selection list over the file-list model, sizes
 * its columns from the model's header and sorts it on header clicks. A sort runs through the core:
 * the view's selection is pushed into the rows' Selected flags, the list is sorted, and the flags
 * are pulled back as the view's selection. The focused entry is then looked up by its address and
 * given the focus again.
 */
#include "gui/filelist_view.h"

#include <QHeaderView>

namespace tunbrix {

void ConfigureListView(QTreeView &view, CFileListModel &model) {
  view.setModel(&model);
  view.setRootIsDecorated(false);
  view.setItemsExpandable(false);
  view.setUniformRowHeights(true);
  view.setSelectionMode(QAbstractItemView::ExtendedSelection);
  view.setSelectionBehavior(QAbstractItemView::SelectRows);
  view.setEditTriggers(QAbstractItemView::NoEditTriggers);
  view.setAllColumnsShowFocus(true);
  view.setIconSize(QSize(16, 16));
  // Sorting is the model's: always ascending, so Qt's toggling indicator
  // would tell the user something untrue.
  view.setSortingEnabled(false);
  QHeaderView &header = *view.header();
  header.setSortIndicatorShown(false);
  header.setSectionsClickable(true);
  header.setStretchLastSection(false);
  header.setSectionResizeMode(QHeaderView::Interactive);
  // The model is the connection's context object, so the connection ends when the model is
  // destroyed.
  QObject::connect(&header, &QHeaderView::sectionClicked, &model,
                   [&view, &model](int column) { SortListView(view, model, column); });
  ApplyColumnWidths(view, model);
}

void ApplyColumnWidths(QTreeView &view, const CFileListModel &model) {
  QHeaderView &header = *view.header();
  const std::vector<TViewColumn> &columns = model.Header();
  for (size_t i = 0; i < columns.size(); ++i) {
    const int section = int(i);
    // A column sized to its header takes the text's hint; a stored width above zero is used as it
    // is; otherwise the default section size or the hint, whichever is larger.
    if (columns[i].sizeToHeader)
      header.resizeSection(section, header.sectionSizeHint(section));
    else if (columns[i].width > 0)
      header.resizeSection(section, columns[i].width);
    else
      header.resizeSection(section,
                           std::max(header.defaultSectionSize(), header.sectionSizeHint(section)));
  }
}

void SortListView(QTreeView &view, CFileListModel &model, int column) {
  QItemSelectionModel *selection = view.selectionModel();
  const QModelIndex current = view.currentIndex();
  // The entry is remembered by address because its row number changes with the sort.
  const CFileListItem *currentEntry =
      current.isValid() ? &model.List().Item(size_t(current.row())) : nullptr;
  // The flags are set before sorting, so they travel with their entries.
  if (selection) model.PushSelection(*selection);
  model.sort(column);
  if (!selection) return;
  model.PullSelection(*selection);
  // The entry that had the focus keeps it, so the keys go on from there.
  const CFileList &list = model.List();
  // Stops at the first entry with the same address; if none matches, the current index stays where
  // it was.
  for (size_t row = 0; currentEntry && row < list.Count(); ++row) {
    if (&list.Item(row) != currentEntry) continue;
    const QModelIndex moved = model.index(int(row), current.column());
    // NoUpdate moves the focus without touching the selection that PullSelection just set.
    selection->setCurrentIndex(moved, QItemSelectionModel::NoUpdate);
    view.scrollTo(moved);
    break;
  }
}

} // namespace tunbrix

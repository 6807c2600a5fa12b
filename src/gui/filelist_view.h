// The tree view that shows the file list: a flat, whole-row, multi-selection
// list without editing, whose header click sorts ascending.
#pragma once

#include <QTreeView>

#include "gui/filelist_model.h"

namespace tunbrix {

// Sets the view up for the model (which it shows from then on) and sizes the
// columns.
void ConfigureListView(QTreeView &view, CFileListModel &model);
// After CFileListModel::ColumnsChanged: the widths of the new header.
void ApplyColumnWidths(QTreeView &view, const CFileListModel &model);
// A header click: sorts by the column, the selected entries stay selected.
void SortListView(QTreeView &view, CFileListModel &model, int column);

} // namespace tunbrix

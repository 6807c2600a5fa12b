/*
 * Adapts the core file list to a flat Qt item model. The model keeps only the header built by
 * ReBuildColumns and shownRows_, the count of rows the view has been told about; each row's text,
 * alignment and status icon are read from the list when the view asks. The list reports its
 * changes through the observer calls. Rows appended inside a bulk change are only counted, and
 * closing the outermost change announces them as one insertion. Selection passes both ways through
 * the rows' Selected flags, so the core can act on it and a core sort can hand it back.
 */
#include "gui/filelist_model.h"

#include <QItemSelection>
#include <climits>

#include "gui/qt_text.h"

namespace tunbrix {
namespace {

// Stored code 1 is right, 2 is centred and any other value is left; each is vertically centred.
Qt::Alignment AlignmentOf(int32_t alignment) {
  switch (alignment) {
  case 1: return Qt::AlignRight | Qt::AlignVCenter;
  case 2: return Qt::AlignHCenter | Qt::AlignVCenter;
  default: return Qt::AlignLeft | Qt::AlignVCenter;
  }
}

// Qt counts rows in int, so a row past INT_MAX is pinned there rather than wrapping to a negative
// number.
int ClampedRow(size_t row) { return row > size_t(INT_MAX) ? INT_MAX : int(row); }

} // namespace

CFileListModel::CFileListModel(CFileList &list, const CColumnItems &columns, QObject *parent)
    : QAbstractItemModel(parent), list_(list), columns_(columns) {
  header_ = ReBuildColumns(columns_, list_);
  shownRows_ = list_.Count();
  // Registers last, so the header and row count exist before any notification arrives.
  list_.SetObserver(this);
}

// The list outlives the model, so it must stop calling into it here.
CFileListModel::~CFileListModel() { list_.SetObserver(nullptr); }

void CFileListModel::ColumnsChanged() {
  beginResetModel();
  // ReBuildColumns may make the list report RowsReset; the flag makes RowsReset skip a second
  // reset while this one is open.
  resetting_ = true;
  header_ = ReBuildColumns(columns_, list_);
  resetting_ = false;
  shownRows_ = list_.Count();
  endResetModel();
}

void CFileListModel::PushSelection(const QItemSelectionModel &selection) {
  // Every flag is cleared first, so rows outside the view's selection end unselected; a selection
  // of another model leaves all rows unselected.
  list_.SelectAll(false);
  if (selection.model() != this) return;
  for (const QItemSelectionRange &range : selection.selection()) {
    if (range.parent().isValid()) continue;
    // Qt ranges are inclusive, so last is one past the bottom, capped at the list's count: top 2
    // and bottom 4 select rows 2, 3 and 4.
    const size_t last = std::min(size_t(std::max(range.bottom(), -1) + 1), list_.Count());
    for (size_t row = size_t(std::max(range.top(), 0)); row < last; ++row)
      list_.SetSelected(row, true);
  }
}

void CFileListModel::PullSelection(QItemSelectionModel &selection) const {
  if (selection.model() != this) return;
  QItemSelection rows;
  // Only rows the view knows get valid indexes from index().
  const size_t count = std::min(shownRows_, list_.Count());
  const int lastColumn = std::max(columnCount() - 1, 0);
  for (size_t row = 0; row < count; ++row) {
    if (!list_.Selected(row)) continue;
    // Each run of selected rows becomes one range: flags 0,1,1,1,0,1 give rows 1–3 and 5–5;
    // setting row to end lets the loop's ++row skip the unselected row that ended the run.
    size_t end = row + 1;
    while (end < count && list_.Selected(end))
      ++end;
    rows.append(
        QItemSelectionRange(index(ClampedRow(row), 0), index(ClampedRow(end - 1), lastColumn)));
    row = end;
  }
  // ClearAndSelect replaces the view's selection, and Rows widens each range to whole rows.
  selection.select(rows, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void CFileListModel::BeginBulkChange() { ++bulkDepth_; }

void CFileListModel::EndBulkChange() {
  // An unmatched End is ignored, and only the outermost End flushes: at depth 2 the first End
  // leaves depth 1 and returns.
  if (bulkDepth_ == 0 || --bulkDepth_ > 0) return;
  FlushAppended();
}

void CFileListModel::FlushAppended() {
  const size_t count = list_.Count();
  // Only growth is announced: with 10 shown rows and 13 in the list, rows 10 to 12 are inserted; a
  // list at or below the shown count announces nothing.
  if (count <= shownRows_) return;
  beginInsertRows({}, ClampedRow(shownRows_), ClampedRow(count - 1));
  shownRows_ = count;
  endInsertRows();
}

bool CFileListModel::HasRow(int row) const {
  // A row must be both announced and still present in the list.
  return row >= 0 && size_t(row) < shownRows_ && size_t(row) < list_.Count();
}

QModelIndex CFileListModel::index(int row, int column, const QModelIndex &parent) const {
  if (parent.isValid() || !HasRow(row) || column < 0 || column >= columnCount()) return {};
  return createIndex(row, column);
}

QModelIndex CFileListModel::parent(const QModelIndex &) const { return {}; }

int CFileListModel::rowCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : ClampedRow(shownRows_);
}

int CFileListModel::columnCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : int(header_.size());
}

QVariant CFileListModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || !HasRow(index.row())) return {};
  const size_t column = size_t(index.column());
  // Both the header and the column set must cover the column, since each is read separately.
  if (column >= header_.size() || column >= columns_.FCount()) return {};
  const CFileListItem &entry = list_.Item(size_t(index.row()));
  switch (role) {
  case Qt::DisplayRole: return ToQt(ColumnValue(entry, columns_[column]));
  case Qt::TextAlignmentRole: return QVariant::fromValue(AlignmentOf(header_[column].alignment));
  case Qt::DecorationRole:
    if (column == 0) return icons_.Icon(entry.StatusIcon());
    return {};
  default: return {};
  }
}

QVariant CFileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || size_t(section) >= header_.size()) return {};
  switch (role) {
  case Qt::DisplayRole: return ToQt(header_[size_t(section)].caption);
  case Qt::TextAlignmentRole:
    return QVariant::fromValue(AlignmentOf(header_[size_t(section)].alignment));
  default: return {};
  }
}

Qt::ItemFlags CFileListModel::flags(const QModelIndex &index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void CFileListModel::sort(int column, Qt::SortOrder) {
  if (column < 0 || size_t(column) >= columns_.FCount()) return;
  SortByColumn(list_, columns_[size_t(column)]);
}

void CFileListModel::RowsAppended(size_t, size_t) {
  // Inside a bulk change the rows wait for EndBulkChange; the arguments go unused because
  // FlushAppended takes the count from the list.
  if (bulkDepth_ == 0) FlushAppended();
}

void CFileListModel::RowChanged(size_t row) {
  // Rows not yet announced need no change signal, and with no columns there is no index to name.
  if (row >= shownRows_ || header_.empty()) return;
  const int r = ClampedRow(row);
  emit dataChanged(index(r, 0), index(r, columnCount() - 1));
}

void CFileListModel::RowsReset() {
  // ColumnsChanged already has a reset open.
  if (resetting_) return;
  beginResetModel();
  shownRows_ = list_.Count();
  endResetModel();
}

} // namespace tunbrix

// The file list as a Qt item model: it reads the core's rows directly and
// computes each shown text when the view asks for it, so a row costs nothing
// until it is painted and appending a row costs the same at any list size.
#pragma once

#include <QAbstractItemModel>
#include <QItemSelectionModel>
#include <vector>

#include "filelist/columnHandler.h"
#include "filelist/tunbrix_types.h"
#include "gui/status_icons.h"

namespace tunbrix {

class CFileListModel : public QAbstractItemModel, public IFileListObserver {
  Q_OBJECT
public:
  // Observes list until destroyed; both list and columns outlive the model.
  CFileListModel(CFileList &list, const CColumnItems &columns, QObject *parent = nullptr);
  ~CFileListModel() override;
  CFileListModel(const CFileListModel &) = delete;
  CFileListModel &operator=(const CFileListModel &) = delete;

  CFileList &List() const { return list_; }
  // The header as ReBuildColumns gave it: captions, alignment and widths.
  const std::vector<TViewColumn> &Header() const { return header_; }

  // After the column set changed: the header is read again and every row
  // with it.
  void ColumnsChanged();

  // The core's commands act on the rows' Selected flags: Push copies the
  // view's selection into them, Pull shows them in the view.
  void PushSelection(const QItemSelectionModel &selection);
  void PullSelection(QItemSelectionModel &selection) const;

  // While a bulk change is open, appended rows are only counted; closing it
  // announces them as one insertion (loading a saved list, a large add with
  // the view's painting suspended). Other changes are shown at once. Bulk
  // changes nest.
  void BeginBulkChange();
  void EndBulkChange();

  // QAbstractItemModel
  QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
  QModelIndex parent(const QModelIndex &child) const override;
  int rowCount(const QModelIndex &parent = {}) const override;
  int columnCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex &index) const override;
  // Always ascending by the column's displayed texts, whatever order is asked:
  // every header click sorts ascending again.
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

  // IFileListObserver
  void RowsAppended(size_t first, size_t count) override;
  void RowChanged(size_t row) override;
  void RowsReset() override;

private:
  bool HasRow(int row) const;
  void FlushAppended();

  CFileList &list_;
  const CColumnItems &columns_;
  std::vector<TViewColumn> header_;
  CStatusIcons icons_;
  // The rows the view has been told about; the core may be ahead of it
  // between a change and its notification.
  size_t shownRows_ = 0;
  int bulkDepth_ = 0;
  bool resetting_ = false; // ColumnsChanged resets once for the header and the rows
};

// Opens a bulk change for one scope.
class TBulkListChange {
public:
  explicit TBulkListChange(CFileListModel &model) : model_(model) { model_.BeginBulkChange(); }
  ~TBulkListChange() { model_.EndBulkChange(); }
  TBulkListChange(const TBulkListChange &) = delete;
  TBulkListChange &operator=(const TBulkListChange &) = delete;

private:
  CFileListModel &model_;
};

} // namespace tunbrix

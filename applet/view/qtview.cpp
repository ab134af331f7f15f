/*
 * Implements AppletView as a Qt dialog with a tree, a stack of three pages and an OK/Cancel/Apply
 * row. The factory methods create each control, store it in controls_ under its ControlId and
 * connect its user-only signal to Notify. Notify forwards to the listener only while quiet_ is
 * zero, and the logic-side setters hold a Quiet for their whole body, so widget changes they cause
 * are not reported back. Tree items get integer ids kept both in items_ and in each item's
 * UserRole data. Accessors look up the widget and use qobject_cast to pick the behaviour, so an
 * unknown id or a widget of the wrong kind does nothing or returns an empty value.
 */
#include "applet/view/qtview.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "applet/view/filefilter.h"

namespace tarnapplet {
namespace {

// Passes the explicit length, so the whole std::string is converted as UTF-8.
QString ToQt(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
std::string FromQt(const QString& text) { return text.toStdString(); }

// The logic's own changes raise Qt signals too; while one of these lives they are not reported.
class Quiet {
 public:
  // A counter rather than a flag, so nested Quiet scopes keep reports suppressed until the
  // outermost one ends.
  explicit Quiet(int& depth) : depth_(depth) { ++depth_; }
  ~Quiet() { --depth_; }
  Quiet(const Quiet&) = delete;
  Quiet& operator=(const Quiet&) = delete;

 private:
  int& depth_;
};

}  // namespace

QtAppletView::QtAppletView(QWidget* owner) : QDialog(owner) {
  setWindowTitle(QStringLiteral("TARN Client Properties"));
  setModal(true);

  // Sizes are given in dialog units: a quarter of the average character width across, an eighth of
  // the character height down.
  const QFontMetrics metrics(font());
  // Example: with an average character width of 8 px, across(126) = 126 * 8 / 4 = 252 px. With a
  // height of 16 px, down(237) = 237 * 16 / 8 = 474 px.
  const auto across = [&](int units) { return units * metrics.averageCharWidth() / 4; };
  const auto down = [&](int units) { return units * metrics.height() / 8; };

  tree_ = new QTreeWidget(this);
  tree_->setHeaderHidden(true);
  tree_->setMinimumWidth(across(126));
  // The item id comes from its UserRole data. A null current item, as after the tree is cleared,
  // is ignored.
  connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current) {
    if (quiet_ != 0 || listener_ == nullptr || current == nullptr) return;
    listener_->OnTreeSelected(current->data(0, Qt::UserRole).toInt());
  });

  pages_ = new QStackedWidget(this);
  // Insertion order must match PageId (General, Policy, Server), because Page, ShowPage and
  // ShownPage convert between the enum and the stack index.
  pages_->addWidget(BuildGeneralPage());
  pages_->addWidget(BuildPolicyPage());
  pages_->addWidget(BuildServerPage());
  pages_->setMinimumSize(across(187), down(237));

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  // Button registers each button, so Widget(ControlId::Ok) finds it for setDefault. Then Enter
  // triggers OK, since every button is created with auto-default off.
  for (auto [id, caption] : {std::pair{ControlId::Ok, "OK"}, {ControlId::Cancel, "Cancel"}, {ControlId::Apply, "Apply"}})
    buttons->addWidget(Button(id, caption));
  static_cast<QPushButton*>(Widget(ControlId::Ok))->setDefault(true);

  auto* body = new QHBoxLayout;
  body->addWidget(tree_);
  body->addWidget(pages_, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(body, 1);
  layout->addLayout(buttons);
  // Taking the larger of the dialog-unit size and the size hint means the window never opens
  // smaller than its layout needs.
  resize(std::max(across(322), sizeHint().width()), std::max(down(263), sizeHint().height()));
}

QtAppletView::~QtAppletView() = default;

QWidget* QtAppletView::Widget(ControlId control) const {
  auto found = controls_.find(control);
  return found == controls_.end() ? nullptr : found->second;
}

QWidget* QtAppletView::Page(PageId page) const { return pages_->widget(static_cast<int>(page)); }

// Registering an id again replaces the earlier widget.
void QtAppletView::Register(ControlId control, QWidget* widget) { controls_[control] = widget; }

// The member-function pointer lets one gate serve every kind of event.
void QtAppletView::Notify(void (ViewListener::*event)(ControlId), ControlId control) {
  if (quiet_ == 0 && listener_ != nullptr) (listener_->*event)(control);
}

QWidget* QtAppletView::TextField(ControlId control) {
  auto* field = new QLineEdit;
  // textEdited is emitted for user typing but not for setText, so fills by the logic are not
  // reported even apart from Quiet.
  connect(field, &QLineEdit::textEdited, this, [this, control] { Notify(&ViewListener::OnTextEdited, control); });
  Register(control, field);
  return field;
}

QWidget* QtAppletView::NumberField(ControlId control) {
  auto* field = static_cast<QLineEdit*>(TextField(control));
  // The field accepts at most 11 characters and is sized to fit 11 zeros plus 12 pixels.
  field->setMaxLength(11);
  field->setMaximumWidth(field->fontMetrics().horizontalAdvance(QStringLiteral("00000000000")) + 12);
  return field;
}

QWidget* QtAppletView::CheckBox(ControlId control, const char* caption) {
  auto* box = new QCheckBox(QString::fromUtf8(caption));
  // clicked is emitted only on user action; setChecked does not emit it.
  connect(box, &QCheckBox::clicked, this, [this, control] { Notify(&ViewListener::OnCheckToggled, control); });
  Register(control, box);
  return box;
}

QWidget* QtAppletView::Button(ControlId control, const char* caption) {
  auto* button = new QPushButton(QString::fromUtf8(caption));
  // Auto-default is off, so Enter is not taken by a focused button and reaches the OK default.
  button->setAutoDefault(false);
  connect(button, &QPushButton::clicked, this, [this, control] { Notify(&ViewListener::OnButton, control); });
  Register(control, button);
  return button;
}

QWidget* QtAppletView::List(ControlId control) {
  auto* list = new QComboBox;
  // activated is emitted only when the user chooses an entry, not on setCurrentIndex.
  connect(list, &QComboBox::activated, this, [this, control] { Notify(&ViewListener::OnListChosen, control); });
  Register(control, list);
  return list;
}

void QtAppletView::RunModal() { exec(); }

void QtAppletView::Close() {
  // Calls QDialog::done directly, bypassing the overridden reject, so closing is not reported as
  // another Cancel. Quiet hides any signals raised while the dialog closes.
  Quiet quiet(quiet_);
  QDialog::done(QDialog::Rejected);
}

// With a listener set, Escape or the title bar only reports Cancel and the window stays open until
// the logic calls Close. Without one, it closes as a plain dialog.
void QtAppletView::reject() {
  if (listener_ == nullptr) {
    QDialog::reject();
    return;
  }
  Notify(&ViewListener::OnButton, ControlId::Cancel);
}

QTreeWidgetItem* QtAppletView::Item(TreeItem item) const {
  auto found = items_.find(item);
  return found == items_.end() ? nullptr : found->second;
}

// Drops the ids of an item and its children before Qt deletes them.
void QtAppletView::Forget(QTreeWidgetItem* item) {
  // Children are handled first, recursively. Qt deletes the children together with their parent,
  // so every id below the item must leave items_.
  for (int i = 0; i < item->childCount(); ++i) Forget(item->child(i));
  items_.erase(item->data(0, Qt::UserRole).toInt());
}

TreeItem QtAppletView::InsertTreeItem(TreeItem parent, const std::string& text) {
  Quiet quiet(quiet_);
  QTreeWidgetItem* parentItem = nullptr;
  // Parent 0 means the top level. An unknown nonzero parent returns 0 and creates nothing.
  if (parent != 0 && (parentItem = Item(parent)) == nullptr) return 0;
  auto* item = new QTreeWidgetItem(QStringList{ToQt(text)});
  // Ids start at 1 and are never reused, not even after DeleteAllTreeItems, so a deleted id stays
  // unknown.
  const TreeItem id = nextItem_++;
  item->setData(0, Qt::UserRole, id);
  if (parentItem != nullptr)
    parentItem->addChild(item);
  else
    tree_->addTopLevelItem(item);
  items_[id] = item;
  return id;
}

void QtAppletView::RenameTreeItem(TreeItem item, const std::string& text) {
  if (QTreeWidgetItem* found = Item(item)) found->setText(0, ToQt(text));
}

void QtAppletView::DeleteTreeItem(TreeItem item) {
  Quiet quiet(quiet_);
  QTreeWidgetItem* found = Item(item);
  if (found == nullptr) return;
  // Forget runs before delete because it reads the ids from the items.
  Forget(found);
  delete found;
}

void QtAppletView::DeleteAllTreeItems() {
  Quiet quiet(quiet_);
  items_.clear();
  tree_->clear();
}

void QtAppletView::SelectTreeItem(TreeItem item) {
  Quiet quiet(quiet_);
  if (QTreeWidgetItem* found = Item(item)) tree_->setCurrentItem(found);
}

void QtAppletView::ExpandTreeItem(TreeItem item) {
  if (QTreeWidgetItem* found = Item(item)) found->setExpanded(true);
}

void QtAppletView::SortTreeChildren(TreeItem parent) {
  Quiet quiet(quiet_);
  // Parent 0 is the invisible root, whose children are the top-level items.
  QTreeWidgetItem* parentItem = parent == 0 ? tree_->invisibleRootItem() : Item(parent);
  if (parentItem == nullptr) return;
  // The current item is saved because taking the children out can change the tree's current item.
  // It is restored at the end.
  QTreeWidgetItem* current = tree_->currentItem();
  QList<QTreeWidgetItem*> children = parentItem->takeChildren();
  // stable_sort keeps items whose texts differ only in case, such as "a" and "A", in their
  // existing order.
  std::stable_sort(children.begin(), children.end(), [](QTreeWidgetItem* a, QTreeWidgetItem* b) {
    return a->text(0).compare(b->text(0), Qt::CaseInsensitive) < 0;
  });
  // Taking children out forgets their expansion; keep it.
  std::vector<bool> expanded;
  for (QTreeWidgetItem* child : children) expanded.push_back(child->isExpanded());
  parentItem->addChildren(children);
  for (qsizetype i = 0; i < children.size(); ++i) children[i]->setExpanded(expanded[static_cast<std::size_t>(i)]);
  if (current != nullptr) tree_->setCurrentItem(current);
}

TreeItem QtAppletView::SelectedTreeItem() const {
  QTreeWidgetItem* current = tree_->currentItem();
  // Returns 0 when nothing is selected.
  return current == nullptr ? 0 : current->data(0, Qt::UserRole).toInt();
}

std::string QtAppletView::TreeItemText(TreeItem item) const {
  QTreeWidgetItem* found = Item(item);
  return found == nullptr ? std::string() : FromQt(found->text(0));
}

std::vector<TreeItem> QtAppletView::TreeChildren(TreeItem parent) const {
  QTreeWidgetItem* parentItem = parent == 0 ? tree_->invisibleRootItem() : Item(parent);
  std::vector<TreeItem> children;
  if (parentItem == nullptr) return children;
  // Ids come back in the current display order, for example the sorted order after
  // SortTreeChildren.
  for (int i = 0; i < parentItem->childCount(); ++i) children.push_back(parentItem->child(i)->data(0, Qt::UserRole).toInt());
  return children;
}

void QtAppletView::ShowPage(PageId page) { pages_->setCurrentIndex(static_cast<int>(page)); }

PageId QtAppletView::ShownPage() const { return static_cast<PageId>(pages_->currentIndex()); }

void QtAppletView::SetText(ControlId control, const std::string& text) {
  Quiet quiet(quiet_);
  QWidget* widget = Widget(control);
  if (auto* field = qobject_cast<QLineEdit*>(widget)) {
    field->setText(ToQt(text));
  } else if (auto* list = qobject_cast<QComboBox*>(widget)) {
    // An exact match is required. findText returns -1 when nothing matches, which clears the
    // selection.
    list->setCurrentIndex(list->findText(ToQt(text), Qt::MatchExactly));
  }
}

std::string QtAppletView::Text(ControlId control) const {
  QWidget* widget = Widget(control);
  if (auto* field = qobject_cast<QLineEdit*>(widget)) return FromQt(field->text());
  if (auto* list = qobject_cast<QComboBox*>(widget)) return FromQt(list->currentText());
  return {};
}

void QtAppletView::SetCaption(ControlId control, const std::string& caption) {
  QWidget* widget = Widget(control);
  // The order of the checks matters. Check boxes and push buttons are both QAbstractButton, and a
  // QGroupBox is tested before them.
  if (auto* group = qobject_cast<QGroupBox*>(widget)) {
    group->setTitle(ToQt(caption));
  } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    button->setText(ToQt(caption));
  } else if (auto* label = qobject_cast<QLabel*>(widget)) {
    label->setText(ToQt(caption));
  }
}

std::string QtAppletView::Caption(ControlId control) const {
  QWidget* widget = Widget(control);
  if (auto* group = qobject_cast<QGroupBox*>(widget)) return FromQt(group->title());
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) return FromQt(button->text());
  if (auto* label = qobject_cast<QLabel*>(widget)) return FromQt(label->text());
  return {};
}

void QtAppletView::SetChecked(ControlId control, bool checked) {
  Quiet quiet(quiet_);
  if (auto* box = qobject_cast<QCheckBox*>(Widget(control))) box->setChecked(checked);
}

bool QtAppletView::IsChecked(ControlId control) const {
  auto* box = qobject_cast<QCheckBox*>(Widget(control));
  // Returns false for an unknown id or for a widget that is not a check box.
  return box != nullptr && box->isChecked();
}

void QtAppletView::SetListEntries(ControlId control, const std::vector<std::string>& entries) {
  Quiet quiet(quiet_);
  auto* list = qobject_cast<QComboBox*>(Widget(control));
  if (list == nullptr) return;
  list->clear();
  for (const std::string& entry : entries) list->addItem(ToQt(entry));
  // After a refill no entry is chosen until the logic selects one.
  list->setCurrentIndex(-1);
}

void QtAppletView::SelectListEntry(ControlId control, int index) {
  Quiet quiet(quiet_);
  auto* list = qobject_cast<QComboBox*>(Widget(control));
  // An index outside 0..count-1 clears the selection instead of being passed on.
  if (list != nullptr) list->setCurrentIndex(index >= 0 && index < list->count() ? index : -1);
}

int QtAppletView::SelectedListEntry(ControlId control) const {
  auto* list = qobject_cast<QComboBox*>(Widget(control));
  return list == nullptr ? -1 : list->currentIndex();
}

void QtAppletView::SetEnabled(ControlId control, bool enabled) {
  if (QWidget* widget = Widget(control)) widget->setEnabled(enabled);
}

bool QtAppletView::IsEnabled(ControlId control) const {
  QWidget* widget = Widget(control);
  return widget != nullptr && widget->isEnabled();
}

void QtAppletView::SetVisible(ControlId control, bool visible) {
  if (QWidget* widget = Widget(control)) widget->setVisible(visible);
}

// Whether the control is meant to be seen, also while the window itself is not shown.
bool QtAppletView::IsVisible(ControlId control) const {
  QWidget* widget = Widget(control);
  return widget != nullptr && !widget->isHidden();
}

void QtAppletView::FocusControl(ControlId control, bool selectAll) {
  QWidget* widget = Widget(control);
  if (widget == nullptr) return;
  widget->setFocus(Qt::OtherFocusReason);
  // Only line edits get their text selected; other widgets only receive focus.
  if (auto* field = qobject_cast<QLineEdit*>(widget); field != nullptr && selectAll) field->selectAll();
}

MessageChoice QtAppletView::AskOkCancel(MessageKind kind, const std::string& caption, const std::string& text) {
  QMessageBox box(kind == MessageKind::Warning ? QMessageBox::Warning : QMessageBox::Information, ToQt(caption),
                  ToQt(text), QMessageBox::Ok | QMessageBox::Cancel, this);
  box.setDefaultButton(QMessageBox::Ok);
  // Escape answers Cancel, and Enter answers OK.
  box.setEscapeButton(QMessageBox::Cancel);
  return box.exec() == QMessageBox::Ok ? MessageChoice::Ok : MessageChoice::Cancel;
}

bool QtAppletView::ChooseFileToOpen(const FileDialogRequest& request, std::string* chosenPath) {
  QFileDialog dialog(this, ToQt(request.title), ToQt(request.startDirectory));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  QStringList filters;
  // Example: "Key file (*.key)|*.key|All Files (*.*)|*.*||" gives "Key file (*.key)" and "All
  // Files (*)".
  for (const std::string& filter : QtNameFilters(request.filter)) filters << ToQt(filter);
  dialog.setNameFilters(filters);
  dialog.setDefaultSuffix(ToQt(request.defaultExtension));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  // The path is made absolute and cleaned. A null chosenPath still returns true, so the result
  // then only says that a file was chosen.
  if (chosenPath != nullptr) *chosenPath = FromQt(QDir::cleanPath(QFileInfo(dialog.selectedFiles().first()).absoluteFilePath()));
  return true;
}

std::string QtAppletView::TemporaryDirectory() const {
  std::string directory = FromQt(QDir::tempPath());
  // Example: "/tmp" becomes "/tmp/". An empty result becomes "/".
  if (directory.empty() || directory.back() != '/') directory += '/';
  return directory;
}

}  // namespace tarnapplet

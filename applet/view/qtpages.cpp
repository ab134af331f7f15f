// The three pages of the applet window: general, policy and import, server.
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "applet/view/qtview.h"

namespace tarnapplet {
namespace {

// Plain text, neither registered nor wired. The layout it is added to gives it its parent.
QLabel* Label(const char* text) { return new QLabel(QString::fromUtf8(text)); }

// The layout reparents each group to the page. The final stretch keeps the groups packed at the
// top when the page is taller than they need.
QWidget* PageOf(const QList<QWidget*>& groups) {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  for (QWidget* group : groups) layout->addWidget(group);
  layout->addStretch(1);
  return page;
}

}  // namespace

// Group boxes are registered as well, so the logic can retitle, enable or hide them. The fields
// come from NumberField and CheckBox, which register them and connect their user signals.
QWidget* QtAppletView::BuildGeneralPage() {
  auto* lineTraffic = new QGroupBox(QStringLiteral("Line traffic"));
  Register(ControlId::LineTrafficGroup, lineTraffic);
  auto* traffic = new QGridLayout(lineTraffic);
  traffic->addWidget(Label("Connection timeout"), 0, 0);
  traffic->addWidget(NumberField(ControlId::ConnectTimeout), 0, 1);
  traffic->addWidget(Label("seconds"), 0, 2);
  traffic->addWidget(Label("Receive timeout"), 1, 0);
  traffic->addWidget(NumberField(ControlId::ReceiveTimeout), 1, 1);
  traffic->addWidget(Label("seconds"), 1, 2);
  traffic->addWidget(CheckBox(ControlId::KeepChannel, "Keep channel"), 2, 0, 1, 3);
  traffic->addWidget(CheckBox(ControlId::LineTrace, "Line trace"), 3, 0, 1, 3);
  // Column 3 is empty and takes the spare width, so the fields keep their own width and stay left.
  traffic->setColumnStretch(3, 1);

  auto* miscellaneous = new QGroupBox(QStringLiteral("Miscellaneous"));
  Register(ControlId::MiscellaneousGroup, miscellaneous);
  auto* misc = new QGridLayout(miscellaneous);
  misc->addWidget(CheckBox(ControlId::DisableLog, "Disable log file  (will use stderr instead)"), 0, 0, 1, 3);
  misc->addWidget(CheckBox(ControlId::ApiTrace, "API Trace"), 1, 0, 1, 3);
  // Only column 0 is used here, so the data-limit field sits directly beside its check box.
  misc->addWidget(CheckBox(ControlId::DataLimitInForce, "Data limit:"), 2, 0);
  misc->addWidget(NumberField(ControlId::DataLimit), 2, 1);
  misc->setColumnStretch(2, 1);

  return PageOf({lineTraffic, miscellaneous});
}

QWidget* QtAppletView::BuildPolicyPage() {
  auto* administrator = new QGroupBox(QStringLiteral("Administrator"));
  Register(ControlId::AdministratorGroup, administrator);
  auto* admin = new QVBoxLayout(administrator);
  admin->addWidget(CheckBox(ControlId::AllowPrivate, "Allow private user settings"));
  admin->addWidget(CheckBox(ControlId::AllowLocal, "Allow local settings  (not recommended)"));

  auto* userGroup = new QGroupBox(QStringLiteral("User"));
  Register(ControlId::UserGroup, userGroup);
  auto* user = new QVBoxLayout(userGroup);
  user->addWidget(CheckBox(ControlId::PrivateSettings, "Private settings"));
  // AlignLeft keeps the button at its size hint instead of stretching it across the group.
  user->addWidget(Button(ControlId::CopyGlobal, "Copy global settings"), 0, Qt::AlignLeft);

  auto* importGroup = new QGroupBox(QStringLiteral("Import"));
  Register(ControlId::ImportGroup, importGroup);
  auto* import = new QVBoxLayout(importGroup);
  import->addWidget(Button(ControlId::Import, "Import settings from an external file"), 0, Qt::AlignLeft);
  // Word wrap lets this long sentence fit the page width. It is registered so the logic can show,
  // hide or reword it.
  auto* note = Label("In case of importing from old files. Just pick one of them and all 3 will be read (if present).");
  note->setWordWrap(true);
  Register(ControlId::ImportNote, note);
  import->addWidget(note);

  return PageOf({administrator, userGroup, importGroup});
}

// One row of the server page: the given check box, the caption, the value control and a browse button.
void QtAppletView::AddServerRow(QGridLayout* grid, int row, const char* caption, ControlId given, QWidget* value,
                                std::optional<ControlId> browse) {
  // The given check box has no caption of its own; the label in column 1 carries the text. The
  // accessible name gives assistive tools a name for it. The cast holds because CheckBox always
  // creates a QCheckBox.
  auto* givenBox = static_cast<QCheckBox*>(CheckBox(given, ""));
  givenBox->setAccessibleName(QString::fromUtf8(caption));
  grid->addWidget(givenBox, row, 0);
  grid->addWidget(Label(caption), row, 1);
  grid->addWidget(value, row, 2);
  if (browse) {
    auto* button = static_cast<QPushButton*>(Button(*browse, "..."));
    // The browse button is as wide as "...." plus 12 pixels of padding.
    button->setFixedWidth(button->fontMetrics().horizontalAdvance(QStringLiteral("....")) + 12);
    grid->addWidget(button, row, 3);
  }
}

// The head row puts the name frame and the "DEFAULT SETTINGS" caption side by side with equal
// stretch, then the Add and Delete buttons stacked on the right.
QWidget* QtAppletView::BuildServerPage() {
  auto* head = new QHBoxLayout;
  auto* nameFrame = new QGroupBox(QStringLiteral("Server name"));
  Register(ControlId::ServerNameFrame, nameFrame);
  auto* name = new QHBoxLayout(nameFrame);
  name->addWidget(TextField(ControlId::ServerName));
  auto* defaults = Label("DEFAULT SETTINGS");
  Register(ControlId::DefaultSettingsCaption, defaults);
  head->addWidget(nameFrame, 1);
  head->addWidget(defaults, 1);
  auto* headButtons = new QVBoxLayout;
  headButtons->addWidget(Button(ControlId::Add, "Add"));
  headButtons->addWidget(Button(ControlId::Delete, "Delete"));
  head->addLayout(headButtons);

  // Each group box is registered under its id. Its grid stretches column 2, so the value controls
  // take the spare width.
  const auto group = [this](const char* title, ControlId id) {
    auto* box = new QGroupBox(QString::fromUtf8(title));
    Register(id, box);
    auto* grid = new QGridLayout(box);
    grid->setColumnStretch(2, 1);
    return std::pair{box, grid};
  };
  auto [serverGroup, server] = group("Server", ControlId::ServerGroup);
  AddServerRow(server, 0, "Address", ControlId::AddressGiven, TextField(ControlId::Address));
  AddServerRow(server, 1, "Port", ControlId::PortGiven, NumberField(ControlId::Port));
  AddServerRow(server, 2, "Failover", ControlId::FailoverGiven, List(ControlId::Failover));
  AddServerRow(server, 3, "Code Page", ControlId::CodePageGiven, NumberField(ControlId::CodePage));

  auto [pluginsGroup, plugins] = group("Plugins", ControlId::PluginsGroup);
  // Only rows that pass a browse id get a "..." button, in column 3.
  AddServerRow(plugins, 0, "Auth plugin", ControlId::AuthPluginGiven, TextField(ControlId::AuthPlugin), ControlId::AuthPluginBrowse);
  AddServerRow(plugins, 1, "Auth param 1", ControlId::AuthParam1Given, TextField(ControlId::AuthParam1));
  AddServerRow(plugins, 2, "Auth param 2", ControlId::AuthParam2Given, TextField(ControlId::AuthParam2));
  AddServerRow(plugins, 3, "User plugin", ControlId::UserPluginGiven, TextField(ControlId::UserPlugin), ControlId::UserPluginBrowse);

  auto [sslGroup, ssl] = group("SSL (Encryption)", ControlId::SslGroup);
  // Rows with an empty caption carry a check box as their value, and that check box shows its own
  // caption.
  AddServerRow(ssl, 0, "", ControlId::SslEnableGiven, CheckBox(ControlId::SslEnable, "Enabled"));
  AddServerRow(ssl, 1, "Client cert", ControlId::ClientCertGiven, TextField(ControlId::ClientCert), ControlId::ClientCertBrowse);
  AddServerRow(ssl, 2, "Client key", ControlId::ClientKeyGiven, TextField(ControlId::ClientKey), ControlId::ClientKeyBrowse);
  AddServerRow(ssl, 3, "CA cert", ControlId::CaCertGiven, TextField(ControlId::CaCert), ControlId::CaCertBrowse);
  AddServerRow(ssl, 4, "", ControlId::SslVerifyNameGiven, CheckBox(ControlId::SslVerifyName, "Verify server name"));

  auto* page = PageOf({serverGroup, pluginsGroup, sslGroup});
  // PageOf always builds a QVBoxLayout, so the cast holds. The head is inserted at index 0, above
  // the three groups.
  static_cast<QVBoxLayout*>(page->layout())->insertLayout(0, head);
  return page;
}

}  // namespace tarnapplet

/*
 * Shows the sensor's settings for editing and passes them between the device, the settings model
 * and the list on screen. Opening the dialog rereads the device into the model and the model into
 * the list. Edits then stay in the list cells until Ok or Save copies them back to the model. Load
 * goes the other way, from a file into the model and on to the list. The raw command fields bypass
 * the model and talk to the device directly.
 */
#include "sensor3d/forms/DlgFacetorSettings.h"

#include "platform/ui/UserDialogs.h"
#include "sensor3d/Sensor3DSettings.h"
#include "sensor3d/settings/InputRules.h"

#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace
{
// The SDK's documentation is built into the program, so the link works wherever the program was copied.
const QString SdkDocumentation = ":/docs/profilink3d-protocol.md";

QString Q(const std::string &text)
{
    return QString::fromStdString(text);
}
} // namespace

// Builds and wires the widgets without reading the device; the list, the file name and the link
// get their contents in showEvent. Both references are kept, so the device and the program
// settings must outlive the dialog.
TDlgFacetorSettings::TDlgFacetorSettings(QWidget *parent, sensor3d::FacetorDevice &facetor,
                                         Sensor3DSettings &sensorSettings)
    : QDialog(parent), device(facetor), programSettings(sensorSettings)
{
    setWindowTitle("Facetor control");
    resize(499, 751);

    ListViewSettings = new QTreeWidget(this);
    ListViewSettings->setObjectName("ListViewSettings");
    ListViewSettings->setRootIsDecorated(false);
    ListViewSettings->setAllColumnsShowFocus(true);
    ListViewSettings->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListViewSettings->setHeaderLabels({"Setting", "Value", "Min value", "Max value"});
    for (int column = 0; column < 4; ++column)
        ListViewSettings->setColumnWidth(column, column == 0 ? 180 : 90);
    // Grid lines. An item rule replaces the style's whole item look, so the selection colours are
    // given again (without them a selected row shows white text on white).
    ListViewSettings->setStyleSheet("QTreeWidget::item { border: 1px solid #d0d0d0; }"
                                    "QTreeWidget::item:selected { background: palette(highlight);"
                                    " color: palette(highlighted-text); }");
    // A click in whichever column edits the row's value, because the handler gets the row and not
    // the column.
    connect(ListViewSettings, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem *item) { ListViewSettingsClick(item); });

    EditFacetorUserSettingFileName = new QLineEdit(this);
    auto *save = new QPushButton("Save", this);
    auto *load = new QPushButton("Load", this);
    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(EditFacetorUserSettingFileName, 1);
    fileRow->addWidget(save);
    fileRow->addWidget(load);
    connect(save, &QPushButton::clicked, this, [this] { ButtonSaveSettings0Click(); });
    connect(load, &QPushButton::clicked, this, [this] { ButtonLoadClick(); });

    auto *raw = new QGroupBox("Read/Write commands", this);
    EditCommandToWrite = new QLineEdit(raw);
    EditValueToWrite = new QLineEdit(raw);
    EditCommandToRead = new QLineEdit(raw);
    MemoReaded = new QPlainTextEdit(raw);
    MemoReaded->setMaximumHeight(70);
    auto *write = new QPushButton("Write", raw);
    auto *read = new QPushButton("Read", raw);
    connect(write, &QPushButton::clicked, this, [this] { ButtonWriteClick(); });
    connect(read, &QPushButton::clicked, this, [this] { ButtonReadClick(); });
    auto *rawLayout = new QVBoxLayout(raw);
    auto *writeRow = new QHBoxLayout;
    writeRow->addWidget(new QLabel("Command ", raw));
    writeRow->addWidget(EditCommandToWrite);
    writeRow->addWidget(new QLabel("Value", raw));
    writeRow->addWidget(EditValueToWrite);
    writeRow->addWidget(write);
    auto *readRow = new QHBoxLayout;
    readRow->addWidget(new QLabel("Command ", raw));
    readRow->addWidget(EditCommandToRead);
    readRow->addWidget(read);
    rawLayout->addLayout(writeRow);
    rawLayout->addLayout(readRow);
    rawLayout->addWidget(new QLabel("Readed", raw));
    rawLayout->addWidget(MemoReaded);

    auto *help = new QLabel("Setting description can be found in the Facetor SDK documentation.", this);
    // The no-break space keeps "SDK" and "can" on the same line when the label wraps.
    auto *sdk = new QLabel(QString("The SDK") + QChar(0x00A0) + "can be found at:", this);
    LinkLabel1 = new QLabel(this);
    LinkLabel1->setTextFormat(Qt::RichText);
    connect(LinkLabel1, &QLabel::linkActivated, this, [this] { ShowSdkDocumentation(); });
    auto *download = new QLabel(QString(" in the product\u2019s separate download area."), this);

    auto *ok = new QPushButton("Ok", this);
    // Enter pressed in one of the line edits acts as Ok.
    ok->setDefault(true);
    auto *cancel = new QPushButton("Cancel", this);
    connect(ok, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(ListViewSettings, 1);
    layout->addLayout(fileRow);
    layout->addWidget(raw);
    layout->addWidget(help);
    layout->addWidget(sdk);
    layout->addWidget(LinkLabel1);
    layout->addWidget(download);
    layout->addLayout(buttons);
}

void TDlgFacetorSettings::showEvent(QShowEvent *event)
{
    // The resource path already begins with a colon, so the link target becomes
    // "qrc:/docs/profilink3d-protocol.md" while the visible text is the bare file name. The click
    // handler does not use the target.
    LinkLabel1->setText(
        QString("<a href=\"qrc%1\">%2</a>").arg(SdkDocumentation, QFileInfo(SdkDocumentation).fileName()));
    // The order matters: the descriptor is reread first, the model is filled from the device next,
    // and the list is drawn from the model last. Another order would show values from the previous
    // opening.
    device.ReadXMLFile();
    Settings.FillInTheSettingVector(device);
    ShowSettingsInLeastView();
    EditFacetorUserSettingFileName->setText(Q(programSettings.FacetorUserSettingFileName));
    QDialog::showEvent(event);
}

// Rebuilds the list from the model, with the caption in column 0 and the model's columns after it.
// Clearing deletes the old items, so an item pointer kept from before is invalid afterwards, and
// cell edits not yet copied to the model are lost.
void TDlgFacetorSettings::ShowSettingsInLeastView()
{
    ListViewSettings->clear();
    for (const auto &row : Settings.ListViewRows()) {
        QStringList texts{Q(row.Caption)};
        for (const auto &column : row.Columns)
            texts << Q(column);
        ListViewSettings->addTopLevelItem(new QTreeWidgetItem(texts));
    }
}

// The reverse of ShowSettingsInLeastView: column 0 becomes the caption and the remaining cells the
// columns, in list order. The limits travel back with the values, so the model gets rows of the
// same shape as it handed out.
void TDlgFacetorSettings::UpdateSettingsFromListView()
{
    std::vector<sensor3d::settings::SettingsListRow> rows;
    for (int i = 0; i < ListViewSettings->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = ListViewSettings->topLevelItem(i);
        sensor3d::settings::SettingsListRow row{item->text(0).toStdString(), {}};
        for (int column = 1; column < item->columnCount(); ++column)
            row.Columns.push_back(item->text(column).toStdString());
        rows.push_back(std::move(row));
    }
    Settings.UpdateSettingsFromListView(rows);
}

// Asks for a new value for the row and checks it against the limits in columns 2 and 3. The
// accepted text goes into the cell alone; the model learns of it in UpdateSettingsFromListView.
void TDlgFacetorSettings::ListViewSettingsClick(QTreeWidgetItem *item)
{
    if (item == nullptr)
        return;
    QString answer = item->text(1);
    if (!platform::UserDialogs().InputBox("Edit value", item->text(0), answer, false))
        return;
    // The rules may return another text than the one typed, so the cell takes result.value and not
    // the answer. A refused entry leaves the cell as it was.
    const auto result = sensor3d::settings::ApplyListEditRules(answer.toStdString(), item->text(2).toStdString(),
                                                               item->text(3).toStdString());
    if (!result.ok) {
        platform::ShowError(Q(result.error));
        return;
    }
    if (result.changed)
        item->setText(1, Q(result.value));
}

// Model and file name are updated before OnSaveProgramSettings runs, so that the save includes the
// new name. Unlike Save, this does not fire OnSettingsChanged: sending the values to the sensor is
// left to whoever sees the dialog accepted.
void TDlgFacetorSettings::Button1Click()
{
    UpdateSettingsFromListView();
    programSettings.FacetorUserSettingFileName = EditFacetorUserSettingFileName->text().toStdString();
    if (OnSaveProgramSettings)
        OnSaveProgramSettings();
    accept();
}

void TDlgFacetorSettings::ButtonSaveSettings0Click()
{
    int filterIndex = 1;
    QString file;
    if (!platform::UserDialogs().SaveFile(QString(), ParameterFileFilter, filterIndex, file))
        return;
    // "scan" becomes "scan.par" and "scan.txt" becomes "scan.txt.par", while "scan.PAR" stays as
    // it is.
    if (!file.endsWith(".par", Qt::CaseInsensitive))
        file += ".par";
    // The list edits must reach the model before the callback and the file save, since both work
    // from the model and not from the cells.
    UpdateSettingsFromListView();
    if (Settings.OnSettingsChanged)
        Settings.OnSettingsChanged();
    // This changes the edit field; the program settings take the name over when Ok is pressed.
    EditFacetorUserSettingFileName->setText(file);
    if (const auto result = Settings.SaveCurrentSettingsToFile(file.toStdString()); !result.ok)
        platform::ShowError(Q(result.error));
}

// Loads into the model at once, so a later Cancel does not bring the earlier values back. The list
// is redrawn after a failure too and then shows whatever the model holds.
void TDlgFacetorSettings::ButtonLoadClick()
{
    int filterIndex = 1;
    QString file;
    if (!platform::UserDialogs().OpenFile(QString(), ParameterFileFilter, filterIndex, file))
        return;
    EditFacetorUserSettingFileName->setText(file);
    if (const auto result = Settings.LoadFacetorSettingsFromFile(file.toStdString()); !result.ok)
        platform::ShowError(Q(result.error));
    ShowSettingsInLeastView();
}

// Command "GAIN" with value "3" is sent as "GAIN=3"; with an empty value the bare "GAIN" goes out.
// The model is not told, so the list keeps showing its own value.
void TDlgFacetorSettings::ButtonWriteClick()
{
    const std::string command = EditCommandToWrite->text().toStdString();
    if (command.empty())
        return;
    const std::string value = EditValueToWrite->text().toStdString();
    device.SendCommand(value.empty() ? command : command + "=" + value);
}

void TDlgFacetorSettings::ButtonReadClick()
{
    MemoReaded->setPlainText(Q(device.ReceiveCommand(EditCommandToRead->text().toStdString())));
}

// The window is built when the link is first followed and reused afterwards. Opening the resource
// doubles as the check that it exists; its text is read just for the first build.
void TDlgFacetorSettings::ShowSdkDocumentation()
{
    QFile file(SdkDocumentation);
    if (!file.open(QIODevice::ReadOnly)) {
        platform::ShowError("The SDK documentation is missing from this build of the program.");
        return;
    }
    if (SdkDocumentationWindow == nullptr) {
        // As a child of this dialog the window is deleted together with it; closing it merely
        // hides it, so the pointer stays usable.
        SdkDocumentationWindow = new QDialog(this);
        SdkDocumentationWindow->setWindowTitle("Facetor SDK documentation");
        auto *text = new QTextBrowser(SdkDocumentationWindow);
        text->setObjectName("SdkDocumentationText");
        text->setMarkdown(QString::fromUtf8(file.readAll()));
        auto *layout = new QVBoxLayout(SdkDocumentationWindow);
        layout->addWidget(text);
        SdkDocumentationWindow->resize(760, 640);
    }
    SdkDocumentationWindow->show();
    // Brings a window that is already open, but covered, to the front.
    SdkDocumentationWindow->raise();
}

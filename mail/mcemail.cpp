#include "mail/mcemail.h"
#include "ui_mcemail.h"

#include "components/appmessagebox.h"
#include "components/errorreport.h"
#include "components/glyphs.h"
#include "components/hinttext.h"
#include "components/lookup.h"
#include "config/appcontext.h"
#include "db/dbengine.h"
#include "mail/csv.h"
#include "mail/listbuilddlg.h"
#include "mail/logpagebuffer.h"
#include "mail/mailsendrun.h"
#include "mail/mailsettings.h"
#include "mail/mailstore.h"
#include "mail/sendledger.h"
#include "smtp/smtpaddress.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFocusEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QSaveFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTabBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

constexpr int kPageLists = 1;
constexpr int kPageLog = 3;
constexpr int kIdInput = 80; // characters of the id field a load or save takes
constexpr int kCheckListRowHeight = 20;
// The log page takes reported lines in batches of at most kLogBatchLines, one batch per turn of
// the event loop and, while lines keep coming, one every kLogIntervalMs, so the window keeps
// answering while a long message goes out. Between two batches the lines gather in a buffer that
// keeps only what the page could show, so most lines of a long attachment never reach the widget.
constexpr int kLogBatchLines = 512;
constexpr int kLogIntervalMs = 30;

QString cellText(const QTableWidget* grid, int row, int column)
{
    const QTableWidgetItem* item = grid->item(row, column);
    return item ? item->text() : QString();
}

// A check list laid out in `columns` columns: items run down a column and on into the next,
// scrolling sideways when they do not fit.
void layoutColumns(QListWidget* list, int columns)
{
    list->setFlow(QListView::TopToBottom);
    list->setWrapping(true);
    list->setResizeMode(QListView::Adjust);
    list->setUniformItemSizes(true);
    const int width = qMax(40, list->viewport()->width() / columns);
    list->setGridSize(QSize(width, kCheckListRowHeight));
}

QStringList checkedTexts(const QListWidget* list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->checkState() == Qt::Checked)
            texts.append(list->item(i)->text());
    }
    return texts;
}

} // namespace

TMdiCEMail::TMdiCEMail(AppContext& context, QWidget* parent)
    : TMdiChild(context, parent), ui(std::make_unique<Ui::MdiCEMail>())
{
    ui->setupUi(this);
    setWindowIcon(glyphs::mail());
    // A fixed dialog border: the designed client area, no maximize.
    setFixedSize(637, 549);
    setSubWindowFlags(Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                      Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                      Qt::WindowCloseButtonHint);
    setWindowStateSection(u"TMdiCEMail"_s);

    const QIcon save = style()->standardIcon(QStyle::SP_DialogSaveButton);
    ui->BBtnSaveMail->setIcon(save);
    ui->BBtnSaveLista->setIcon(save);
    ui->CBoxRyhma->lineEdit()->setMaxLength(mailstore::ListNameLength);
    layoutColumns(ui->OvcChkListEMail, 3);
    layoutColumns(ui->OvcChkListPoistaLista, 4);

    QTableWidget* grid = ui->SGRyhma;
    grid->verticalHeader()->hide();
    grid->setColumnWidth(0, 64);
    grid->setColumnWidth(1, 225);
    grid->setColumnWidth(2, 303);
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid->verticalHeader()->setMinimumSectionSize(15);
    grid->verticalHeader()->setDefaultSectionSize(qMax(15, fontMetrics().height() + 6));

    addListFileButtons();
    addRunWidgets();
    applyHints();

    m_lookUpDlgEMail = new TLookUpDlg(this);
    m_lookUpDlgEMail->setObjectName(u"LookUpDlgEMail"_s);
    m_lookUpDlgEMail->SetDatabase(context.db);
    m_lookUpDlgEMail->SetTableName(u"EMAIL"_s);
    m_lookUpDlgEMail->SetLookupDisplay(u"eMID;eMAihe"_s);
    m_lookUpDlgEMail->SetHeaders({u"Id"_s, u"Aihe"_s});
    m_lookUpDlgEMail->SetLookupField(u"eMID"_s);
    m_lookUpDlgEMail->SetFormCaption(u"Sähköpostipohjan valinta"_s);
    m_lookUpDlgEMail->SetRGCaption(u"Valinta"_s);
    m_lookUpDlgEMail->SetRGNameList({u"&ID"_s});
    m_lookUpDlgEMail->SetIndexList({u"eMID"_s});
    m_lookUpDlgEMail->SetKeyIndex(1);
    m_lookUpDlgEMail->SetEnableHaku(true);
    m_lookUpDlgEMail->SetTransliterate(false);
    m_lookUpDlgEMail->SetFormWidth(500);

    // FormCreate: the send run with its queue, the pause timer and the SMTP client.
    m_sendRun = new TMailSendRun(context.db, this);
    m_sendRun->setObjectName(u"SendRun"_s);
    m_sendRun->setLogDir(context.settings.logDir);
    m_sendRun->setMaxCountSource([this] { return ui->EdtMaxKoko->text(); });
    m_sendRun->setTimeBetweenSource([this] { return ui->EdtTimeBetween->text(); });
    m_statusTimer = new QTimer(this);
    m_statusTimer->setInterval(500);
    m_logBuffer = std::make_unique<LogPageBuffer>(TMailSendRun::MaxLogLines + 1);
    m_logTimer = new QTimer(this);
    m_logTimer->setSingleShot(true);
    m_logDrained.start();
    fitTemplateIdEdit();
    m_lastAttachmentFolder = QDir::homePath();

    connectHandlers();
    ui->BBtnSend->setEnabled(false);
    ui->BBtnRyPoista->setEnabled(false);
    ui->BBtnRyPoistaRivi->setEnabled(false);
    ui->BBtnPoistaListat->setEnabled(false);
    ui->OvcNotebook->setCurrentIndex(0);

    guarded([this] {
        ClearScreen();
        BBtnTyhjennaClick();
        RefreshRuns();
    });
}

TMdiCEMail::~TMdiCEMail()
{
    // The run goes first: nothing it says may reach a half-destroyed window.
    delete m_sendRun;
    m_sendRun = nullptr;
}

void TMdiCEMail::applyHints()
{
    applyDesignedHints(this);
    // A page's hint goes to the status line while the pointer is over its tab.
    for (QTabWidget* tabs : {ui->OvcNotebook, ui->OvcNotebookListat}) {
        tabs->tabBar()->setMouseTracking(true);
        tabs->tabBar()->installEventFilter(this);
    }
}

void TMdiCEMail::connectHandlers()
{
    connect(ui->BBtnExit, &QPushButton::clicked, this, guard(this, &TMdiCEMail::BBtnExitClick));
    connect(ui->OvcNotebook, &QTabWidget::currentChanged, this,
            guard(this, &TMdiCEMail::OvcNotebookPageChanged));
    connect(ui->BBtnTyhjenna, &QPushButton::clicked, this,
            guard(this, &TMdiCEMail::BBtnTyhjennaClick));
    connect(ui->BBtnHaku, &QPushButton::clicked, this, guard(this, &TMdiCEMail::BBtnHakuClick));
    connect(ui->BBtnSaveMail, &QPushButton::clicked, this,
            guard(this, &TMdiCEMail::BBtnSaveMailClick));
    connect(ui->BBtnDelEMail, &QPushButton::clicked, this,
            guard(this, &TMdiCEMail::BBtnDelEMailClick));
    connect(ui->BBtnLiite, &QPushButton::clicked, this, guard(this, &TMdiCEMail::BBtnLiiteClick));
    connect(ui->BBtnSend, &QPushButton::clicked, this, guard(this, &TMdiCEMail::BBtnSendClick));
    connect(ui->BBtnSaveLista, &QPushButton::clicked, this,
            guard(this, &TMdiCEMail::BBtnSaveListaClick));
    connect(ui->BBtnRyPoistaRivi, &QPushButton::clicked, this,
            guard(this, &TMdiCEMail::BBtnRyPoistaRiviClick));
    connect(ui->BBtnRyPoista, &QPushButton::clicked, this,
            guard(this, &TMdiCEMail::BBtnRyPoistaClick));
    connect(ui->BBtnPoistaListat, &QPushButton::clicked, this,
            guard(this, &TMdiCEMail::BBtnPoistaListatClick));
    connect(findChild<QPushButton*>(u"BBtnLuoRekisterista"_s), &QPushButton::clicked, this,
            guard(this, &TMdiCEMail::BBtnLuoRekisteristaClick));
    connect(findChild<QPushButton*>(u"BBtnTuoLista"_s), &QPushButton::clicked, this,
            guard(this, &TMdiCEMail::BBtnTuoListaClick));
    connect(findChild<QPushButton*>(u"BBtnVieLista"_s), &QPushButton::clicked, this,
            guard(this, &TMdiCEMail::BBtnVieListaClick));
    connect(findChild<QPushButton*>(u"BBtnVieRekisteri"_s), &QPushButton::clicked, this,
            guard(this, &TMdiCEMail::BBtnVieRekisteriClick));
    connect(ui->BBtnParaSave, &QPushButton::clicked, this,
            guard(this, &TMdiCEMail::BBtnParaSaveClick));
    connect(ui->EdtSmtpPassword, &QLineEdit::textEdited, this, [this] { m_passwordEdited = true; });
    connect(ui->BBtnTyhjennaLogi, &QPushButton::clicked, this,
            guard(this, &TMdiCEMail::BBtnTyhjennaLogiClick));
    connect(ui->BBtnKeskeyta, &QPushButton::clicked, this,
            guard(this, &TMdiCEMail::BBtnKeskeytaClick));
    // Picking a list from the drop-down shows it at once, as leaving the box would.
    connect(ui->CBoxRyhma, &QComboBox::activated, this,
            [this](int) { guarded([this] { CBoxRyhmaExit(); }); });

    ui->EdtEMail->installEventFilter(this);
    ui->CBoxRyhma->installEventFilter(this);
    ui->CBoxRyhma->lineEdit()->installEventFilter(this);
    ui->OvcChkListEMail->viewport()->installEventFilter(this);
    ui->OvcChkListPoistaLista->viewport()->installEventFilter(this);

    connect(m_sendRun, &TMailSendRun::logCleared, this, &TMdiCEMail::clearLogPage);
    connect(m_sendRun, &TMailSendRun::logLineAdded, this, &TMdiCEMail::queueLogLine);
    connect(m_logTimer, &QTimer::timeout, this, &TMdiCEMail::drainLog);
    connect(m_sendRun, &TMailSendRun::sendStarted, this,
            [this] { ui->OvcNotebook->setCurrentIndex(kPageLog); });
    connect(m_sendRun, &TMailSendRun::stateChanged, this, [this] { updateStatus(); });
    connect(m_sendRun, &TMailSendRun::failed, this, [this] { showRunError(); });
    connect(m_sendRun, &TMailSendRun::stopped, this, [this] {
        ui->BBtnSend->setEnabled(CanSend());
        guarded([this] { RefreshRuns(); });
    });
    connect(m_sendRun, &TMailSendRun::finished, this,
            [this] { guarded([this] { RefreshRuns(); }); });
    connect(m_sendRun, &TMailSendRun::failed, this, [this] { guarded([this] { RefreshRuns(); }); });
    connect(m_btnJatka, &QPushButton::clicked, this, guard(this, &TMdiCEMail::BBtnJatkaClick));
    connect(m_statusTimer, &QTimer::timeout, this, [this] { updateStatus(); });
}

bool TMdiCEMail::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->EdtEMail && focusLeftFor(event, ui->EdtEMail)) {
        guarded([this] { EdtEMailExit(); });
    } else if ((watched == ui->CBoxRyhma || watched == ui->CBoxRyhma->lineEdit()) &&
               focusLeftFor(event, ui->CBoxRyhma)) {
        guarded([this] { CBoxRyhmaExit(); });
    } else if ((watched == ui->OvcChkListEMail->viewport() ||
                watched == ui->OvcChkListPoistaLista->viewport()) &&
               event->type() == QEvent::Resize) {
        auto* list = static_cast<QListWidget*>(watched->parent());
        layoutColumns(list, list == ui->OvcChkListEMail ? 3 : 4);
    } else if (auto* bar = qobject_cast<QTabBar*>(watched)) {
        if (event->type() == QEvent::MouseMove || event->type() == QEvent::Leave) {
            QString tip;
            auto* tabs = qobject_cast<QTabWidget*>(bar->parentWidget());
            if (event->type() == QEvent::MouseMove && tabs) {
                const int i = bar->tabAt(static_cast<QMouseEvent*>(event)->position().toPoint());
                if (i >= 0)
                    tip = tabs->widget(i)->statusTip();
            }
            QStatusTipEvent statusTip(tip);
            QCoreApplication::sendEvent(bar, &statusTip);
        }
    }
    return TMdiChild::eventFilter(watched, event);
}

void TMdiCEMail::closeEvent(QCloseEvent* event)
{
    // FormClose: a run ends with the window (no further log file); the state is saved.
    m_statusTimer->stop();
    TMdiChild::closeEvent(event);
}

// --- The window and the template page ---------------------------------------------------------

void TMdiCEMail::BBtnExitClick()
{
    closeChild();
}

void TMdiCEMail::OvcNotebookPageChanged(int index)
{
    if (index == kPageLists)
        RefreshListNames();
    if (index == kPageLog)
        RefreshRuns();
}

QString TMdiCEMail::NewTemplateId() const
{
    const QDateTime now = clock ? clock() : QDateTime::currentDateTime();
    return now.toString(u"dd.MM.yyyy HH:mm:ss"_s);
}

void TMdiCEMail::fitTemplateIdEdit()
{
    // Wide enough for a whole date-time id in the edit's own font and style.
    QLineEdit* edit = ui->EdtEMail;
    const QFontMetrics fm = edit->fontMetrics();
    QChar widest = u'0';
    for (char16_t d = u'1'; d <= u'9'; ++d) {
        if (fm.horizontalAdvance(QChar(d)) > fm.horizontalAdvance(widest))
            widest = QChar(d);
    }
    const QString sample = u"00.00.0000 00:00:00"_s.replace(u'0', widest);
    const QMargins tm = edit->textMargins();
    const QMargins cm = edit->contentsMargins();
    constexpr int lineEditMargin = 2; // QLineEdit's own space either side of the text
    QStyleOptionFrame opt;
    opt.initFrom(edit);
    opt.lineWidth = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, edit);
    const QSize text(fm.horizontalAdvance(sample) + 2 * lineEditMargin + tm.left() + tm.right() +
                         cm.left() + cm.right() + 1,
                     edit->sizeHint().height());
    const int width =
        edit->style()->sizeFromContents(QStyle::CT_LineEdit, &opt, text, edit).width();
    edit->setMinimumWidth(width);
    edit->setMaximumWidth(qMax(edit->maximumWidth(), width));
}

void TMdiCEMail::showTemplateId(const QString& id)
{
    ui->EdtEMail->setText(id);
    // An id wider than the edit shows its start, which tells ids apart.
    ui->EdtEMail->setCursorPosition(0);
}

void TMdiCEMail::BBtnTyhjennaClick()
{
    ui->EdtEMail->setEnabled(true);
    ui->CBoxRyhma->lineEdit()->deselect();
    showTemplateId(NewTemplateId());
    ui->EdtSubject->clear();
    ui->EdtLiite->clear();
    ui->MemoMail->clear();
    FillSendGroups();
    ui->BBtnDelEMail->setEnabled(false);
}

void TMdiCEMail::EdtEMailExit()
{
    const QString id = ui->EdtEMail->text().left(kIdInput);
    if (id.isEmpty())
        return;
    FillSendGroups();
    MailTemplate tmpl;
    if (mailstore::loadTemplate(context().db, id, &tmpl)) {
        ui->EdtSubject->setText(tmpl.subject);
        ui->EdtLiite->setText(tmpl.attachments);
        ui->MemoMail->setPlainText(mailstore::messageLines(tmpl.text).join(u'\n'));
        ui->BBtnDelEMail->setEnabled(true);
        ui->EdtEMail->setEnabled(false);
        const QStringList ticked = mailstore::templateLists(context().db, id);
        for (const QString& name : ticked) {
            for (int i = 0; i < ui->OvcChkListEMail->count(); ++i) {
                QListWidgetItem* item = ui->OvcChkListEMail->item(i);
                if (item->text() == name)
                    item->setCheckState(Qt::Checked);
            }
        }
    } else {
        BBtnTyhjennaClick();
    }
    ui->BBtnSend->setEnabled(CanSend());
}

void TMdiCEMail::BBtnHakuClick()
{
    if (m_lookUpDlgEMail->Execute()) {
        showTemplateId(m_lookUpDlgEMail->Value());
        EdtEMailExit();
    }
}

void TMdiCEMail::BBtnSaveMailClick()
{
    SaveTemplate();
    ui->BBtnSend->setEnabled(CanSend());
}

void TMdiCEMail::SaveTemplate()
{
    const MailTemplate tmpl = screenTemplate();
    if (tmpl.id.isEmpty())
        return;
    QStringList lists;
    for (const QString& name : checkedTexts(ui->OvcChkListEMail))
        lists.append(name.left(mailstore::ListNameLength));
    mailstore::SaveTemplate(context().db, tmpl, lists);
}

void TMdiCEMail::BBtnDelEMailClick()
{
    mailstore::deleteTemplate(context().db, ui->EdtEMail->text().left(mailstore::IdLength));
    BBtnTyhjennaClick();
}

void TMdiCEMail::BBtnLiiteClick()
{
    QStringList files;
    if (onChooseFiles) {
        files = onChooseFiles(m_lastAttachmentFolder);
    } else {
        QFileDialog dialog(this, u"Liitetiedostojen valinta"_s, m_lastAttachmentFolder);
        dialog.setFileMode(QFileDialog::ExistingFiles);
        const QString all = u"Kaikki tiedostot (*)"_s;
        dialog.setNameFilters({u"Rtf-tiedostot (*.rtf)"_s, all});
        // Attachments are of any kind: all files first.
        dialog.selectNameFilter(all);
        if (dialog.exec() == QDialog::Accepted)
            files = dialog.selectedFiles();
    }
    if (files.isEmpty())
        return;
    QString field = ui->EdtLiite->text();
    QStringList left;
    const int room = ui->EdtLiite->maxLength();
    for (const QString& file : std::as_const(files)) {
        const QFileInfo info(file);
        const QString candidate = field + u';' + info.absoluteFilePath();
        // A path cut at the field's end would name another file: it is not added at all.
        if (candidate.size() - (candidate.startsWith(u';') ? 1 : 0) > room) {
            left.append(QDir::toNativeSeparators(info.absoluteFilePath()));
            continue;
        }
        field = candidate;
        m_lastAttachmentFolder = info.absolutePath();
    }
    if (field.startsWith(u';'))
        field.remove(0, 1);
    ui->EdtLiite->setText(field);
    if (!left.isEmpty())
        AppMessageBox(u"Liitetiedostoille on tilaa %1 merkkiä. Näitä tiedostoja "
                      "ei lisätty: %2"_s.arg(room)
                          .arg(left.join(u", "_s)),
                      QString(), QMessageBox::Warning);
}

bool TMdiCEMail::CanSend() const
{
    return MailSendValues::missing(screenTemplate(), screenSettings()).isEmpty();
}

MailTemplate TMdiCEMail::screenTemplate() const
{
    QString text = ui->MemoMail->toPlainText();
    text.replace(u'\n', u"\r\n"_s);
    return {.id = ui->EdtEMail->text().left(kIdInput),
            .subject = ui->EdtSubject->text(),
            .attachments = ui->EdtLiite->text(),
            .text = text};
}

MailSettings TMdiCEMail::screenSettings() const
{
    MailSettings s = m_paraLoaded;
    s.reply = ui->EdtReplyAddr->text();
    s.smtpServer = ui->EdtSMTP->text();
    s.fromName = ui->EdtFromName->text();
    s.toName = ui->EdtToName->text();
    s.maxCount = ui->EdtMaxKoko->text();
    s.timeBetween = ui->EdtTimeBetween->text();
    s.smtpSecurity = MailSettings::securityName(TSmtpSecurity(ui->CmbSmtpSecurity->currentIndex()));
    s.smtpUser = ui->EdtSmtpUser->text();
    s.smtpCaFile = ui->EdtSmtpCaFile->text();
    s.maxRcptPerMessage = m_edtMaxRcpt->text();
    s.oneCopyPerAddress = m_chkYksiKopio->isChecked();
    s.retryMinutes = m_edtRetry->text();
    if (m_passwordEdited) {
        try {
            s.smtpPassword = s.encipherPassword(ui->EdtSmtpPassword->text());
        } catch (const std::invalid_argument&) {
            s.passwordTooLong = true;
        }
    }
    return s;
}

void TMdiCEMail::fillCheckList(QListWidget* list, const QStringList& names)
{
    list->clear();
    for (const QString& name : names) {
        auto* item = new QListWidgetItem(name, list);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
}

void TMdiCEMail::FillSendGroups()
{
    fillCheckList(ui->OvcChkListEMail, mailstore::listNames(context().db));
}

// --- Address lists -------------------------------------------------------------------------------

void TMdiCEMail::RefreshListNames()
{
    const QStringList names = mailstore::listNames(context().db);
    ui->CBoxRyhma->clear();
    ui->CBoxRyhma->addItems(names);
    if (!names.isEmpty())
        ui->CBoxRyhma->setCurrentIndex(0);
    ui->BBtnRyPoista->setEnabled(ui->CBoxRyhma->count() > 0);
    ui->BBtnRyPoistaRivi->setEnabled(true);
    fillDeleteGroups(names);
    CBoxRyhmaExit();
}

void TMdiCEMail::FillDeleteGroups()
{
    fillDeleteGroups(mailstore::listNames(context().db));
}

void TMdiCEMail::fillDeleteGroups(const QStringList& names)
{
    fillCheckList(ui->OvcChkListPoistaLista, names);
    ui->BBtnPoistaListat->setEnabled(ui->OvcChkListPoistaLista->count() > 0);
}

int TMdiCEMail::gridRows() const
{
    const int size = MailSettings::number(ui->EdtMaxKoko->text(), MailSettings::DefaultMaxCount);
    return qBound(0, size, MaxGridRows);
}

void TMdiCEMail::CBoxRyhmaExit()
{
    const QString name = ui->CBoxRyhma->currentText().left(kIdInput);
    QTableWidget* grid = ui->SGRyhma;
    const int rows = gridRows();
    grid->clearContents();
    grid->setRowCount(rows);
    grid->setHorizontalHeaderLabels({u"Nro"_s, u"Nimi"_s, u"eMail -osoite"_s});
    const QList<MailListMember> members =
        name.isEmpty() ? QList<MailListMember>() : mailstore::listMembers(context().db, name, rows);
    const QBrush fixed = palette().button();
    for (int r = 0; r < rows; ++r) {
        auto* number = new QTableWidgetItem(QString::number(r + 1));
        number->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        number->setBackground(fixed);
        grid->setItem(r, 0, number);
        if (r < members.size()) {
            grid->setItem(r, 1, new QTableWidgetItem(members.at(r).name));
            grid->setItem(r, 2, new QTableWidgetItem(members.at(r).address));
        }
    }
    if (rows > 0)
        grid->setCurrentCell(0, 1);
}

void TMdiCEMail::BBtnSaveListaClick()
{
    const QString name = ui->CBoxRyhma->currentText();
    if (name.isEmpty())
        return;
    QTableWidget* grid = ui->SGRyhma;
    QList<MailListMember> members;
    QStringList refused;
    for (int r = 0; r < grid->rowCount(); ++r) {
        const QString address = cellText(grid, r, 2).left(mailstore::AddressLength);
        // A row without "@" is no address and is left out; one that looks like an address but
        // could never be sent keeps the whole list unsaved, so nothing typed is lost.
        if (address.contains(u'@')) {
            const AddressCheck check = checkAddress(address, AddressRole::Recipient);
            if (!check.ok())
                refused << u"%1: %2"_s.arg(r + 1).arg(check.problem);
        }
        members.append({cellText(grid, r, 1).left(mailstore::NameLength), address});
    }
    if (!refused.isEmpty()) {
        showMessageBox(u"Listaa ei talletettu, virheellisiä osoitteita riveillä:\n"_s +
                           refused.join(u'\n'),
                       applicationTitle(), QMessageBox::Warning, QMessageBox::Ok);
        return;
    }
    const int before = mailstore::saveList(context().db, name.left(kIdInput), members);
    if (before == 0) {
        RefreshListNames();
        ui->CBoxRyhma->setEditText(name);
    }
    CBoxRyhmaExit();
}

void TMdiCEMail::BBtnRyPoistaRiviClick()
{
    const QString name = ui->CBoxRyhma->currentText();
    QTableWidget* grid = ui->SGRyhma;
    int row = grid->currentRow();
    const QList<QTableWidgetSelectionRange> ranges = grid->selectedRanges();
    if (!ranges.isEmpty()) {
        row = ranges.first().topRow();
        for (const QTableWidgetSelectionRange& range : ranges)
            row = qMin(row, range.topRow());
    }
    if (row < 0 || row >= grid->rowCount())
        return;
    mailstore::deleteMember(context().db, name, cellText(grid, row, 2));
    CBoxRyhmaExit();
}

void TMdiCEMail::BBtnRyPoistaClick()
{
    DeleteList(ui->CBoxRyhma->currentText());
    RefreshListNames();
}

void TMdiCEMail::BBtnPoistaListatClick()
{
    for (const QString& name : checkedTexts(ui->OvcChkListPoistaLista))
        DeleteList(name);
    RefreshListNames();
}

int TMdiCEMail::DeleteList(const QString& listName)
{
    return mailstore::DeleteList(context().db, listName);
}

// --- Settings ------------------------------------------------------------------------------------

void TMdiCEMail::ClearScreen()
{
    const MailSettings s = MailSettings::load(context());
    ui->EdtReplyAddr->setText(s.reply);
    ui->EdtSMTP->setText(s.smtpServer);
    ui->EdtFromName->setText(s.fromName);
    ui->EdtToName->setText(s.toName);
    ui->EdtMaxKoko->setText(s.maxCount);
    ui->EdtTimeBetween->setText(s.timeBetween);
    ui->CmbSmtpSecurity->setCurrentIndex(int(s.security()));
    ui->EdtSmtpUser->setText(s.smtpUser);
    ui->EdtSmtpCaFile->setText(s.smtpCaFile);
    m_edtMaxRcpt->setText(s.maxRcptPerMessage);
    m_chkYksiKopio->setChecked(s.oneCopyPerAddress);
    m_edtRetry->setText(s.retryMinutes);
    m_paraLoaded = s;
    showPasswordState();
    RefreshListNames();
}

void TMdiCEMail::showPasswordState()
{
    // The password is never shown: the field stays empty, and says whether one is stored.
    ui->EdtSmtpPassword->clear();
    m_passwordEdited = false;
    ui->EdtSmtpPassword->setPlaceholderText(m_paraLoaded.smtpPassword.isEmpty()
                                                ? QString()
                                                : u"(tallennettu; kirjoita uusi vaihtaaksesi)"_s);
    ui->LblSmtpPassphrase->setVisible(!m_paraLoaded.passphraseSet);
}

void TMdiCEMail::BBtnParaSaveClick()
{
    const MailSettings s = screenSettings();
    s.save(context());
    if (s.passwordTooLong) {
        // The typed password stays in its field to be shortened.
        reportError(u"Salasana on pidempi kuin %1 tavua; sitä ei tallennettu."_s.arg(
            MailSettings::MaxPasswordBytes));
        return;
    }
    m_paraLoaded = MailSettings::load(context());
    showPasswordState();
}

// --- Sending and the log -------------------------------------------------------------------------

void TMdiCEMail::BBtnSendClick()
{
    ui->BBtnSend->setEnabled(false);
    if (m_sendRun->RefuseWhileBusy())
        return;
    SaveTemplate();
    MailSendValues values = MailSendValues::of(screenTemplate(), screenSettings());
    values.user = context().login.loggedInUserId;
    m_sendRun->Start(values);
}

void TMdiCEMail::RefreshRuns()
{
    m_cmbKeskenAjot->clear();
    if (context().db && context().db->Connected()) {
        SendLedger ledger(context().db);
        for (const LedgerRun& r : ledger.unfinishedRuns()) {
            // The run this window is sending is not offered while it goes on.
            if (m_sendRun->Busy() && r.id == m_sendRun->RunId())
                continue;
            m_cmbKeskenAjot->addItem(
                u"%1: %2 %3 – odottaa %4, epävarmoja %5, lähetetty %6, hylätty %7%8"_s.arg(r.id)
                    .arg(r.templateId, r.started.toString(u"d.M.yyyy hh:mm"_s))
                    .arg(r.pending)
                    .arg(r.uncertain)
                    .arg(r.accepted)
                    .arg(r.refused)
                    .arg(r.inProgress ? u" – käynnissä toisaalla"_s : QString()),
                r.id);
        }
    }
    const bool any = m_cmbKeskenAjot->count() > 0;
    m_cmbKeskenAjot->setEnabled(any);
    m_btnJatka->setEnabled(any && !m_sendRun->Busy());
    m_chkEpavarmat->setEnabled(any);
}

void TMdiCEMail::BBtnJatkaClick()
{
    if (m_cmbKeskenAjot->currentIndex() < 0 || m_sendRun->RefuseWhileBusy())
        return;
    const qint64 runId = m_cmbKeskenAjot->currentData().toLongLong();
    MailSendValues current = MailSendValues::of(screenTemplate(), screenSettings());
    current.user = context().login.loggedInUserId;
    ui->BBtnSend->setEnabled(false);
    m_btnJatka->setEnabled(false);
    try {
        if (!m_sendRun->Resume(runId, current, m_chkEpavarmat->isChecked()))
            RefreshRuns();
    } catch (...) {
        // Refused (held elsewhere, gone): the window stays as it was, the list up to date.
        ui->BBtnSend->setEnabled(CanSend());
        guarded([this] { RefreshRuns(); });
        throw;
    }
}

void TMdiCEMail::addRunWidgets()
{
    // Settings page: how a run copes with the server's limits.
    auto* para = new QHBoxLayout;
    para->setObjectName(u"LayoutParaAjo"_s);
    QWidget* paraPage = ui->TabParametrit;
    auto* lblMax = new QLabel(u"Vastaanottajia viestissä enintään"_s, paraPage);
    lblMax->setObjectName(u"LblMaxRcpt"_s);
    m_edtMaxRcpt = new QLineEdit(paraPage);
    m_edtMaxRcpt->setObjectName(u"EdtMaxRcpt"_s);
    m_edtMaxRcpt->setMaximumWidth(60);
    m_edtMaxRcpt->setMaxLength(MailSettings::ValueLength);
    m_edtMaxRcpt->setProperty("hint", u"|Enintään näin monta vastaanottajaa yhteen viestiin; 0: "
                                      "ei omaa rajaa."_s);
    lblMax->setBuddy(m_edtMaxRcpt);
    auto* lblRetry = new QLabel(u"Uusintayritykset (min)"_s, paraPage);
    lblRetry->setObjectName(u"LblRetryMinutes"_s);
    m_edtRetry = new QLineEdit(paraPage);
    m_edtRetry->setObjectName(u"EdtRetryMinutes"_s);
    m_edtRetry->setMaximumWidth(80);
    m_edtRetry->setMaxLength(MailSettings::ValueLength);
    m_edtRetry->setProperty("hint", u"|Odotusajat minuutteina ennen tilapäisesti torjuttujen "
                                    "listojen uutta yritystä, pilkuin eroteltuina."_s);
    lblRetry->setBuddy(m_edtRetry);
    m_chkYksiKopio = new QCheckBox(u"Sama osoite vain kerran"_s, paraPage);
    m_chkYksiKopio->setObjectName(u"ChkBoxYksiKopio"_s);
    m_chkYksiKopio->setProperty("hint", u"|Usealla valitulla listalla oleva osoite saa viestin "
                                        "vain ensimmäisen listan mukana."_s);
    para->addWidget(lblMax);
    para->addWidget(m_edtMaxRcpt);
    para->addWidget(lblRetry);
    para->addWidget(m_edtRetry);
    para->addWidget(m_chkYksiKopio);
    para->addStretch(1);
    if (auto* layout = qobject_cast<QBoxLayout*>(paraPage->layout()))
        layout->insertLayout(layout->count() - 1, para);
    // The page holds more than the window's fixed size shows: it scrolls rather than squeezing
    // its rows into each other.
    const int index = ui->OvcNotebook->indexOf(paraPage);
    const QString title = ui->OvcNotebook->tabText(index);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(u"ScrollParametrit"_s);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setProperty("hint", paraPage->property("hint"));
    ui->OvcNotebook->removeTab(index);
    scroll->setWidget(paraPage);
    ui->OvcNotebook->insertTab(index, scroll, title);

    // Log page: the runs that did not end, and continuing one.
    auto* runs = new QHBoxLayout;
    runs->setObjectName(u"LayoutKeskenAjot"_s);
    QWidget* logPage = ui->TabLogi;
    auto* lblRuns = new QLabel(u"Keskeneräiset:"_s, logPage);
    lblRuns->setObjectName(u"LblKeskenAjot"_s);
    m_cmbKeskenAjot = new QComboBox(logPage);
    m_cmbKeskenAjot->setObjectName(u"CmbKeskenAjot"_s);
    m_cmbKeskenAjot->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_cmbKeskenAjot->setMinimumContentsLength(30);
    m_cmbKeskenAjot->setProperty("hint", u"|Lähetykset, jotka eivät päättyneet tai jättivät "
                                         "vastaanottajia lähettämättä."_s);
    lblRuns->setBuddy(m_cmbKeskenAjot);
    m_chkEpavarmat = new QCheckBox(u"Myös epävarmat"_s, logPage);
    m_chkEpavarmat->setObjectName(u"ChkBoxEpavarmat"_s);
    m_chkEpavarmat->setProperty("hint", u"|Lähetä uudelleen myös ne, joiden vastaanotosta ei "
                                        "saatu vahvistusta."_s);
    m_btnJatka = new QPushButton(u"&Jatka"_s, logPage);
    m_btnJatka->setObjectName(u"BBtnJatka"_s);
    m_btnJatka->setAutoDefault(false);
    m_btnJatka->setProperty("hint", u"|Jatka valittua lähetystä."_s);
    runs->addWidget(lblRuns);
    runs->addWidget(m_cmbKeskenAjot, 1);
    runs->addWidget(m_chkEpavarmat);
    runs->addWidget(m_btnJatka);
    if (auto* layout = qobject_cast<QBoxLayout*>(logPage->layout()))
        layout->insertLayout(1, runs);
}

void TMdiCEMail::AddLogLine(const QString& text)
{
    m_sendRun->AddLogLine(text);
}

void TMdiCEMail::BBtnTyhjennaLogiClick()
{
    m_sendRun->ClearLog();
}

void TMdiCEMail::queueLogLine(const QString& line)
{
    m_logBuffer->append(line);
    m_logLinesArrived = true;
    scheduleLogDrain();
}

void TMdiCEMail::clearLogPage()
{
    m_logBuffer->clear();
    m_logLinesArrived = true;
    scheduleLogDrain();
}

void TMdiCEMail::scheduleLogDrain()
{
    // A line after a quiet spell shows at the next turn; a flood of lines waits for the interval.
    if (!m_logTimer->isActive())
        m_logTimer->start(qMax<qint64>(0, kLogIntervalMs - m_logDrained.elapsed()));
}

void TMdiCEMail::drainLog()
{
    LogPageBuffer::Batch batch = m_logBuffer->take(kLogBatchLines);
    QPlainTextEdit* page = ui->Logi;
    if (batch.clearFirst)
        page->clear();
    if (!batch.lines.isEmpty()) {
        QScrollBar* bar = page->verticalScrollBar();
        // At the newest line, the page keeps following; a line of slack for the horizontal scroll
        // bar, which takes one when a long line first shows up.
        const bool follow = bar->maximum() - bar->value() <= 1;
        // One edit: the page drops its surplus top lines once per batch, not once per line.
        QTextDocument* doc = page->document();
        QTextCursor cursor(doc);
        cursor.beginEditBlock();
        cursor.movePosition(QTextCursor::End);
        if (!doc->isEmpty())
            cursor.insertBlock();
        cursor.insertText(batch.lines.join(u'\n'));
        cursor.endEditBlock();
        if (follow)
            bar->setValue(bar->maximum());
    }
    m_logDrained.start();
    // While lines keep coming they gather for the interval; a backlog alone goes on at the next
    // turn. Either way whatever else the window has to do comes first.
    if (!m_logBuffer->isEmpty())
        m_logTimer->start(m_logLinesArrived ? kLogIntervalMs : 0);
    m_logLinesArrived = false;
}

bool TMdiCEMail::logShown() const
{
    return m_logBuffer->isEmpty();
}

void TMdiCEMail::BBtnKeskeytaClick()
{
    m_sendRun->Stop();
}

void TMdiCEMail::updateStatus()
{
    if (m_sendRun->Busy()) {
        if (!m_statusTimer->isActive())
            m_statusTimer->start();
    } else {
        m_statusTimer->stop();
    }
    // The outcome stays after the run, until the next one.
    ui->StatusLine->setText(m_sendRun->StatusText());
    ui->PanInfo->setText(m_sendRun->InfoText());
    ui->BBtnKeskeyta->setEnabled(m_sendRun->Busy());
}

void TMdiCEMail::showRunError()
{
    const std::exception_ptr error = m_sendRun->LastError();
    if (error)
        guarded([&] { std::rethrow_exception(error); });
}

void TMdiCEMail::addListFileButtons()
{
    auto* row = new QHBoxLayout;
    row->setObjectName(u"LayoutJasenetTiedostot"_s);
    auto button = [this, row](const char* name, const QString& text, const QString& hint) {
        auto* b = new QPushButton(text, ui->LayoutJasenetTop->parentWidget());
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        b->setProperty("hint", hint);
        row->addWidget(b);
        return b;
    };
    button("BBtnLuoRekisterista", u"Luo &rekisteristä..."_s,
           u"|Luo osoitelista asiakasrekisteristä ehtojen mukaan."_s);
    button("BBtnTuoLista", u"&Tuo..."_s, u"|Tuo osoitteita taulukkotiedostosta listaan."_s);
    button("BBtnVieLista", u"&Vie..."_s, u"|Vie osoitelista taulukkotiedostoon."_s);
    QPushButton* all = button("BBtnVieRekisteri", u"Vie r&ekisteri..."_s,
                              u"|Vie koko asiakasrekisteri taulukkotiedostoon."_s);
    all->setVisible(context().login.admin);
    row->addStretch(1);
    auto* parent = qobject_cast<QBoxLayout*>(ui->LayoutJasenetTop->parent());
    if (parent)
        parent->insertLayout(parent->indexOf(ui->LayoutJasenetTop) + 1, row);
}

QString TMdiCEMail::chooseCsvFile(bool forSaving)
{
    if (onChooseCsvFile)
        return onChooseCsvFile(forSaving);
    const QString filter = u"Taulukkotiedostot (*.csv);;Kaikki tiedostot (*)"_s;
    return forSaving
               ? QFileDialog::getSaveFileName(this, u"Vie tiedostoon"_s, QDir::homePath(), filter)
               : QFileDialog::getOpenFileName(this, u"Tuo tiedostosta"_s, QDir::homePath(), filter);
}

void TMdiCEMail::BBtnLuoRekisteristaClick()
{
    TListBuildDlg dialog(context(), this);
    dialog.maxCountSource = [this] {
        return MailSettings::number(ui->EdtMaxKoko->text(), MailSettings::DefaultMaxCount);
    };
    const int answer = onListBuildDlg ? onListBuildDlg(&dialog) : dialog.exec();
    if (answer != QDialog::Accepted || dialog.savedLists().isEmpty())
        return;
    RefreshListNames();
    FillSendGroups();
    ui->CBoxRyhma->setEditText(dialog.savedLists().first());
    CBoxRyhmaExit();
}

void TMdiCEMail::BBtnTuoListaClick()
{
    const QString name = ui->CBoxRyhma->currentText().trimmed().left(mailstore::ListNameLength);
    if (name.isEmpty()) {
        AppMessageBox(u"Anna osoitelistan nimi."_s);
        return;
    }
    const QString path = chooseCsvFile(false);
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        AppMessageBox(u"Tiedostoa %1 ei voi lukea: %2"_s.arg(path, file.errorString()));
        return;
    }
    bool replace = false;
    if (!mailstore::listMembers(context().db, name, 1).isEmpty()) {
        const auto answer = showMessageBox(
            u"Osoitelista \"%1\" on jo olemassa.\n\nKyllä: osoitteet lisätään listaan.\n"
            "Ei: lista korvataan tiedoston osoitteilla."_s.arg(name),
            QString(), QMessageBox::Question,
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        if (answer == QMessageBox::Cancel)
            return;
        replace = answer == QMessageBox::No;
    }
    const listcsv::Import im = listcsv::read(context().db, name, file.readAll(), replace);
    if (!im.error.isEmpty()) {
        AppMessageBox(u"Tiedostoa ei voi tuoda: "_s + im.error);
        return;
    }
    if (!im.bad.isEmpty()) {
        QStringList lines = listcsv::report(im.bad);
        if (lines.size() > 20) {
            const qsizetype more = lines.size() - 20;
            lines = lines.mid(0, 20);
            lines << u"... ja %1 muuta"_s.arg(more);
        }
        const auto answer =
            showMessageBox(u"Virheellisiä rivejä %1:\n%2\n\nKyllä: tuodaan muut %3 osoitetta.\n"
                           "Ei: ei tuoda mitään."_s.arg(im.bad.size())
                               .arg(lines.join(u'\n'))
                               .arg(im.members.size()),
                           QString(), QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
    }
    listcsv::store(context().db, name, im.members, replace);
    RefreshListNames();
    FillSendGroups();
    ui->CBoxRyhma->setEditText(name);
    CBoxRyhmaExit();
}

namespace {

// Through a temporary file, so a failed export leaves no half file.
template <typename Fn> void exportFile(const QString& path, Fn write)
{
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) {
        AppMessageBox(u"Tiedostoon %1 ei voi kirjoittaa: %2"_s.arg(path, out.errorString()));
        return;
    }
    write(&out);
    if (!out.commit())
        AppMessageBox(u"Tiedostoon %1 ei voi kirjoittaa: %2"_s.arg(path, out.errorString()));
}

} // namespace

void TMdiCEMail::BBtnVieListaClick()
{
    const QString name = ui->CBoxRyhma->currentText().trimmed().left(mailstore::ListNameLength);
    if (name.isEmpty())
        return;
    const QString path = chooseCsvFile(true);
    if (path.isEmpty())
        return;
    exportFile(path, [&](QIODevice* out) { listcsv::exportList(context().db, name, out); });
}

void TMdiCEMail::BBtnVieRekisteriClick()
{
    // The whole register with every address: administrators only.
    if (!context().login.admin)
        return;
    const QString path = chooseCsvFile(true);
    if (path.isEmpty())
        return;
    exportFile(path, [&](QIODevice* out) { listcsv::exportCustomers(context().db, out); });
}

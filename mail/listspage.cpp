/*
 * Shows and edits the members of one mail list in a three-column grid, and builds, imports,
 * exports and deletes lists through mailstore and listcsv. The name box drives the page:
 * CBoxRyhmaExit loads at most the row limit plus one member, fills the grid and marks it partial
 * when the list is longer, which makes the grid read-only and turns Save off. Each action that
 * changes lists ends with RefreshListNames or CBoxRyhmaExit, so the box, the delete checklist and
 * the grid follow the database. attach must run before any handler, since context() and m_host
 * dereference the pointers it sets.
 */
#include "mail/listspage.h"
#include "ui_listspage.h"

#include "components/appmessagebox.h"
#include "components/errorreport.h"
#include "config/appcontext.h"
#include "config/filemode.h"
#include "mail/checklist.h"
#include "mail/csv.h"
#include "mail/listbuilddlg.h"
#include "mail/mailpagehost.h"
#include "mail/mailstore.h"
#include "mail/suppressionpage.h"
#include "smtp/smtpaddress.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QStyle>
#include <QTableWidget>

using namespace Qt::StringLiterals;

namespace {

// Rows past the loaded members hold no item in columns 1 and 2, so they read as empty text.
QString cellText(const QTableWidget* grid, int row, int column)
{
    const QTableWidgetItem* item = grid->item(row, column);
    return item ? item->text() : QString();
}

// Through a temporary file, so a failed export leaves no half file.
template <typename Fn> void exportFile(const QString& path, Fn write)
{
    filemode::SaveFile out(path);
    if (!out.open()) {
        AppMessageBox(u"Tiedostoon %1 ei voi kirjoittaa: %2"_s.arg(path, out.errorString()));
        return;
    }
    // The writer gets the device only after open succeeded; a failed open is reported and nothing
    // is written.
    write(&out.device());
    if (!out.commit())
        AppMessageBox(u"Tiedostoon %1 ei voi kirjoittaa: %2"_s.arg(path, out.errorString()));
}

} // namespace

MailListsPage::MailListsPage(QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::MailListsPage>())
{
    ui->setupUi(this);
    ui->BBtnSaveLista->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    // A typed list name is capped at the store's list name length.
    ui->CBoxRyhma->lineEdit()->setMaxLength(mailstore::ListNameLength);
    // Four columns now, and again on each resize of the viewport through eventFilter.
    checklist::layoutColumns(ui->OvcChkListPoistaLista, 4);

    QTableWidget* grid = ui->SGRyhma;
    // The form's edit triggers are kept so that a full list gets them back after a partial list
    // set NoEditTriggers.
    m_editTriggers = grid->editTriggers();
    grid->verticalHeader()->hide();
    grid->setColumnWidth(0, 64);
    grid->setColumnWidth(1, 225);
    grid->setColumnWidth(2, 303);
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid->verticalHeader()->setMinimumSectionSize(15);
    // Rows are the font height plus 6 pixels, but never under 15.
    grid->verticalHeader()->setDefaultSectionSize(qMax(15, fontMetrics().height() + 6));

    // The delete buttons stay off until RefreshListNames knows whether any list exists.
    ui->BBtnRyPoista->setEnabled(false);
    ui->BBtnRyPoistaRivi->setEnabled(false);
    ui->BBtnPoistaListat->setEnabled(false);

    connect(ui->BBtnSaveLista, &QPushButton::clicked, this,
            guard(this, &MailListsPage::BBtnSaveListaClick));
    connect(ui->BBtnRyPoistaRivi, &QPushButton::clicked, this,
            guard(this, &MailListsPage::BBtnRyPoistaRiviClick));
    connect(ui->BBtnRyPoista, &QPushButton::clicked, this,
            guard(this, &MailListsPage::BBtnRyPoistaClick));
    connect(ui->BBtnPoistaListat, &QPushButton::clicked, this,
            guard(this, &MailListsPage::BBtnPoistaListatClick));
    connect(ui->BBtnLuoRekisterista, &QPushButton::clicked, this,
            guard(this, &MailListsPage::BBtnLuoRekisteristaClick));
    connect(ui->BBtnTuoLista, &QPushButton::clicked, this,
            guard(this, &MailListsPage::BBtnTuoListaClick));
    connect(ui->BBtnVieLista, &QPushButton::clicked, this,
            guard(this, &MailListsPage::BBtnVieListaClick));
    connect(ui->BBtnVieRekisteri, &QPushButton::clicked, this,
            guard(this, &MailListsPage::BBtnVieRekisteriClick));
    // Picking a list from the drop-down shows it at once, as leaving the box would.
    connect(ui->CBoxRyhma, &QComboBox::activated, this,
            [this](int) { guarded([this] { CBoxRyhmaExit(); }); });

    // Both the box and its line edit are watched, since the focus can leave from either.
    ui->CBoxRyhma->installEventFilter(this);
    ui->CBoxRyhma->lineEdit()->installEventFilter(this);
    ui->OvcChkListPoistaLista->viewport()->installEventFilter(this);
}

MailListsPage::~MailListsPage() = default;

void MailListsPage::attach(AppContext& context, MailPageHost& host)
{
    m_context = &context;
    m_host = &host;
    // The whole register with every address: administrators only.
    ui->BBtnVieRekisteri->setVisible(context.login.admin);
    ui->TabEstetyt->attach(context);
}

bool MailListsPage::eventFilter(QObject* watched, QEvent* event)
{
    // m_host is null before attach, so no exit handler runs until then.
    if ((watched == ui->CBoxRyhma || watched == ui->CBoxRyhma->lineEdit()) && m_host &&
        m_host->fieldLeft(event, ui->CBoxRyhma)) {
        guarded([this] { CBoxRyhmaExit(); });
    } else if (watched == ui->OvcChkListPoistaLista->viewport() &&
               event->type() == QEvent::Resize) {
        checklist::layoutColumns(ui->OvcChkListPoistaLista, 4);
    }
    // The event always passes on: the filter only reacts to it.
    return QWidget::eventFilter(watched, event);
}

void MailListsPage::clearNameSelection()
{
    ui->CBoxRyhma->lineEdit()->deselect();
}

void MailListsPage::RefreshListNames()
{
    const QStringList names = mailstore::listNames(context().db);
    ui->CBoxRyhma->clear();
    ui->CBoxRyhma->addItems(names);
    // The first name becomes current, and the closing CBoxRyhmaExit loads its members; with no
    // lists the grid shows only blank rows.
    if (!names.isEmpty())
        ui->CBoxRyhma->setCurrentIndex(0);
    ui->BBtnRyPoista->setEnabled(ui->CBoxRyhma->count() > 0);
    // Row deletion is on whether or not any list exists.
    ui->BBtnRyPoistaRivi->setEnabled(true);
    fillDeleteGroups(names);
    CBoxRyhmaExit();
}

void MailListsPage::FillDeleteGroups()
{
    fillDeleteGroups(mailstore::listNames(context().db));
}

void MailListsPage::fillDeleteGroups(const QStringList& names)
{
    checklist::fill(ui->OvcChkListPoistaLista, names);
    ui->BBtnPoistaListat->setEnabled(ui->OvcChkListPoistaLista->count() > 0);
}

int MailListsPage::gridRows() const
{
    // The fewest rows the grid shows: the host's maximum list size clamped to 0..m_gridRowLimit,
    // leaving blank rows for typing new members.
    return qBound(0, m_host->maxListSize(), m_gridRowLimit);
}

void MailListsPage::setGridRowLimit(int rows)
{
    // Clamped to 1..MaxGridRows; the grid follows at the next CBoxRyhmaExit.
    m_gridRowLimit = qBound(1, rows, MaxGridRows);
}

void MailListsPage::CBoxRyhmaExit()
{
    // The name is cut to MailPageHost::IdInput (80) characters.
    const QString name = ui->CBoxRyhma->currentText().left(MailPageHost::IdInput);
    QTableWidget* grid = ui->SGRyhma;
    // One member past what the grid can hold tells a list too long to show whole.
    const QList<MailListMember> members =
        name.isEmpty() ? QList<MailListMember>()
                       : mailstore::listMembers(context().db, name, m_gridRowLimit + 1);
    // Saving replaces the list by the grid: the grid shows every member, or it cannot be saved.
    m_gridPartial = members.size() > m_gridRowLimit;
    // At least gridRows, at most the limit. With a maximum list size of 500 and 30 members, 500
    // rows; with a limit of 100 and 101 members fetched, 100 rows and the grid is partial.
    const int rows = qBound(gridRows(), int(members.size()), m_gridRowLimit);
    // clearContents keeps the headers, but the labels are set again on each load.
    grid->clearContents();
    grid->setRowCount(rows);
    grid->setHorizontalHeaderLabels({u"Nro"_s, u"Nimi"_s, u"eMail -osoite"_s});
    const QBrush fixed = palette().button();
    for (int r = 0; r < rows; ++r) {
        // The number column lacks ItemIsEditable, so it stays read-only, painted in the button
        // colour.
        auto* number = new QTableWidgetItem(QString::number(r + 1));
        number->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        number->setBackground(fixed);
        grid->setItem(r, 0, number);
        if (r < members.size()) {
            grid->setItem(r, 1, new QTableWidgetItem(members.at(r).name));
            grid->setItem(r, 2, new QTableWidgetItem(members.at(r).address));
        }
    }
    // A partial grid takes no edits at all.
    grid->setEditTriggers(m_gridPartial ? QAbstractItemView::NoEditTriggers : m_editTriggers);
    ui->BBtnSaveLista->setEnabled(!m_gridPartial);
    // Said once per list shown, not at every exit of the name box.
    const bool tell = m_gridPartial && m_partialToldFor != name;
    // A full list clears the name, so leaving a long list for a full one and coming back tells the
    // user again.
    m_partialToldFor = m_gridPartial ? name : QString();
    if (tell)
        showMessageBox(u"Listassa \"%1\" on yli %2 osoitetta: ruudukko näyttää niistä %2 "
                       "ensimmäistä eikä listaa voi tallettaa täältä. Muokkaa listaa tiedostona "
                       "(Vie... ja Tuo...)."_s.arg(name)
                           .arg(m_gridRowLimit),
                       applicationTitle(), QMessageBox::Information, QMessageBox::Ok);
    // The cursor starts on the first name cell.
    if (rows > 0)
        grid->setCurrentCell(0, 1);
}

void MailListsPage::BBtnSaveListaClick()
{
    const QString name = ui->CBoxRyhma->currentText();
    // m_gridPartial is checked here too, since the method is public and runs without the button.
    if (name.isEmpty() || m_gridPartial)
        return;
    QTableWidget* grid = ui->SGRyhma;
    QList<MailListMember> members;
    QStringList refused;
    // Every grid row goes into members, blank ones too; refused rows are listed by their 1-based
    // number with the check's problem.
    for (int r = 0; r < grid->rowCount(); ++r) {
        const QString address = cellText(grid, r, 2).left(mailstore::AddressLength);
        // A row without "@" is no address and is left out; one that looks like an address but
        // could never be sent keeps the whole list unsaved, so nothing typed is lost.
        if (address.contains(u'@')) {
            const AddressCheck check = checkAddress(address, AddressRole::Recipient);
            if (!check.ok())
                refused << u"%1: %2"_s.arg(r + 1).arg(check.problem);
        }
        // Name and address are cut to the store's field lengths; the address was checked already
        // cut.
        members.append({cellText(grid, r, 1).left(mailstore::NameLength), address});
    }
    if (!refused.isEmpty()) {
        showMessageBox(u"Listaa ei talletettu, virheellisiä osoitteita riveillä:\n"_s +
                           refused.join(u'\n'),
                       applicationTitle(), QMessageBox::Warning, QMessageBox::Ok);
        return;
    }
    // On a result of 0 the names are reloaded; RefreshListNames makes the first name current, so
    // the typed name is put back before the grid reloads.
    const int before = mailstore::saveList(context().db, name.left(MailPageHost::IdInput), members);
    if (before == 0) {
        RefreshListNames();
        ui->CBoxRyhma->setEditText(name);
    }
    CBoxRyhmaExit();
}

void MailListsPage::BBtnRyPoistaRiviClick()
{
    const QString name = ui->CBoxRyhma->currentText();
    QTableWidget* grid = ui->SGRyhma;
    int row = grid->currentRow();
    const QList<QTableWidgetSelectionRange> ranges = grid->selectedRanges();
    if (!ranges.isEmpty()) {
        // With a selection, the topmost selected row is deleted, else the current row; the member
        // is found by the list name and the address in column 2.
        row = ranges.first().topRow();
        for (const QTableWidgetSelectionRange& range : ranges)
            row = qMin(row, range.topRow());
    }
    if (row < 0 || row >= grid->rowCount())
        return;
    mailstore::deleteMember(context().db, name, cellText(grid, row, 2));
    CBoxRyhmaExit();
}

void MailListsPage::BBtnRyPoistaClick()
{
    // The list is deleted before the names reload, so the box and checklist no longer offer it.
    DeleteList(ui->CBoxRyhma->currentText());
    RefreshListNames();
}

void MailListsPage::BBtnPoistaListatClick()
{
    // Each ticked list is deleted, then the names reload once.
    for (const QString& name : checklist::checkedTexts(ui->OvcChkListPoistaLista))
        DeleteList(name);
    RefreshListNames();
}

int MailListsPage::DeleteList(const QString& listName)
{
    // Returns mailstore's result; the click handlers here ignore it.
    return mailstore::DeleteList(context().db, listName);
}

QString MailListsPage::chooseCsvFile(bool forSaving)
{
    // The test hook replaces the file dialog; an empty path means cancelled.
    if (onChooseCsvFile)
        return onChooseCsvFile(forSaving);
    const QString filter = u"Taulukkotiedostot (*.csv);;Kaikki tiedostot (*)"_s;
    return forSaving
               ? QFileDialog::getSaveFileName(this, u"Vie tiedostoon"_s, QDir::homePath(), filter)
               : QFileDialog::getOpenFileName(this, u"Tuo tiedostosta"_s, QDir::homePath(), filter);
}

void MailListsPage::BBtnLuoRekisteristaClick()
{
    TListBuildDlg dialog(context(), this);
    // The dialog asks the host each time, so it sees the maximum list size the settings page has
    // at that moment.
    dialog.maxCountSource = [this] { return m_host->maxListSize(); };
    // The hook's return value is taken as exec()'s answer.
    const int answer = onListBuildDlg ? onListBuildDlg(&dialog) : dialog.exec();
    // Cancelled, or accepted with nothing saved: the page stays as it was.
    if (answer != QDialog::Accepted || dialog.savedLists().isEmpty())
        return;
    RefreshListNames();
    m_host->listsChanged();
    ui->CBoxRyhma->setEditText(dialog.savedLists().first());
    CBoxRyhmaExit();
}

void MailListsPage::BBtnTuoListaClick()
{
    // The name is trimmed and cut to ListNameLength, unlike the 80 characters CBoxRyhmaExit takes.
    const QString name = ui->CBoxRyhma->currentText().trimmed().left(mailstore::ListNameLength);
    if (name.isEmpty()) {
        AppMessageBox(u"Anna osoitelistan nimi."_s);
        return;
    }
    const QString path = chooseCsvFile(false);
    if (path.isEmpty())
        return;
    QByteArray bytes;
    QString error;
    // Only Ok goes on; either failure reports and returns before any database work.
    switch (listcsv::readFile(path, &bytes, &error)) {
    case listcsv::FileRead::Ok:
        break;
    case listcsv::FileRead::CannotRead:
        AppMessageBox(u"Tiedostoa %1 ei voi lukea: %2"_s.arg(path, error));
        return;
    case listcsv::FileRead::TooLarge:
        AppMessageBox(u"Tiedosto %1 on liian suuri tuotavaksi: enintään %2 Mt."_s.arg(path).arg(
            listcsv::MaxImportMegabytes));
        return;
    }
    bool replace = false;
    // Existence is probed by fetching one member, so a list with no members is imported without
    // the question.
    if (!mailstore::listMembers(context().db, name, 1).isEmpty()) {
        const auto answer = showMessageBox(
            u"Osoitelista \"%1\" on jo olemassa.\n\nKyllä: osoitteet lisätään listaan.\n"
            "Ei: lista korvataan tiedoston osoitteilla."_s.arg(name),
            QString(), QMessageBox::Question,
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        if (answer == QMessageBox::Cancel)
            return;
        // Yes adds to the list, No replaces it.
        replace = answer == QMessageBox::No;
    }
    const listcsv::Import im = listcsv::read(context().db, name, bytes, replace);
    if (!im.error.isEmpty()) {
        AppMessageBox(u"Tiedostoa ei voi tuoda: "_s + im.error);
        return;
    }
    if (!im.bad.isEmpty()) {
        QStringList lines = listcsv::report(im.bad);
        // The report shows 20 lines at most: with 25 bad lines, 20 of them and "... ja 5 muuta".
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
    const listcsv::Stored stored =
        listcsv::store(context().db, name, im.members, replace, m_host->maxListSize());
    // When stored.existing names lists, the user is told nothing was imported and the page is left
    // as it was.
    if (!stored.existing.isEmpty()) {
        AppMessageBox(u"Lista olisi yli %1 osoitteen pituinen, ja sen osalistat ovat jo "
                      "olemassa: %2. Mitään ei tuotu."_s.arg(m_host->maxListSize())
                          .arg(stored.existing.join(u", "_s)));
        return;
    }
    RefreshListNames();
    m_host->listsChanged();
    // The first stored list is shown in the box and grid.
    ui->CBoxRyhma->setEditText(stored.lists.first());
    CBoxRyhmaExit();
}

void MailListsPage::BBtnVieListaClick()
{
    const QString name = ui->CBoxRyhma->currentText().trimmed().left(mailstore::ListNameLength);
    // An empty name does nothing, silently, unlike the import's message.
    if (name.isEmpty())
        return;
    const QString path = chooseCsvFile(true);
    if (path.isEmpty())
        return;
    // The writer captures name by reference; exportFile calls it before returning.
    exportFile(path, [&](QIODevice* out) { listcsv::exportList(context().db, name, out); });
}

void MailListsPage::BBtnVieRekisteriClick()
{
    // The whole register with every address: administrators only.
    if (!context().login.admin)
        return;
    // No file is asked for unless the admin check passed.
    const QString path = chooseCsvFile(true);
    if (path.isEmpty())
        return;
    exportFile(path, [&](QIODevice* out) { listcsv::exportCustomers(context().db, out); });
}

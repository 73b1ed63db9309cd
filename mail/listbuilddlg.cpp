/*
 * Keeps a live count of the addresses that the on-screen filters give, and saves those addresses
 * as one or more address lists. Every filter widget calls changed(), which restarts a 300 ms
 * single-shot timer. On timeout, Recount() reads the filter through screenFilter() and hands it to
 * the ListCounter, whose counted/failed signals set m_last or m_lastError and refresh the label
 * through countText(). Saving does not use the live count: it stops the timer, cancels the counter
 * and runs listbuild::build itself. It then asks before splitting the addresses over several names
 * and before replacing existing or stale lists, and saves with replace set.
 */
#include "mail/listbuilddlg.h"

#include "app/msgwin.h"
#include "components/appmessagebox.h"
#include "components/errorreport.h"
#include "components/hinttext.h"
#include "config/appcontext.h"
#include "db/field.h"
#include "db/table.h"
#include "mail/listcount.h"
#include "mail/mailsettings.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// CBoxKuukausi gets an empty item before these, so a month's index here plus one is its combo
// index, which screenFilter reads directly as the 1..12 birthday month.
const char* const kMonths[] = {"tammikuu", "helmikuu", "maaliskuu", "huhtikuu",
                               "toukokuu", "kesäkuu",  "heinäkuu",  "elokuu",
                               "syyskuu",  "lokakuu",  "marraskuu", "joulukuu"};

// Sets the object name and, only when hint is not null, the hint text, then returns the same
// widget so that creating and naming fit in one expression.
template <typename W> W* named(W* w, const char* name, const char* hint)
{
    w->setObjectName(QString::fromLatin1(name));
    if (hint)
        setHint(w, QString::fromUtf8(hint));
    return w;
}

} // namespace

TListBuildDlg::TListBuildDlg(AppContext& context, QWidget* parent)
    : QDialog(parent), m_context(context)
{
    setObjectName(u"ListBuildDlg"_s);
    setWindowTitle(u"Osoitelista rekisteristä"_s);

    // Item 0 is an empty entry with no data, so screenFilter's currentData() gives an empty group
    // and the group filter stays unset.
    CBoxRyhma = named(new QComboBox(this), "CBoxRyhma", "|Asiakasryhmä; tyhjä: kaikki ryhmät.");
    ChkListLuokat = named(new QListWidget(this), "ChkListLuokat",
                          "|Luokitussisällöt; asiakkaalla on oltava jokin merkityistä.");
    ChkListLuokat->setMinimumHeight(80);
    ChkListLuokat->setMaximumHeight(120);
    EdtPostiAlku = named(new QLineEdit(this), "EdtPostiAlku", "|Postinumero alkaen.");
    EdtPostiLoppu = named(new QLineEdit(this), "EdtPostiLoppu", "|Postinumero päättyen.");
    for (QLineEdit* e : {EdtPostiAlku, EdtPostiLoppu})
        e->setMaxLength(5);
    CBoxKuukausi =
        named(new QComboBox(this), "CBoxKuukausi", "|Syntymäpäivän kuukausi; tyhjä: kaikki.");
    // The empty first item keeps index 0 as "any month"; with it, index 3 means the third month
    // (birthdayMonth 3).
    CBoxKuukausi->addItem(QString());
    for (const char* month : kMonths)
        CBoxKuukausi->addItem(QString::fromUtf8(month));
    CBoxKaynnit = named(new QComboBox(this), "CBoxKaynnit",
                        "|Viimeinen käynti: ei rajausta, vanhempi kuin tai viikkojen sisällä.");
    // The order is read by position: screenFilter maps index 0 to Any, 1 to NotWithin and 2 to
    // Within.
    CBoxKaynnit->addItems({QString(), u"Ei käyntiä viikkoihin"_s, u"Käynyt viikkojen sisällä"_s});
    SpinViikot = named(new QSpinBox(this), "SpinViikot", "|Viikkojen määrä.");
    SpinViikot->setRange(0, 5200);
    SpinViikot->setValue(8);
    SpinViikot->setSuffix(u" vk"_s);
    EdtSaldo = named(new QLineEdit(this), "EdtSaldo", "|Saldo yli (Eur); tyhjä: ei rajausta.");
    // The pattern allows an optional minus, up to nine digits, and '.' or ',' with up to two
    // decimals. Because every part may be empty, text such as "-" alone is accepted here and only
    // screenFilter rejects it.
    EdtSaldo->setValidator(new QRegularExpressionValidator(
        QRegularExpression(u"-?\\d{0,9}([.,]\\d{0,2})?"_s), EdtSaldo));
    EdtNimi = named(new QLineEdit(this), "EdtNimi", "|Uuden osoitelistan nimi.");
    // listNamesFor may still shorten the name when it adds part numbers.
    EdtNimi->setMaxLength(mailstore::ListNameLength);
    LblMaara = named(new QLabel(this), "LblMaara", nullptr);
    LblMaara->setWordWrap(true);
    LblMaara->setMinimumHeight(40);
    BBtnTallenna = named(new QPushButton(u"&Tallenna listaksi"_s, this), "BBtnTallenna",
                         "|Tallenna osumat osoitelistaksi.");
    BBtnSulje = named(new QPushButton(u"&Sulje"_s, this), "BBtnSulje", "|Sulje ikkuna.");

    auto* form = new QFormLayout;
    form->addRow(u"Asiakas&ryhmä"_s, CBoxRyhma);
    form->addRow(u"&Luokitus"_s, ChkListLuokat);
    auto* postal = new QHBoxLayout;
    postal->addWidget(EdtPostiAlku);
    postal->addWidget(new QLabel(u"–"_s, this));
    postal->addWidget(EdtPostiLoppu);
    // A row whose field is a layout gets no buddy by itself, and its "&" would show.
    auto* lblPosti = new QLabel(u"&Postinumero"_s, this);
    lblPosti->setBuddy(EdtPostiAlku);
    form->addRow(lblPosti, postal);
    form->addRow(u"Syntymä&kuukausi"_s, CBoxKuukausi);
    auto* visits = new QHBoxLayout;
    visits->addWidget(CBoxKaynnit, 1);
    visits->addWidget(SpinViikot);
    auto* lblKaynnit = new QLabel(u"&Käynnit"_s, this);
    lblKaynnit->setBuddy(CBoxKaynnit);
    form->addRow(lblKaynnit, visits);
    form->addRow(u"Saldo &yli (Eur)"_s, EdtSaldo);
    form->addRow(u"Listan &nimi"_s, EdtNimi);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BBtnTallenna);
    buttons->addWidget(BBtnSulje);
    auto* top = new QVBoxLayout(this);
    top->addLayout(form);
    top->addWidget(LblMaara);
    top->addLayout(buttons);

    m_counter = new ListCounter(m_context.db, this);
    connect(m_counter, &ListCounter::counted, this, &TListBuildDlg::counted);
    connect(m_counter, &ListCounter::failed, this, &TListBuildDlg::countFailed);
    m_countTimer = new QTimer(this);
    m_countTimer->setSingleShot(true);
    // Each change restarts the single-shot timer, so a burst of keystrokes gives one count 300 ms
    // after the last of them.
    m_countTimer->setInterval(300);
    connect(m_countTimer, &QTimer::timeout, this, [this] { guarded([this] { Recount(); }); });
    // EdtNimi is left out because the list name does not change the count.
    for (QLineEdit* e : {EdtPostiAlku, EdtPostiLoppu, EdtSaldo})
        connect(e, &QLineEdit::textChanged, this, &TListBuildDlg::changed);
    for (QComboBox* c : {CBoxRyhma, CBoxKuukausi, CBoxKaynnit})
        connect(c, &QComboBox::currentIndexChanged, this, &TListBuildDlg::changed);
    connect(SpinViikot, &QSpinBox::valueChanged, this, &TListBuildDlg::changed);
    connect(ChkListLuokat, &QListWidget::itemChanged, this, &TListBuildDlg::changed);
    connect(BBtnTallenna, &QPushButton::clicked, this,
            guard(this, &TListBuildDlg::BBtnTallennaClick));
    connect(BBtnSulje, &QPushButton::clicked, this, &QDialog::reject);
    BBtnTallenna->setDefault(true);

    // The choices are filled before the first count, and the direct Recount() shows a count
    // without waiting for the timer.
    guarded([this] {
        fillChoices();
        Recount();
    });
}

// Adds an empty "all groups" item, then each ASIRYHMA code shown with its description and kept as
// item data. It then adds one unchecked, checkable item per LUOKAT02 row, ordered by class and
// code, each carrying [class, code] for screenFilter.
void TListBuildDlg::fillChoices()
{
    CBoxRyhma->addItem(QString());
    TTable groups(m_context.db, u"ASIRYHMA"_s);
    groups.SetReadOnly(true);
    groups.SetIndexFieldNames(u"Koodi"_s);
    groups.Open();
    for (groups.First(); !groups.Eof(); groups.Next()) {
        const QString code = groups.FieldByName(u"Koodi"_s)->AsString();
        CBoxRyhma->addItem(code + u"  "_s + groups.FieldByName(u"Selite"_s)->AsString(), code);
    }
    groups.Close();

    TTable contents(m_context.db, u"LUOKAT02"_s);
    contents.SetReadOnly(true);
    contents.SetIndexFieldNames(u"Luokka01;Koodi"_s);
    contents.Open();
    for (contents.First(); !contents.Eof(); contents.Next()) {
        const QString klass = contents.FieldByName(u"Luokka01"_s)->AsString();
        const QString code = contents.FieldByName(u"Koodi"_s)->AsString();
        auto* item = new QListWidgetItem(klass + u':' + code + u"  "_s +
                                             contents.FieldByName(u"Selite"_s)->AsString(),
                                         ChkListLuokat);
        item->setData(Qt::UserRole, QStringList{klass, code});
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    contents.Close();
}

void TListBuildDlg::changed()
{
    // The weeks only count when a visit rule is chosen, so the spin box is enabled just for
    // indexes 1 and 2.
    SpinViikot->setEnabled(CBoxKaynnit->currentIndex() > 0);
    m_countTimer->start();
}

// *out is written only on success, so a failed read leaves the caller's filter as it was; only the
// balance text can fail.
bool TListBuildDlg::screenFilter(ListFilter* out, QString* why) const
{
    ListFilter f;
    f.group = CBoxRyhma->currentData().toString();
    for (int i = 0; i < ChkListLuokat->count(); ++i) {
        const QListWidgetItem* item = ChkListLuokat->item(i);
        if (item->checkState() == Qt::Checked) {
            const QStringList kc = item->data(Qt::UserRole).toStringList();
            // value() gives an empty string for a missing index rather than failing.
            f.classes.append({kc.value(0), kc.value(1)});
        }
    }
    f.postalFrom = EdtPostiAlku->text().trimmed();
    f.postalTo = EdtPostiLoppu->text().trimmed();
    f.birthdayMonth = CBoxKuukausi->currentIndex();
    // At index 0, visits stays Any and visitWeeks stays 0, so the spin box value is ignored.
    if (CBoxKaynnit->currentIndex() > 0) {
        f.visits = CBoxKaynnit->currentIndex() == 1 ? ListFilter::Visits::NotWithin
                                                    : ListFilter::Visits::Within;
        f.visitWeeks = SpinViikot->value();
    }
    const QString balance = EdtSaldo->text().trimmed();
    if (!balance.isEmpty()) {
        bool ok = false;
        // A decimal comma is accepted: "12,50" becomes "12.50" and then 12.5. "-" alone passes the
        // validator but fails here with ok false.
        const double b = QString(balance).replace(u',', u'.').toDouble(&ok);
        if (!ok) {
            *why = u"Saldo ei ole luku."_s;
            return false;
        }
        f.balanceAbove = b;
    }
    *out = f;
    return true;
}

// Stopping the timer keeps a direct call from being followed by a second, timed count. On an
// unreadable filter the counter is cancelled so an older answer cannot arrive and replace the
// error shown. Otherwise start() supersedes any running count, and because the counter is now
// busy, countText() shows the "counting" text.
void TListBuildDlg::Recount()
{
    m_countTimer->stop();
    ListFilter f;
    if (!screenFilter(&f, &m_lastError)) {
        m_counter->cancel();
        m_last = ListBuildResult();
        LblMaara->setText(m_lastError);
        return;
    }
    m_lastError.clear();
    m_counter->start(f);
    LblMaara->setText(countText());
}

// Reaches this thread only for the latest start(), after the counter has cleared busy, so
// countText() shows the figures.
void TListBuildDlg::counted(const ListBuildResult& result)
{
    m_last = result;
    LblMaara->setText(countText());
}

// The figures are cleared so no older numbers stay visible; the message remains until a later
// successful screenFilter clears m_lastError.
void TListBuildDlg::countFailed(const QString& message)
{
    m_last = ListBuildResult();
    m_lastError = message;
    LblMaara->setText(countText());
}

bool TListBuildDlg::counting() const
{
    return m_counter->busy();
}

// An error is shown before the counting state, and that state before the figures; the suppressed
// count is added only when it is above zero.
QString TListBuildDlg::countText() const
{
    if (!m_lastError.isEmpty())
        return m_lastError;
    if (counting())
        return u"Lasketaan osumia..."_s;
    QString text =
        u"Osumia %1 asiakasta, %2 osoitetta. Pois jätetty: ei markkinointilupaa %3, "
        "ei osoitetta %4, virheellinen osoite %5, sama osoite jo listalla %6"_s.arg(m_last.matched)
            .arg(m_last.members.size())
            .arg(m_last.noPermission)
            .arg(m_last.noAddress)
            .arg(m_last.badAddress)
            .arg(m_last.repeated);
    if (m_last.suppressed > 0)
        text += u", estolistalla %1"_s.arg(m_last.suppressed);
    return text + u'.';
}

void TListBuildDlg::BBtnTallennaClick()
{
    const QString name = EdtNimi->text().trimmed();
    if (name.isEmpty()) {
        AppMessageBox(u"Anna listalle nimi."_s);
        EdtNimi->setFocus();
        return;
    }
    // The list is built afresh from the filters on screen: a count on its way, or one from
    // before the last change, is never what gets saved.
    m_countTimer->stop();
    // Cancelling here also keeps a late answer of the live count from overwriting the result built
    // below.
    m_counter->cancel();
    ListFilter f;
    if (!screenFilter(&f, &m_lastError)) {
        m_last = ListBuildResult();
        LblMaara->setText(m_lastError);
        AppMessageBox(m_lastError);
        return;
    }
    m_lastError.clear();
    // The build runs on the dialog's own connection and the window waits for it; its result
    // replaces whatever count was shown.
    m_last = listbuild::build(m_context.db, f);
    LblMaara->setText(countText());
    if (m_last.members.isEmpty()) {
        AppMessageBox(u"Ehdoilla ei löydy yhtään osoitetta."_s);
        return;
    }
    // maxCountSource, when set, is used instead of the maxCount in the saved mail settings.
    const int maxCount = maxCountSource
                             ? maxCountSource()
                             : MailSettings::number(MailSettings::load(m_context).maxCount,
                                                    MailSettings::DefaultMaxCount);
    // For example, with maxCount 100, 80 addresses give just the name, while 250 give numbered
    // names "name 1", "name 2", and so on.
    const QStringList names = listbuild::listNamesFor(name, int(m_last.members.size()), maxCount);
    // Only a split asks for confirmation here; a single list goes straight on to the replace
    // check.
    if (names.size() > 1 &&
        !ConfirmMessage(
            u"Osoitteita on %1, enemmän kuin yhteen listaan lähetetään (%2).|"
            "Tallennetaanko ne %3 listaksi \"%4\" ... \"%5\"?"_s.arg(m_last.members.size())
                .arg(maxCount)
                .arg(names.size())
                .arg(names.first(), names.last())))
        return;
    // The parts an earlier build filled and this one does not would keep their addresses.
    const QStringList stale = listbuild::staleParts(m_context.db, name, names);
    // Adding the stale parts lets one confirmation name every list that will be deleted.
    const QStringList existing = listbuild::existingLists(m_context.db, names) + stale;
    if (!existing.isEmpty() &&
        !ConfirmMessage(u"Osoitelista \"%1\" on jo olemassa.|Korvataanko se?"_s.arg(
            existing.join(u"\", \""_s))))
        return;
    // replace is passed as true because the user has confirmed, or because nothing existed to
    // replace; the stale parts are deleted in the same transaction.
    listbuild::save(m_context.db, names, m_last.members, maxCount, true, stale);
    // savedLists() reports these names after the dialog has been accepted.
    m_saved = names;
    accept();
}

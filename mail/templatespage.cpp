/*
 * Edits one e-mail template on a page hosted by the e-mail window: an id, subject, attachments
 * field, message text, a marketing switch and a checklist of address lists. Leaving the id edit or
 * picking an id in the lookup loads the template and ticks its lists through mailstore. Clearing
 * starts a new template whose id is the current time, and save writes the screen back. attach must
 * run before any handler, since the handlers reach the database and the host only through the
 * pointers it sets. Sending saves the template first, then has the host's send run start anew or
 * resume an unfinished run of the same message.
 */
#include "mail/templatespage.h"
#include "ui_templatespage.h"

#include "components/appmessagebox.h"
#include "components/errorreport.h"
#include "components/lookup.h"
#include "config/appcontext.h"
#include "mail/checklist.h"
#include "mail/mailpagehost.h"
#include "mail/mailsendrun.h"
#include "mail/mailstore.h"
#include "mail/sendledger.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QStyle>
#include <QStyleOptionFrame>

using namespace Qt::StringLiterals;

// Builds the form and connects each button to its handler through guard. Send starts disabled; it
// is enabled only after a load, save or cancelled send asks the host's CanSend.
MailTemplatesPage::MailTemplatesPage(QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::MailTemplatesPage>())
{
    ui->setupUi(this);
    ui->BBtnSaveMail->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    // Three columns now; the viewport's resize filter repeats this whenever the list changes size.
    checklist::layoutColumns(ui->OvcChkListEMail, 3);
    fitTemplateIdEdit();
    // The attachment dialog opens here until a file is added, and after that in the folder of the
    // last file added.
    m_lastAttachmentFolder = QDir::homePath();
    ui->BBtnSend->setEnabled(false);

    connect(ui->BBtnTyhjenna, &QPushButton::clicked, this,
            guard(this, &MailTemplatesPage::BBtnTyhjennaClick));
    connect(ui->BBtnHaku, &QPushButton::clicked, this,
            guard(this, &MailTemplatesPage::BBtnHakuClick));
    connect(ui->BBtnSaveMail, &QPushButton::clicked, this,
            guard(this, &MailTemplatesPage::BBtnSaveMailClick));
    connect(ui->BBtnDelEMail, &QPushButton::clicked, this,
            guard(this, &MailTemplatesPage::BBtnDelEMailClick));
    connect(ui->BBtnLiite, &QPushButton::clicked, this,
            guard(this, &MailTemplatesPage::BBtnLiiteClick));
    connect(ui->BBtnSend, &QPushButton::clicked, this,
            guard(this, &MailTemplatesPage::BBtnSendClick));
    // Leaving the id edit loads its template, and viewport resizes relay out the checklist
    // columns.
    ui->EdtEMail->installEventFilter(this);
    ui->OvcChkListEMail->viewport()->installEventFilter(this);
}

MailTemplatesPage::~MailTemplatesPage() = default;

// Keeps the context and host used by context(), the handlers and send. Builds the template lookup
// over table EMAIL, showing eMID and eMAihe and returning eMID. It must run once, before any
// button is used.
void MailTemplatesPage::attach(AppContext& context, MailPageHost& host)
{
    m_context = &context;
    m_host = &host;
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
}

// Only observes: every event still goes on to QWidget::eventFilter. m_host is tested because the
// filter is installed in the constructor, before attach sets it.
bool MailTemplatesPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->EdtEMail && m_host && m_host->fieldLeft(event, ui->EdtEMail))
        guarded([this] { EdtEMailExit(); });
    else if (watched == ui->OvcChkListEMail->viewport() && event->type() == QEvent::Resize)
        checklist::layoutColumns(ui->OvcChkListEMail, 3);
    return QWidget::eventFilter(watched, event);
}

QString MailTemplatesPage::NewTemplateId() const
{
    // A set clock hook fixes the time, so a test gets a known id. The format always yields 19
    // characters: two-digit day and month, four-digit year and 24-hour time.
    const QDateTime now = clock ? clock() : QDateTime::currentDateTime();
    return now.toString(u"dd.MM.yyyy HH:mm:ss"_s);
}

void MailTemplatesPage::fitTemplateIdEdit()
{
    // Wide enough for a whole date-time id in the edit's own font and style.
    QLineEdit* edit = ui->EdtEMail;
    // The sample id is measured with every digit replaced by the widest digit of this font, so any
    // real id fits. If '8' were widest, the sample would read 88.88.8888 88:88:88.
    const QFontMetrics fm = edit->fontMetrics();
    QChar widest = u'0';
    // Starts from '0' and replaces only on a strictly wider digit, so a tie keeps the lower digit.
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
    // Text width plus QLineEdit's inner margin on both sides, the text and contents margins and
    // one pixel; the style then adds its frame.
    const QSize text(fm.horizontalAdvance(sample) + 2 * lineEditMargin + tm.left() + tm.right() +
                         cm.left() + cm.right() + 1,
                     edit->sizeHint().height());
    const int width =
        edit->style()->sizeFromContents(QStyle::CT_LineEdit, &opt, text, edit).width();
    edit->setMinimumWidth(width);
    // The maximum only grows, so a wider maximum set on the form is kept.
    edit->setMaximumWidth(qMax(edit->maximumWidth(), width));
}

void MailTemplatesPage::showTemplateId(const QString& id)
{
    ui->EdtEMail->setText(id);
    // An id wider than the edit shows its start, which tells ids apart.
    ui->EdtEMail->setCursorPosition(0);
}

void MailTemplatesPage::setSendEnabled(bool on)
{
    ui->BBtnSend->setEnabled(on);
}

// Starts a new template. The id edit is unlocked, the host's list selection is cleared and a
// time-based id is shown. The text fields are emptied, marketing is ticked and the checklist is
// refilled from the database. Delete goes off because nothing is stored under the new id.
void MailTemplatesPage::BBtnTyhjennaClick()
{
    ui->EdtEMail->setEnabled(true);
    m_host->clearListNameSelection();
    showTemplateId(NewTemplateId());
    ui->EdtSubject->clear();
    ui->EdtLiite->clear();
    ui->MemoMail->clear();
    ui->ChkMarkkinointi->setChecked(true);
    FillSendGroups();
    ui->BBtnDelEMail->setEnabled(false);
}

void MailTemplatesPage::EdtEMailExit()
{
    // Cut to MailPageHost::IdInput characters, the same cut screenTemplate uses when saving. An
    // empty id does nothing at all.
    const QString id = ui->EdtEMail->text().left(MailPageHost::IdInput);
    if (id.isEmpty())
        return;
    // The refill comes before the load so that the template's lists can then be ticked by exact
    // name, each name compared with every row.
    FillSendGroups();
    MailTemplate tmpl;
    if (mailstore::loadTemplate(context().db, id, &tmpl)) {
        ui->EdtSubject->setText(tmpl.subject);
        ui->EdtLiite->setText(tmpl.attachments);
        // The stored text goes through messageLines and is joined with \n; screenTemplate turns \n
        // back into \r\n.
        ui->MemoMail->setPlainText(mailstore::messageLines(tmpl.text).join(u'\n'));
        ui->ChkMarkkinointi->setChecked(tmpl.marketing);
        ui->BBtnDelEMail->setEnabled(true);
        // A loaded id is locked so the template cannot be renamed here; clearing unlocks it.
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
        // An id with no stored template resets the page as a new one, replacing the typed id with
        // a time-based id.
        BBtnTyhjennaClick();
    }
    ui->BBtnSend->setEnabled(m_host->CanSend());
}

void MailTemplatesPage::BBtnHakuClick()
{
    // A cancelled lookup leaves the page unchanged; a chosen id is shown and loaded as if it had
    // been typed.
    if (m_lookUpDlgEMail->Execute()) {
        showTemplateId(m_lookUpDlgEMail->Value());
        EdtEMailExit();
    }
}

void MailTemplatesPage::BBtnSaveMailClick()
{
    SaveTemplate();
    ui->BBtnSend->setEnabled(m_host->CanSend());
}

void MailTemplatesPage::SaveTemplate()
{
    // Nothing is written for an empty id. Each ticked list name is cut to
    // mailstore::ListNameLength.
    const MailTemplate tmpl = screenTemplate();
    if (tmpl.id.isEmpty())
        return;
    QStringList lists;
    for (const QString& name : checklist::checkedTexts(ui->OvcChkListEMail))
        lists.append(name.left(mailstore::ListNameLength));
    mailstore::SaveTemplate(context().db, tmpl, lists);
}

void MailTemplatesPage::BBtnDelEMailClick()
{
    mailstore::deleteTemplate(context().db, ui->EdtEMail->text().left(mailstore::IdLength));
    // Clearing afterwards also turns the delete button off.
    BBtnTyhjennaClick();
}

void MailTemplatesPage::BBtnLiiteClick()
{
    QStringList files;
    if (onChooseFiles) {
        // When set, the onChooseFiles hook answers in place of the dialog and gets the start
        // folder.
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
    // Chosen files are appended as absolute paths separated by ';', within the field's maxLength.
    // Each file is tried in turn, so a long path that is left out does not stop a shorter one
    // after it. With room 100 and a 60-character field, a 45-character path gives 60 + 1 + 45 =
    // 106, so it goes to the warning instead.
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
        // Only a file that was added moves the next dialog's start folder.
        m_lastAttachmentFolder = info.absolutePath();
    }
    // A field that started empty still carries the ';' put before its first path.
    if (field.startsWith(u';'))
        field.remove(0, 1);
    ui->EdtLiite->setText(field);
    if (!left.isEmpty())
        AppMessageBox(u"Liitetiedostoille on tilaa %1 merkkiä. Näitä tiedostoja "
                      "ei lisätty: %2"_s.arg(room)
                          .arg(left.join(u", "_s)),
                      QString(), QMessageBox::Warning);
}

MailTemplate MailTemplatesPage::screenTemplate() const
{
    QString text = ui->MemoMail->toPlainText();
    // Stored text uses \r\n line ends; EdtEMailExit splits them back through messageLines.
    text.replace(u'\n', u"\r\n"_s);
    return {.id = ui->EdtEMail->text().left(MailPageHost::IdInput),
            .subject = ui->EdtSubject->text(),
            .attachments = ui->EdtLiite->text(),
            .text = text,
            .marketing = ui->ChkMarkkinointi->isChecked()};
}

void MailTemplatesPage::FillSendGroups()
{
    checklist::fill(ui->OvcChkListEMail, mailstore::listNames(context().db));
}

void MailTemplatesPage::BBtnSendClick()
{
    // Disabled at once, so a second click cannot start another run while this one is being set up.
    ui->BBtnSend->setEnabled(false);
    TMailSendRun* run = m_host->sendRun();
    if (run->RefuseWhileBusy())
        return;
    // The template is saved first, so the run sends what is stored, and is then read back from the
    // screen for the send values.
    SaveTemplate();
    const MailTemplate tmpl = screenTemplate();
    MailSendValues values = MailSendValues::of(tmpl, m_host->screenSettings());
    values.user = context().login.loggedInUserId;
    // The same message again would reach everyone an unfinished run of it has reached.
    qint64 unfinished = 0;
    {
        // The ledger lives only in this block, so it is gone before the question box opens and the
        // run starts.
        SendLedger ledger(context().db);
        unfinished = ledger.unfinishedRunOf(tmpl.id, tmpl.subject, tmpl.text);
    }
    if (unfinished > 0) {
        const auto answer = showMessageBox(
            u"Tällä viestillä on keskeneräinen lähetysajo %1. Jatketaanko sitä uuden lähetyksen "
            "sijaan?\n\nKyllä: ajoa %1 jatketaan, viesti lähtee vain niille, jotka eivät ole "
            "sitä saaneet.\nEi: aloitetaan uusi lähetys kaikille."_s.arg(unfinished),
            QString(), QMessageBox::Question,
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        // Cancel gives the send button back. Yes resumes the unfinished run by its number. No
        // falls through to a fresh start for all recipients.
        if (answer == QMessageBox::Cancel) {
            m_host->setSendEnabled(m_host->CanSend());
            return;
        }
        if (answer == QMessageBox::Yes) {
            // A resume that returns false or throws gives the button back; the exception still
            // reaches the caller.
            try {
                if (!run->Resume(unfinished, values, false))
                    m_host->setSendEnabled(m_host->CanSend());
            } catch (...) {
                m_host->setSendEnabled(m_host->CanSend());
                throw;
            }
            return;
        }
    }
    run->Start(values);
}

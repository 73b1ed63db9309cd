/*
 * Runs the server selection dialog: SelectServer fills the list, shows the dialog modally or hands
 * it to the test hook, and reads the choice once it has closed. The list's selection signals keep
 * the select button's enabled state in step with the selection, a double click goes through that
 * button, and done() refuses an accepting close while nothing is selected. installServerChooser
 * puts SelectServer into the connection module's chooseServer callback.
 */
#include "db/server_selection.h"
#include "ui_server_selection.h"

#include "db/dbengine.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>

Tserver_selection_form::Tserver_selection_form(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::server_selection_form>())
{
    ui->setupUi(this);
    // Dialog border with a caption but no close box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    connect(ui->server_list, &QListWidget::itemSelectionChanged, this,
            &Tserver_selection_form::server_listClick);
    connect(ui->server_list, &QListWidget::clicked, this,
            &Tserver_selection_form::server_listClick);
    // Only a double click on an item arrives here; an empty part of the list does nothing.
    connect(ui->server_list, &QListWidget::doubleClicked, this,
            &Tserver_selection_form::server_listDblClick);
    connect(ui->sel_but, &QPushButton::clicked, this, &QDialog::accept);
    // The dialog is centred on the primary screen's free area; with no primary screen it keeps its
    // default place.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(),
                                        screen->availableGeometry()));
}

Tserver_selection_form::~Tserver_selection_form() = default;

void Tserver_selection_form::SetServers(const QStringList& servers)
{
    ui->server_list->clear();
    ui->server_list->addItems(servers);
    // The list was just cleared and refilled, so the button's state is worked out again from the
    // new list's selection.
    server_listClick();
}

QString Tserver_selection_form::SelectedServer() const
{
    const QList<QListWidgetItem*> selected = ui->server_list->selectedItems();
    return selected.isEmpty() ? QString() : selected.first()->text();
}

void Tserver_selection_form::server_listClick()
{
    ui->sel_but->setEnabled(!ui->server_list->selectedItems().isEmpty());
}

void Tserver_selection_form::server_listDblClick()
{
    // Going through the button puts a double click under the button's rule: with nothing selected,
    // nothing is taken.
    if (ui->sel_but->isEnabled())
        ui->sel_but->click();
}

bool Tserver_selection_form::FormCloseQuery(int result) const
{
    // A close that is not an accept, such as Escape, always passes; an accept passes only with an
    // item selected.
    return result != QDialog::Accepted || !ui->server_list->selectedItems().isEmpty();
}

void Tserver_selection_form::done(int result)
{
    if (!FormCloseQuery(result))
        return;
    QDialog::done(result);
}

std::function<void(Tserver_selection_form&)>& Tserver_selection_form::testHook()
{
    static std::function<void(Tserver_selection_form&)> hook;
    return hook;
}

bool SelectServer(const QStringList& servers, QString* chosen)
{
    Tserver_selection_form form;
    form.SetServers(servers);
    int result = QDialog::Rejected;
    if (const auto& hook = Tserver_selection_form::testHook()) {
        // The result is preset to Rejected, so a hook that never closes the dialog reads as no
        // choice.
        form.setResult(QDialog::Rejected);
        hook(form);
        result = form.result();
    } else {
        result = form.exec();
    }
    // The selection is checked again because a hook may set the result without going through
    // done().
    const bool ok = result == QDialog::Accepted && !form.SelectedServer().isEmpty();
    if (chosen)
        *chosen = ok ? form.SelectedServer() : QString();
    return ok;
}

void installServerChooser(TDbEng& db)
{
    db.chooseServer = [](const QStringList& servers, QString* chosen) {
        return SelectServer(servers, chosen);
    };
}

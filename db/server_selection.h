#pragma once

#include <QDialog>
#include <QStringList>

#include <functional>
#include <memory>

namespace Ui {
class server_selection_form;
}
class TDbEng;

// The server selection dialog: the servers of the `Servers` setting in a list, "Seleziona"
// takes the selected one. The button is enabled only while an item is selected; a double click
// on an item takes it, one on an empty part of the list does nothing. Closing with OK is refused
// while nothing is selected; Escape closes without a choice.
class Tserver_selection_form : public QDialog
{
    Q_OBJECT

public:
    explicit Tserver_selection_form(QWidget* parent = nullptr);
    ~Tserver_selection_form() override;

    void SetServers(const QStringList& servers);
    // The text of the selected item; empty when none is selected.
    QString SelectedServer() const;

    void server_listClick();
    void server_listDblClick();

    // Test hook: while set, SelectServer does not run the dialog modally; the hook gets the
    // filled dialog and drives it (selects, clicks); the dialog's result afterwards is the answer.
    static std::function<void(Tserver_selection_form&)>& testHook();

public slots:
    void done(int result) override;

private:
    bool FormCloseQuery(int result) const;

    std::unique_ptr<Ui::server_selection_form> ui;
};

// Shows the dialog with `servers` in the given order. True and *chosen the selected name when
// it ended with OK; otherwise false and *chosen empty.
bool SelectServer(const QStringList& servers, QString* chosen);

// Makes the dialog the connection module's server chooser.
void installServerChooser(TDbEng& db);

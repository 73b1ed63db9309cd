#pragma once

#include "components/editwindow.h"

#include <memory>

namespace Ui {
class MdiCUpdPNro;
}

// Postal codes (POSTINRO): number and post office. Searches always by "PostiNo"; the lookup
// opens ordered by post office.
class TMdiCUpdPNro : public TMdiCEditWindow
{
    Q_OBJECT

public:
    explicit TMdiCUpdPNro(AppContext& context, QWidget* parent = nullptr);
    ~TMdiCUpdPNro() override;

    // Loads the postal code `number` (the window's Haku).
    void FindRec(const QString& number);
    void EdtNumeroExit() { KoodiExit(); }
    void BBtnPoistaClick() override;

    QString KeyIndex() const override;

    QLineEdit* EdtNumero() const;
    QLineEdit* EdtNimi() const;

protected:
    void clearFields() override;
    void showRecord(TTable& table) override;
    void writeRecord(TTable& table, bool inserting) override;
    bool confirmDelete() override;

private:
    std::unique_ptr<Ui::MdiCUpdPNro> ui;
};

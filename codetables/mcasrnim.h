/*
 * Declares the edit window for customer groups, which overrides the hooks of TMdiCEditWindow. The
 * form is reached through a unique_ptr to the generated Ui class, so that class's header stays out
 * of this one.
 */
#pragma once

#include "components/editwindow.h"

#include <memory>

namespace Ui {
class MdiCUpdAsiRyNimi;
}

// Customer groups (ASIRYHMA): code and description.
class TMdiCUpdAsiRyNimi : public TMdiCEditWindow
{
    Q_OBJECT

public:
    explicit TMdiCUpdAsiRyNimi(AppContext& context, QWidget* parent = nullptr);
    ~TMdiCUpdAsiRyNimi() override;

    QLineEdit* EdtKoodi() const;
    QLineEdit* EdtSelite() const;

protected:
    void clearFields() override;
    void showRecord(TTable& table) override;
    void writeRecord(TTable& table, bool inserting) override;
    bool confirmDelete() override;

private:
    std::unique_ptr<Ui::MdiCUpdAsiRyNimi> ui;
};

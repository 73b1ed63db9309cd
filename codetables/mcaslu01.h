#pragma once

#include "components/editwindow.h"

#include <memory>

class QCheckBox;

namespace Ui {
class MdiCUpdLuokka01;
}

// Customer classes (LUOKAT01): code, description and whether several contents of the class
// may be chosen for one customer. A class is not deleted while it has contents (LUOKAT02).
class TMdiCUpdLuokka01 : public TMdiCEditWindow
{
    Q_OBJECT

public:
    explicit TMdiCUpdLuokka01(AppContext& context, QWidget* parent = nullptr);
    ~TMdiCUpdLuokka01() override;

    QLineEdit* EdtKoodi() const;
    QLineEdit* EdtSelite() const;
    QCheckBox* ChkBoxMV() const;

protected:
    void clearFields() override;
    void showRecord(TTable& table) override;
    void writeRecord(TTable& table, bool inserting) override;
    bool confirmDelete() override;

private:
    // Rows of LUOKAT02 under the class `code`.
    qint64 contentCount(const QString& code);

    std::unique_ptr<Ui::MdiCUpdLuokka01> ui;
    TTable* m_tblLuokka02;
};

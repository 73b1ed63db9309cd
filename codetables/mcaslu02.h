#pragma once

#include "components/editwindow.h"

#include <memory>

class QComboBox;
class TDBKoodisto;

namespace Ui {
class MdiCUpdLuokka02;
}

// The contents of one customer class (LUOKAT02), edited under the class chosen in the list
// CmbBoxLuokka01; the key is (class code, code).
class TMdiCUpdLuokka02 : public TMdiCEditWindow
{
    Q_OBJECT

public:
    explicit TMdiCUpdLuokka02(AppContext& context, QWidget* parent = nullptr);
    ~TMdiCUpdLuokka02() override;

    // The class code of list position `index`; "" outside the list (also for no selection).
    QString Luokka01Kod(int index) const;

    void BBtnHakuClick() override;
    // The user chose another class.
    void CmbBoxLuokka01Change();

    QComboBox* CmbBoxLuokka01() const;
    QLineEdit* EdtKoodi() const;
    QLineEdit* EdtSelite() const;
    TDBKoodisto* DBKodLuokka01() const { return m_dbKodLuokka01; }

protected:
    void FormCreate() override;
    void FormClose() override;
    QVariantList keyValues(const QString& key) const override;
    void clearFields() override;
    void showRecord(TTable& table) override;
    void writeRecord(TTable& table, bool inserting) override;
    bool confirmDelete() override;

private:
    QString selectedClass() const;

    std::unique_ptr<Ui::MdiCUpdLuokka02> ui;
    TTable* m_tblLuokka01;
    TDBKoodisto* m_dbKodLuokka01;
};

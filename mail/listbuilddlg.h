#pragma once

#include "mail/listbuild.h"

#include <QDialog>

#include <functional>

class AppContext;
class ListCounter;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTimer;

// "Luo rekisteristä": an address list from the customers who may be marketed to, chosen by
// filters that must all hold. The count of matches follows the filters as they change, counted
// off the window's thread so that typing never waits for it;
// "Tallenna listaksi" writes the list (or numbered lists when it is larger than a list sends).
class TListBuildDlg : public QDialog
{
    Q_OBJECT

public:
    explicit TListBuildDlg(AppContext& context, QWidget* parent = nullptr);

    // The filters as the dialog shows them; false with the reason when a field cannot be read.
    bool screenFilter(ListFilter* out, QString* why) const;
    // Counts again now (the timer does it shortly after each change); the answer arrives later.
    void Recount();
    void BBtnTallennaClick();
    // The list names written by the last save (the first one is shown by the e-mail window).
    QStringList savedLists() const { return m_saved; }
    QString countText() const;
    // A count asked for has not answered yet.
    bool counting() const;
    // The count running off the window's thread (tests reach its hooks here).
    ListCounter* counter() const { return m_counter; }
    // The most addresses one list sends (MaxCount); the e-mail window's setting.
    std::function<int()> maxCountSource;

    QComboBox* CBoxRyhma = nullptr;
    QListWidget* ChkListLuokat = nullptr;
    QLineEdit* EdtPostiAlku = nullptr;
    QLineEdit* EdtPostiLoppu = nullptr;
    QComboBox* CBoxKuukausi = nullptr;
    QComboBox* CBoxKaynnit = nullptr;
    QSpinBox* SpinViikot = nullptr;
    QLineEdit* EdtSaldo = nullptr;
    QLineEdit* EdtNimi = nullptr;
    QLabel* LblMaara = nullptr;
    QPushButton* BBtnTallenna = nullptr;
    QPushButton* BBtnSulje = nullptr;

private:
    void fillChoices();
    void changed();
    void counted(const ListBuildResult& result);
    void countFailed(const QString& message);

    AppContext& m_context;
    QTimer* m_countTimer = nullptr;
    ListCounter* m_counter = nullptr;
    ListBuildResult m_last;
    QString m_lastError;
    QStringList m_saved;
};

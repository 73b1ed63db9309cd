#pragma once

#include "db/table.h"
#include "login/sharedlogin.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>

class AppContext;

// The login module: checks a user id and password against KAYTTAJA, records the login there and
// shares it with the family's other programs on the machine through the shared login record,
// so a user who logged in to one of them is not asked again by the next. Widget-free: the login
// dialog is plugged in as a function by the GUI.
class TDMCLogin : public QObject
{
    Q_OBJECT

public:
    // The login dialog: shows `header`, proposes *userId, and on acceptance returns true with
    // the typed user id and password; false when cancelled.
    using LoginDialog = std::function<bool(const QString& header, QString* userId,
                                           QString* password, const QString& language)>;

    // Creates (or opens) the shared login record `recordName`; when that fails, logins work
    // without it.
    explicit TDMCLogin(AppContext& context, QObject* parent = nullptr,
                       const QString& recordName = QStringLiteral("STMMFILE1"));
    ~TDMCLogin() override;

    // The whole login; true when a user was logged in. `skipShared` ignores the shared record's
    // content (it is still written after a successful login). Sets context.login: the user id
    // of every attempt (written to "Rimelko.ini" DataBase/User when it changed, before the
    // password is checked), the full name and administrator flag of a successful one. Database
    // failures raise EDatabaseError; KAYTTAJA is closed again on every path.
    bool CheckLogin(bool skipShared);

    // Unset, a login that needs the dialog counts as cancelled.
    void setLoginDialog(LoginDialog dialog) { m_dialog = std::move(dialog); }
    // The present local date and time for LoginPvm/LoginAika (tests fix it).
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

    bool SharedRecordCreated() const { return m_recordCreated; }
    SharedLoginRecord& SharedRecord() { return m_record; }
    const TTable& TblKayttaja() const { return m_tblKayttaja; }

    // The login text of the shared record: user id, "~", password, in Windows-1252. Empty when
    // a character has no byte there (a peer could not read it back).
    static QByteArray LoginText(const QString& userId, const QString& password);
    // The user id (cut to UserIdLength) and password of the shared record's data: its text up
    // to the first zero byte, at most RecordCopyBytes, split at every "~". False when it holds
    // no "~".
    static bool ReadLoginText(const QByteArray& data, QString* userId, QString* password);

    // Limits of the login state.
    static constexpr int UserIdLength = 30;
    static constexpr int FullNameLength = 50;
    static constexpr int HeaderLength = 50;
    // The record's text is copied into 104 bytes with its zero byte.
    static constexpr int RecordCopyBytes = 103;

private:
    // Steps 2: the user id and password left in the shared record, when it holds both.
    void takeSharedLogin(QString* password);

    AppContext& m_context;
    TTable m_tblKayttaja;
    SharedLoginRecord m_record;
    bool m_recordCreated = false;
    LoginDialog m_dialog;
    std::function<QDateTime()> m_clock;
};

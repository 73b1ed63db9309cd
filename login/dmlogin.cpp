#include "login/dmlogin.h"

#include "components/brkapart.h"
#include "components/cp1252.h"
#include "config/appcontext.h"
#include "db/field.h"
#include "login/passwordcipher.h"

using namespace Qt::StringLiterals;

namespace {

// "+" stands for a password not known yet: the dialog has to ask.
const QString kUnknownPassword = u"+"_s;
const QString kEncipheredPrefix = u"z#"_s;

// Closes the table however the check ends.
class CloseOnExit
{
public:
    explicit CloseOnExit(TTable& table) : m_table(table) {}
    ~CloseOnExit() { m_table.Close(); }
    CloseOnExit(const CloseOnExit&) = delete;
    CloseOnExit& operator=(const CloseOnExit&) = delete;

private:
    TTable& m_table;
};

} // namespace

TDMCLogin::TDMCLogin(AppContext& context, QObject* parent, const QString& recordName)
    : QObject(parent), m_context(context), m_tblKayttaja(nullptr, u"KAYTTAJA"_s),
      m_record(recordName)
{
    m_tblKayttaja.setObjectName(u"TblKayttaja"_s);
    m_recordCreated = m_record.Create();
}

TDMCLogin::~TDMCLogin() = default;

QByteArray TDMCLogin::LoginText(const QString& userId, const QString& password)
{
    const QString text = userId + u'~' + password;
    bool ok = true;
    const QByteArray bytes = cp1252::encode(text, &ok);
    return ok ? bytes : QByteArray();
}

bool TDMCLogin::ReadLoginText(const QByteArray& data, QString* userId, QString* password)
{
    QByteArray text = data;
    const qsizetype zero = text.indexOf('\0');
    if (zero >= 0)
        text.truncate(zero);
    text.truncate(RecordCopyBytes);
    TBrkApart split;
    split.setBreakString(u"~"_s);
    split.setAllowEmptyString(true);
    split.setBaseString(cp1252::decode(text));
    split.Split();
    const QStringList& pieces = split.StringList();
    if (pieces.size() < 2)
        return false;
    *userId = pieces.at(0).left(UserIdLength);
    *password = pieces.at(1);
    return true;
}

void TDMCLogin::takeSharedLogin(QString* password)
{
    QString userId;
    QString shared;
    if (!ReadLoginText(m_record.Read(), &userId, &shared))
        return;
    m_context.login.userId = userId;
    *password = shared;
}

bool TDMCLogin::CheckLogin(bool skipShared)
{
    // The user id known so far (written back only when the login changes it), the dialog's
    // header, and no password yet.
    const QString rememberedUser = m_context.login.userId;
    const QString header = (u"Tietokanta : "_s + m_context.settings.alias).left(HeaderLength);
    QString password = kUnknownPassword;

    // A login another program of the family left on this machine.
    if (m_recordCreated && !skipShared && m_record.dataSize() != 0)
        takeSharedLogin(&password);

    // Without one, the dialog asks for the user id and the password; cancelled, no login.
    if (password == kUnknownPassword) {
        QString userId = m_context.login.userId;
        QString typed;
        if (!m_dialog || !m_dialog(header, &userId, &typed, m_context.settings.language))
            return false;
        m_context.login.userId = userId.left(UserIdLength);
        password = typed;
    }

    // From here on this is an attempt: whoever was logged in before loses the login, and only
    // success gives it again.
    m_context.login.loggedInUserId.clear();
    m_context.login.fullName.clear();
    m_context.login.admin = false;

    // Remembered for the next start even when the password turns out wrong.
    if (m_context.login.userId != rememberedUser)
        m_context.WriteIni(u"DataBase"_s, u"User"_s, m_context.login.userId);

    // The user must be in KAYTTAJA; the table closes again however the check ends.
    m_tblKayttaja.SetDatabase(m_context.db);
    m_tblKayttaja.SetIndexFieldNames(u"Tunnus"_s);
    CloseOnExit closeTable(m_tblKayttaja);
    m_tblKayttaja.Open();
    if (!m_tblKayttaja.FindKey({m_context.login.userId}))
        return false;

    // The stored password may be enciphered; it is compared in plain text.
    QString stored = m_tblKayttaja.FieldByName(u"Salasana"_s)->AsString();
    if (stored.startsWith(kEncipheredPrefix))
        stored = DecryptPassword(stored.mid(kEncipheredPrefix.size()),
                                 m_context.settings.cipherPassphrase);

    // Exactly the stored password, case and all.
    if (stored != password)
        return false;

    // The login time is recorded before the login state changes, so a failed write leaves no
    // half-logged-in user behind.
    const QString fullName = m_tblKayttaja.FieldByName(u"Nimi"_s)->AsString().left(FullNameLength);
    const bool admin = m_tblKayttaja.FieldByName(u"Admin"_s)->AsBoolean();
    const QDateTime now = m_clock ? m_clock() : QDateTime::currentDateTime();
    m_tblKayttaja.Edit();
    m_tblKayttaja.FieldByName(u"LoginPvm"_s)->SetAsDate(now.date());
    m_tblKayttaja.FieldByName(u"LoginAika"_s)->SetAsTime(now.time());
    try {
        m_tblKayttaja.Post();
    } catch (...) {
        m_tblKayttaja.Cancel();
        throw;
    }
    m_context.login.loggedInUserId = m_context.login.userId;
    m_context.login.fullName = fullName;
    m_context.login.admin = admin;

    // The login is shared with the family's other programs on this machine. A text a peer could
    // not read back clears the record instead, so nobody is logged in silently as the user of an
    // older login.
    if (m_recordCreated)
        m_record.Write(LoginText(m_context.login.userId, password));

    // closeTable closes the user table on the way out.
    return true;
}

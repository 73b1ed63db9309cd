#pragma once

#include "mail/mailsendrun.h"
#include "mail/mailsettings.h"
#include "mail/mailstore.h"
#include "mail/sendledger.h"

#include <QLatin1StringView>

#include <array>
#include <cstddef>

// How a send run's message goes into the send ledger and back: one row per member of
// MailSendValues, so a member added to the message is added here once. The ledger's columns of
// the message (EMAILAJO) come from the rows that have one; a run started keeps those members
// (toRun), a run continued takes back those marked fromRun and the rest from the current
// configuration (resumed), so a continued run sends the stored message with today's credentials
// and limits, in the name of whoever continues it. The server and its security are kept only to
// be shown: the password goes where the configuration says, never to a host a stored row names.
namespace runmessage {

using namespace Qt::StringLiterals;

struct Field
{
    QLatin1StringView name = {};          // the member of MailSendValues
    QLatin1StringView column = {};        // its column in EMAILAJO; empty: not kept with the run
    int length = 0;                       // the column's width (longer text is cut); 0: no limit
    QString LedgerRun::*stored = nullptr; // where LedgerRun holds it, with a column
    // The member as text (as the ledger keeps it) and back.
    QString (*text)(const MailSendValues&) = nullptr;
    void (*take)(MailSendValues&, const QString&) = nullptr;
    bool fromRun = false; // a continued run takes it from the ledger
};

template <QString MailSendValues::*M> QString textOf(const MailSendValues& v)
{
    return v.*M;
}

template <QString MailSendValues::*M> void takeText(MailSendValues& v, const QString& text)
{
    v.*M = text;
}

// The members of an aggregate: the most initializers it takes.
struct AnyValue
{
    template <typename T> operator T() const;
};
template <typename T, typename... Given> constexpr std::size_t memberCount()
{
    if constexpr (requires { T{Given{}..., AnyValue{}}; })
        return memberCount<T, Given..., AnyValue>();
    else
        return sizeof...(Given);
}

inline constexpr std::array fields = {
    Field{.name = "templateId"_L1,
          .column = "eMID"_L1,
          .length = mailstore::IdLength,
          .stored = &LedgerRun::templateId,
          .text = textOf<&MailSendValues::templateId>,
          .take = takeText<&MailSendValues::templateId>,
          .fromRun = true},
    Field{.name = "subject"_L1,
          .column = "eMAihe"_L1,
          .length = 255,
          .stored = &LedgerRun::subject,
          .text = textOf<&MailSendValues::subject>,
          .take = takeText<&MailSendValues::subject>,
          .fromRun = true},
    Field{.name = "messageLines"_L1,
          .column = "eMViesti"_L1,
          .stored = &LedgerRun::text,
          .text = [](const MailSendValues& v) { return mailstore::messageText(v.messageLines); },
          .take = [](MailSendValues& v,
                     const QString& text) { v.messageLines = mailstore::messageLines(text); },
          .fromRun = true},
    Field{.name = "attachments"_L1,
          .column = "eMLiite"_L1,
          .length = 255,
          .stored = &LedgerRun::attachments,
          .text = textOf<&MailSendValues::attachments>,
          .take = takeText<&MailSendValues::attachments>,
          .fromRun = true},
    Field{.name = "server"_L1,
          .column = "Palvelin"_L1,
          .length = 255,
          .stored = &LedgerRun::server,
          .text = textOf<&MailSendValues::server>,
          .take = takeText<&MailSendValues::server>,
          .fromRun = false},
    Field{.name = "replyAddress"_L1,
          .column = "Reply"_L1,
          .length = 255,
          .stored = &LedgerRun::reply,
          .text = textOf<&MailSendValues::replyAddress>,
          .take = takeText<&MailSendValues::replyAddress>,
          .fromRun = true},
    Field{.name = "fromName"_L1,
          .column = "FromName"_L1,
          .length = 255,
          .stored = &LedgerRun::fromName,
          .text = textOf<&MailSendValues::fromName>,
          .take = takeText<&MailSendValues::fromName>,
          .fromRun = true},
    Field{.name = "toName"_L1,
          .column = "ToName"_L1,
          .length = 255,
          .stored = &LedgerRun::toName,
          .text = textOf<&MailSendValues::toName>,
          .take = takeText<&MailSendValues::toName>,
          .fromRun = true},
    Field{.name = "security"_L1,
          .column = "Suojaus"_L1,
          .length = 10,
          .stored = &LedgerRun::security,
          .text = [](const MailSendValues& v) { return MailSettings::securityName(v.security); },
          .take = [](MailSendValues& v,
                     const QString& text) { v.security = MailSettings::securityOf(text); },
          .fromRun = false},
    Field{.name = "smtpUser"_L1,
          .text = textOf<&MailSendValues::smtpUser>,
          .take = takeText<&MailSendValues::smtpUser>},
    Field{.name = "smtpPassword"_L1,
          .text = textOf<&MailSendValues::smtpPassword>,
          .take = takeText<&MailSendValues::smtpPassword>},
    Field{.name = "smtpCaFile"_L1,
          .text = textOf<&MailSendValues::smtpCaFile>,
          .take = takeText<&MailSendValues::smtpCaFile>},
    // Kept to show who started the run; a continued run is sent by whoever continues it.
    Field{.name = "user"_L1,
          .column = "Kayttaja"_L1,
          .length = SendLedger::UserLength,
          .stored = &LedgerRun::user,
          .text = textOf<&MailSendValues::user>,
          .take = takeText<&MailSendValues::user>},
    Field{
        .name = "maxRcptPerMessage"_L1,
        .text = [](const MailSendValues& v) { return QString::number(v.maxRcptPerMessage); },
        .take = [](MailSendValues& v, const QString& text) { v.maxRcptPerMessage = text.toInt(); }},
    Field{.name = "oneCopyPerAddress"_L1,
          .text = [](const MailSendValues& v) { return v.oneCopyPerAddress ? u"1"_s : u"0"_s; },
          .take = [](MailSendValues& v,
                     const QString& text) { v.oneCopyPerAddress = text == u"1"_s; }},
    Field{.name = "retryWaits"_L1,
          .text =
              [](const MailSendValues& v) {
                  QStringList waits;
                  for (const qint64 ms : v.retryWaits)
                      waits << QString::number(ms);
                  return waits.join(u',');
              },
          .take =
              [](MailSendValues& v, const QString& text) {
                  v.retryWaits.clear();
                  for (const QString& ms : text.split(u',', Qt::SkipEmptyParts))
                      v.retryWaits << ms.toLongLong();
              }},
    // Not kept: a continued run takes the marketing flag from its template as stored then, and
    // the opt-out address and text from today's settings.
    Field{.name = "marketing"_L1,
          .text = [](const MailSendValues& v) { return v.marketing ? u"1"_s : u"0"_s; },
          .take = [](MailSendValues& v, const QString& text) { v.marketing = text != u"0"_s; }},
    Field{.name = "optOutAddress"_L1,
          .text = textOf<&MailSendValues::optOutAddress>,
          .take = takeText<&MailSendValues::optOutAddress>},
    Field{.name = "optOutText"_L1,
          .text = textOf<&MailSendValues::optOutText>,
          .take = takeText<&MailSendValues::optOutText>},
};

// A member of MailSendValues without its row here would neither be kept nor be taken back.
static_assert(fields.size() == memberCount<MailSendValues>(),
              "every member of MailSendValues has its row in runmessage::fields");

constexpr bool takenBackOnlyWhenKept()
{
    for (const Field& f : fields) {
        if (f.fromRun && (!f.stored || f.column.isEmpty()))
            return false;
        if (bool(f.stored) != !f.column.isEmpty())
            return false;
    }
    return true;
}
static_assert(
    takenBackOnlyWhenKept(),
    "a kept member has its column and its LedgerRun member; only a kept one is taken back");

// The message of a run starting with `values`, into the ledger's run row.
void toRun(const MailSendValues& values, LedgerRun* run);
// The values of a continued run: `current` (the configuration now) with what the run kept.
MailSendValues resumed(const LedgerRun& run, MailSendValues current);

} // namespace runmessage

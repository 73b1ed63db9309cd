/*
 * Copies a send run's message between MailSendValues and the ledger's LedgerRun row, driven row by
 * row by runmessage::fields.
 */
#include "mail/runmessage.h"

namespace runmessage {

void toRun(const MailSendValues& values, LedgerRun* run)
{
    for (const Field& f : fields) {
        // Only rows with a LedgerRun member are written; credentials and limits are never kept
        // with the run.
        if (f.stored)
            run->*f.stored = f.text(values);
    }
}

MailSendValues resumed(const LedgerRun& run, MailSendValues current)
{
    for (const Field& f : fields) {
        // Rows not marked fromRun keep the value from current, so a continued run uses today's
        // server, credentials and limits.
        if (f.fromRun)
            f.take(current, run.*f.stored);
    }
    return current;
}

} // namespace runmessage

#pragma once

#include <QString>

class AppContext;

// The six values of section "Internet" the e-mail sending needs, as the settings page shows
// them: texts, the two numbers too, so a field showing "abc" stays as typed while it counts as
// the default wherever it is read.
struct MailSettings
{
    static constexpr int DefaultMaxCount = 100;
    static constexpr int DefaultTimeBetween = 60;
    static constexpr int ValueLength = 255; // a configuration value
    static constexpr int CompanyNameLength = 50;

    QString reply;       // "Reply": envelope sender and the From, Reply-To, To addresses
    QString smtpServer;  // "SMTP-Server": "host" or "host:port"
    QString fromName;    // "FromName": display name in From
    QString toName;      // "ToName": display name in To
    QString maxCount;    // "MaxCount": addresses sent per list, rows of the member grid
    QString timeBetween; // "TimeBetweenGroups": pause between lists in seconds

    // Reads the six keys; a missing or empty key takes its default (the company name for
    // FromName, "Kuntosaliasiakas", 100, 60). The numbers come back in decimal.
    static MailSettings load(const AppContext& context);
    // Writes the six keys in their order, each as shown (first 255 characters); the numbers
    // as read with their defaults. A failed write goes to the context's ini-write handler.
    void save(AppContext& context) const;

    // The company name proposed as sender name: key "CompanyName" of section "Defaults",
    // first 50 characters; empty when there is none.
    static QString companyName(const AppContext& context);

    // A whole decimal number (blanks around it allowed), or `fallback` for any other text.
    static int number(const QString& text, int fallback);

    // The server field split into host and port: "host", "host:port", "[v6]:port"; without a
    // port (and for a bare IPv6 address) the port is "smtp", i.e. 25. Both parts trimmed.
    struct Server
    {
        QString host;
        QString port;
    };
    static Server splitServer(const QString& field);
};

#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class TDbEng;
struct FamilySettings;

// How the card-number column shows a card: a leading "A" goes; a card of the family's own
// series (`uniCards`, compared with its first two characters) of 16 characters shows its first
// six and last five characters; any other card shows `length` characters from `position`
// (counted from 1, the company number inside the card) and its last four.
QString shortenCard(const QString& card, const QString& uniCards, int position, int length);

// The latest visits of a customer (TILASTO), newest first, at most `gridMaxCount` - 1 of them,
// each as the nine cells of the visits grid: card, customer number as stored, date, time,
// node, place name (panimi; empty when unknown), count ("%4d", 1 when null), the customer's
// and the company's prices ("###0.00", 0 when null). Failures raise EDatabaseError.
QList<QStringList> LoadVisitRows(TDbEng& db, const QString& storedNo,
                                 const FamilySettings& settings);

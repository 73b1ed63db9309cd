#pragma once

#include <QString>

// What a record window edits: its table, key field, text field and the text field on the screen.
struct Member
{
    QString table;
    QString keyField;
    QString textField;
    QString textEdit; // objectName of the text field on the screen
};

// By the window's kind: "AsiRyNimi", "Luokka01", "Luokka02", "PNro", "Usr", "Asiakas".
inline Member memberOf(const QString& kind)
{
    if (kind == u"AsiRyNimi")
        return {.table = "ASIRYHMA",
                .keyField = "Koodi",
                .textField = "Selite",
                .textEdit = "EdtSelite"};
    if (kind == u"Luokka01")
        return {.table = "LUOKAT01",
                .keyField = "Koodi",
                .textField = "Selite",
                .textEdit = "EdtSelite"};
    if (kind == u"Luokka02")
        return {.table = "LUOKAT02",
                .keyField = "Koodi",
                .textField = "Selite",
                .textEdit = "EdtSelite"};
    if (kind == u"PNro")
        return {.table = "POSTINRO",
                .keyField = "PostiNo",
                .textField = "PostiToimiPaikka",
                .textEdit = "EdtNimi"};
    if (kind == u"Asiakas")
        return {
            .table = "ASIAKAS", .keyField = "AsNo", .textField = "AsNimi", .textEdit = "EdtAsNimi"};
    return {.table = "KAYTTAJA", .keyField = "Tunnus", .textField = "Nimi", .textEdit = "EdtNimi"};
}
